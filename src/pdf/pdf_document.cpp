/*
 * Keeps one PDF open over shared bytes and answers questions about its pages, form, signatures and
 * later revisions. Opening reads the pages at once; the form and the comparison of revisions are
 * read when first asked for and then kept. Two qpdf readers may share the bytes: one that may
 * repair the file and supplies the content, and one that may not and supplies the places of the
 * cross-reference entries. Warnings and failures met on the way are stored, so what damage()
 * reports depends on which calls came before it.
 */
#include "pdf/pdf_document.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"
#include "pdf/revision_changes.h"
#include "pdf/xref_entries.h"
#include "pdf/xref_sections.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace pdf {

namespace {

// A warning of what no reader reads otherwise: a trailer's /Size beyond the highest object
// number. One too small is kept, since a reader may then leave out the last objects.
bool changesNothingRead(const QPDFExc& warning) {
    int reported = 0;
    int highest = 0;
    // This matches the wording of qpdf's message; a warning worded otherwise does not give two
    // numbers and is kept. With a highest object of 10, a reported 12 is dropped (12 > 11) and a
    // reported 9 is kept.
    return std::sscanf(warning.getMessageDetail().c_str(),
                       "reported number of objects (%d) is not one plus the highest object number (%d)", &reported,
                       &highest) == 2 &&
           reported > highest + 1;
}

}  // namespace

// Const methods of PdfDocument fill these members through the pointer, so even a const call can
// change state. This is why one document must not be used by several threads at once.
struct PdfDocument::Impl {
    SharedBytes bytes;
    std::unique_ptr<QPDF> qpdf;  // reads from *bytes, so declared after it
    std::vector<detail::PageInfo> pageInfos;
    std::vector<PdfPage> pages;
    std::optional<detail::FieldWalk> fields;
    std::vector<QPDFExc> warnings;
    bool reconstructed = false;
    // The same bytes read without repair, opened on the first comparison of revisions; its
    // failure kept instead.
    std::unique_ptr<QPDF> unrepaired;
    std::optional<std::string> unrepairedFailure;
    // What every comparison of revisions shares, made at the first.
    std::unique_ptr<detail::EntryPlaces> entryPlaces;
    std::unique_ptr<detail::LatestRevision> latest;
    // The first entry of a later update found not to name its object.
    std::optional<std::string> misplaced;

    // Tries once and remembers the outcome. A null result means that unrepairedFailure is set,
    // which callers rely on when they read its text; that also holds when the file opens but its
    // entry places cannot be made.
    detail::EntryPlaces* readWithoutRepair() {
        if (!unrepaired && !unrepairedFailure) {
            try {
                unrepaired = detail::openQpdf(bytes.span(), true);
                entryPlaces = std::make_unique<detail::EntryPlaces>(*unrepaired, bytes.span());
            } catch (const std::exception& e) {
                unrepairedFailure = e.what();
            }
        }
        return entryPlaces.get();
    }

    // qpdf hands over its warnings and clears its own list, so repeated calls add just the new
    // ones. The reconstructed flag is never reset: once qpdf has repaired the file, every later
    // answer must take that into account.
    void collectWarnings() {
        for (auto& w : qpdf->getWarnings())
            if (!changesNothingRead(w))
                warnings.push_back(std::move(w));
        reconstructed = reconstructed || detail::mentionsReconstruction(warnings);
    }

    const detail::FieldWalk& fieldWalk() {
        if (!fields) {
            try {
                // If this throws, fields stays empty and the next call tries again.
                fields = detail::walkFields(*qpdf, pageInfos);
            } catch (const std::exception& e) {
                throw PdfError(errors::damaged, std::string("cannot read the form fields: ") + e.what());
            }
            // Walking the form can make qpdf read objects for the first time, so new warnings may
            // have come up since open.
            collectWarnings();
        }
        return *fields;
    }
};

PdfDocument PdfDocument::open(SharedBytes bytes) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    // Repair is allowed here, so a damaged file can still open; collectWarnings then records that
    // it was repaired.
    impl->qpdf = detail::openQpdf(impl->bytes.span(), false);
    try {
        impl->pageInfos = detail::readPages(*impl->qpdf);
    } catch (const std::exception& e) {
        throw PdfError(errors::open, std::string("cannot read the pages: ") + e.what());
    }
    // Runs after the pages are read, so that trouble met in the page tree is recorded as well.
    impl->collectWarnings();
    for (const auto& info : impl->pageInfos)
        impl->pages.push_back(info.page);
    return PdfDocument(std::move(impl));
}

PdfDocument PdfDocument::openByScanning(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    static constexpr std::string_view keyword = "startxref";
    // Changing one letter in place keeps the length, so every object stays at its offset. Each
    // occurrence is changed, since an earlier one left intact could still lead qpdf to a
    // cross-reference section.
    for (auto at = copy.begin(); (at = std::search(at, copy.end(), keyword.begin(), keyword.end())) != copy.end();
         at += keyword.size())
        *at = 'S';
    return open(SharedBytes(std::move(copy)));
}

