#include "pdf/pdf_document.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"
#include "pdf/revision_changes.h"

#include <qpdf/QPDFExc.hh>

namespace pdf {

struct PdfDocument::Impl {
    SharedBytes bytes;
    std::unique_ptr<QPDF> qpdf;  // reads from *bytes, so declared after it
    std::vector<detail::PageInfo> pageInfos;
    std::vector<PdfPage> pages;
    std::optional<detail::FieldWalk> fields;
    std::vector<QPDFExc> warnings;
    bool reconstructed = false;

    void collectWarnings() {
        for (auto& w : qpdf->getWarnings())
            warnings.push_back(std::move(w));
        reconstructed = reconstructed || detail::mentionsReconstruction(warnings);
    }

    const detail::FieldWalk& fieldWalk() {
        if (!fields) {
            try {
                fields = detail::walkFields(*qpdf, pageInfos);
            } catch (const std::exception& e) {
                throw PdfError(errors::damaged, std::string("cannot read the form fields: ") + e.what());
            }
            collectWarnings();
        }
        return *fields;
    }
};

PdfDocument PdfDocument::open(SharedBytes bytes) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->qpdf = detail::openQpdf(impl->bytes.span(), false);
    try {
        impl->pageInfos = detail::readPages(*impl->qpdf);
    } catch (const std::exception& e) {
        throw PdfError(errors::open, std::string("cannot read the pages: ") + e.what());
    }
    impl->collectWarnings();
    for (const auto& info : impl->pageInfos)
        impl->pages.push_back(info.page);
    return PdfDocument(std::move(impl));
}

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::span<const std::uint8_t> PdfDocument::bytes() const { return impl_->bytes.span(); }

const SharedBytes& PdfDocument::sharedBytes() const { return impl_->bytes; }

const std::vector<PdfPage>& PdfDocument::pages() const { return impl_->pages; }

int PdfDocument::pageCount() const { return static_cast<int>(impl_->pages.size()); }

const std::vector<PdfFormField>& PdfDocument::formFields() const { return impl_->fieldWalk().fields; }

std::vector<PdfFormField> PdfDocument::signatureFields() const {
    std::vector<PdfFormField> result;
    for (const auto& field : formFields())
        if (field.isSignature())
            result.push_back(field);
    return result;
}

std::vector<std::string> PdfDocument::fieldNames() const { return impl_->fieldWalk().names; }

bool PdfDocument::encrypted() const { return impl_->qpdf->isEncrypted(); }

bool PdfDocument::repaired() const { return impl_->reconstructed; }

std::optional<XrefKind> PdfDocument::lastXrefKind() const {
    auto found = detail::findLastXref(impl_->bytes.span());
    if (!found)
        return std::nullopt;
    return found->kind;
}

std::optional<std::string> PdfDocument::changeAfterRevision(std::uint64_t revisionEnd,
                                                            const std::vector<PdfObjectId>& failing) const {
    const auto all = bytes();
    if (revisionEnd >= all.size())
        return std::nullopt;
    if (impl_->reconstructed)
        return std::string("the file's cross-reference data is damaged");
    try {
        const auto revision = detail::openQpdf(all.first(static_cast<std::size_t>(revisionEnd)), false);
        std::set<QPDFObjGen> failingObjects;
        for (const PdfObjectId& id : failing)
            failingObjects.emplace(id.number, id.generation);
        return detail::changeAfterRevision(*impl_->qpdf, *revision, revisionEnd, failingObjects);
    } catch (const std::exception& e) {
        return std::string("the signed revision cannot be read: ") + e.what();
    }
}

std::optional<int> PdfDocument::certificationPermissions() const {
    try {
        return detail::certificationPermissions(*impl_->qpdf);
    } catch (const std::exception& e) {
        throw PdfError(errors::damaged, std::string("cannot read the permissions: ") + e.what());
    }
}

}  // namespace pdf