// The constructor and the special members are defined here because Impl is incomplete in the
// header, and unique_ptr needs the full type to destroy it.
PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::span<const std::uint8_t> PdfDocument::bytes() const { return impl_->bytes.span(); }

const SharedBytes& PdfDocument::sharedBytes() const { return impl_->bytes; }

const std::vector<PdfPage>& PdfDocument::pages() const { return impl_->pages; }

int PdfDocument::pageCount() const { return static_cast<int>(impl_->pages.size()); }

// The reference points into the kept walk, so it lasts as long as the document does.
const std::vector<PdfFormField>& PdfDocument::formFields() const { return impl_->fieldWalk().fields; }

std::vector<PdfFormField> PdfDocument::signatureFields() const {
    std::vector<PdfFormField> result;
    for (const auto& field : formFields())
        if (field.isSignature())
            result.push_back(field);
    return result;
}

std::vector<std::string> PdfDocument::fieldNames() const { return impl_->fieldWalk().names; }

// Reports the first reason that applies, from repaired cross-reference data down to plain
// warnings.
std::optional<std::string> PdfDocument::damage() const {
    // Only a form already read is judged: this reads nothing more.
    const std::size_t lost = impl_->fields ? impl_->fields->unreadable : 0;
    if (impl_->reconstructed)
        return std::string("the file's cross-reference data is damaged and reads only after repair");
    if (impl_->unrepairedFailure)
        return "the cross-reference data does not parse: " + *impl_->unrepairedFailure;
    if (impl_->misplaced)
        return impl_->misplaced;
    if (lost > 0)
        return "the form lists " + std::to_string(lost) + (lost == 1 ? " field" : " fields") + " that cannot be read";
    if (!impl_->warnings.empty())
        return std::string("the file reads only with warnings: ") + impl_->warnings.front().what();
    return std::nullopt;
}

bool PdfDocument::encrypted() const { return impl_->qpdf->isEncrypted(); }

bool PdfDocument::encrypted(std::span<const std::uint8_t> bytes) {
    return detail::openQpdf(bytes, false)->isEncrypted();
}

bool PdfDocument::repaired() const { return impl_->reconstructed; }

// Looks at the raw bytes rather than at qpdf, so the answer describes the file as written even
// when qpdf repaired it.
std::optional<XrefKind> PdfDocument::lastXrefKind() const {
    auto found = detail::findLastXref(impl_->bytes.span());
    if (!found)
        return std::nullopt;
    return found->kind;
}

// Works from the outside in: first the soundness of the file, then the places of the
// cross-reference entries, and last the objects themselves. Each stage relies on the one before,
// so a failure ends the comparison and is returned as the change.
std::optional<std::string> PdfDocument::changeAfterRevision(std::uint64_t revisionEnd,
                                                            const std::vector<ListedSignature>& listed) const {
    const auto all = bytes();
    if (revisionEnd >= all.size())
        return std::nullopt;
    // What qpdf reads only after repair another reader may read otherwise: no comparison of
    // objects can vouch for it.
    const auto damaged = [this]() -> std::optional<std::string> {
        // Warnings are fetched afresh on each call, because qpdf reads objects late and may have
        // started a repair since the last look.
        impl_->collectWarnings();
        if (impl_->reconstructed)
            return std::string("the file's cross-reference data is damaged and reads only after repair");
        return std::nullopt;
    };
    if (auto reason = damaged())
        return reason;
    detail::EntryPlaces* entryPlaces = impl_->readWithoutRepair();
    if (!entryPlaces)
        return "the cross-reference data does not parse: " + *impl_->unrepairedFailure;
    if (!impl_->latest)
        impl_->latest = std::make_unique<detail::LatestRevision>(*impl_->qpdf, all);
    const detail::RevisionTable* signedTable = nullptr;
    try {
        // This pointer is still used after the table for the whole file is asked for below, so
        // making one table must not move another.
        signedTable = &impl_->latest->table(revisionEnd);
    } catch (const std::exception& e) {
        return std::string("the signed revision cannot be read: ") + e.what();
    }
    try {
        if (auto wrong = entryPlaces->misplacedAfter(*signedTable, impl_->latest->table(all.size()))) {
            // Just the first misplaced entry is kept for damage(), while the caller gets the one
            // found for its own revision.
            if (!impl_->misplaced)
                impl_->misplaced = wrong;
            return wrong;
        }
    } catch (const std::exception& e) {
        return std::string("the cross-reference entries do not read: ") + e.what();
    }
    auto change = impl_->latest->changeAfterRevision(revisionEnd, listed);
    // An object the comparison followed may have sent qpdf to repair the file.
    if (auto reason = damaged())
        return reason;
    return change;
}

std::optional<int> PdfDocument::certificationPermissions() const {
    try {
        return detail::certificationPermissions(*impl_->qpdf);
    } catch (const std::exception& e) {
        throw PdfError(errors::damaged, std::string("cannot read the permissions: ") + e.what());
    }
}

}  // namespace pdf
