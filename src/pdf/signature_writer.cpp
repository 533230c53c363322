/*
 * Turns a request for a visible signature field into an incremental PDF update, and chains further
 * updates on it. The SignatureWriter constructor reads the file once and keeps what it needs as
 * text and numbers in State. From that state prepare builds the next update without changing it,
 * leaves a zero-filled slot for the signature value and hashes the bytes around the slot. The
 * digest goes to a signer; add hands the returned CMS to embed and then moves the state forward,
 * so prepare and add alternate. The static prepare and sign run the same steps for one field on a
 * document.
 */
#include "pdf/signature_writer.h"

#include "pdf/incremental_writer.h"
#include "pdf/pdf_date.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace pdf {

namespace {

// The longest text takes 3 characters for "[0 ", three numbers of 20 digits, two blanks and the
// bracket, 66 in all. The width is fixed so that filling the slot moves no later byte; blanks left
// over are white space to a PDF reader.
constexpr std::size_t byteRangeSlot = 72;  // room for "[0 a b c]" with 20-digit numbers

// The sink is declared before the stage that writes into it, so it is destroyed after it. finish
// has to run before `out` is returned, because it flushes what the compressor still holds.
std::string deflate(const std::uint8_t* data, std::size_t size) {
    std::string out;
    Pl_String sink("deflate", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return out;
}

// unparse gives a complete, escaped string token, so a parenthesis in a reason or a signer's name
// cannot end the string early.
std::string pdfText(const std::string& utf8) { return QPDFObjectHandle::newUnicodeString(utf8).unparse(); }

std::string pdfName(const std::string& utf8) { return QPDFObjectHandle::newName("/" + utf8).unparse(); }

// Maps the picture's unit square onto the field so that it stands upright once the page is
// turned by its rotation; bw x bh is the field on the unrotated page.
std::string imageMatrix(int rotation, double bw, double bh) {
    const auto n = [](double v) { return pdfNumber(v); };
    // The six numbers a b c d e f send (x, y) to (a x + c y + e, b x + d y + f). For 90 the
    // picture's upper left corner (0, 1) lands on (0, 0), the field's lower left, which a
    // clockwise quarter turn of the page carries to the upper left. The caller passes 0, 90, 180
    // or 270, so the default case is 0.
    switch (rotation) {
        case 90:
            return "0 " + n(bh) + " " + n(-bw) + " 0 " + n(bw) + " 0";
        case 180:
            return n(-bw) + " 0 0 " + n(-bh) + " " + n(bw) + " " + n(bh);
        case 270:
            return "0 " + n(-bh) + " " + n(bw) + " 0 0 " + n(bh);
        default:
            return n(bw) + " 0 0 " + n(bh) + " 0 0";
    }
}

struct ImageObjects {
    std::string image;
    std::optional<std::string> mask;
};

// Splits RGBA samples into a colour image and, when a mask number is given, a grey soft mask made
// from the alpha. That number is reserved beforehand because the image's dictionary names the
// mask. The loops index `pixels` without a check and rely on checkRequest having matched the
// sample count to the size.
ImageObjects imageBodies(const RgbaImage& picture, std::optional<int> maskNumber) {
    // Both factors are widened before they are multiplied, as 50000 x 50000 would overflow an int.
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    std::vector<std::uint8_t> rgb(count * 3), alpha;
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(&rgb[i * 3], &picture.pixels[i * 4], 3);
    const std::string size = " /Width " + std::to_string(picture.width) + " /Height " + std::to_string(picture.height);
    ImageObjects result;
    const std::string data = deflate(rgb.data(), rgb.size());
    result.image = "<< /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                   (maskNumber ? " /SMask " + pdfReference(*maskNumber) : std::string()) +
                   " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream";
    if (maskNumber) {
        alpha.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            alpha[i] = picture.pixels[i * 4 + 3];
        const std::string maskData = deflate(alpha.data(), alpha.size());
        result.mask = "<< /Type /XObject /Subtype /Image" + size +
                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                      std::to_string(maskData.size()) + " >>\nstream\n" + maskData + "\nendstream";
    }
    return result;
}

void checkRequest(const SignatureFieldRequest& request, int pageCount) {
    if (request.page < 1 || request.page > pageCount)
        throw PdfError(errors::page, "page " + std::to_string(request.page) + " does not exist; the document has " +
                                         std::to_string(pageCount) + " pages");
    const double values[] = {request.left, request.top, request.width, request.height};
    // NaN compares false with every number, so `width <= 0` alone would let it through.
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); }) ||
        request.width <= 0 || request.height <= 0)
        throw PdfError(errors::field, "the signature field needs a positive width and height");
    // Negative angles and those beyond a full turn pass, since -90 % 90 is 0; prepare brings them
    // into 0 to 270.
    if (request.rotation % 90 != 0)
        throw PdfError(errors::field, "a field turns by 0, 90, 180 or 270 degrees only");
    // In a full field name the period separates parent from child, so it cannot be part of a
    // single name.
    if (request.name.empty() || request.name.find('.') != std::string::npos)
        throw PdfError(errors::field, "a field name is not empty and holds no period");
    if (!request.image.empty() &&
        request.image.pixels.size() != std::size_t(request.image.width) * std::size_t(request.image.height) * 4)
        throw PdfError(errors::image, "the picture's size does not match its samples");
}

}  // namespace

// Counts up from the number at the end of the name. With "Signature1" and "Signature2" taken, the
// stem is "Signature", counting starts at 1 and "Signature3" comes out. A taken "Sig" leads to
// "Sig2", and a taken "Sig007" to "Sig8", as leading zeros are not kept.
std::string SignatureWriter::freeFieldName(const std::string& requested, const std::vector<std::string>& taken) {
    const std::set<std::string> names(taken.begin(), taken.end());
    if (!names.contains(requested))
        return requested;
    std::size_t digits = requested.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(requested[digits - 1])))
        --digits;
    const std::string stem = requested.substr(0, digits);
    unsigned long long number = 1;
    // Fewer than 18 digits fit an unsigned long long, so stoull cannot overflow. A longer run of
    // digits is dropped and the first candidate gets 2.
    if (digits < requested.size() && requested.size() - digits < 18)
        number = std::stoull(requested.substr(digits));
    for (;;) {
        const std::string candidate = stem + std::to_string(++number);
        if (!names.contains(candidate))
            return candidate;
    }
}

namespace {

struct ObjectId {
    int number = 0;
    int generation = 0;
    std::string reference() const { return pdfReference(number, generation); }
};

// qpdf gives number 0 to a direct object, so the result is used only where isIndirect or a page's
// `inFile` was tested.
ObjectId idOf(QPDFObjectHandle object) { return {object.getObjectID(), object.getGeneration()}; }

// An array's items as PDF text, each followed by a space.
std::string itemsText(QPDFObjectHandle array) {
    // An indirect item unparses to its reference, a direct one to its whole value. Anything but an
    // array gives an empty text, and the blank after the last item lets the next reference be
    // appended directly.
    std::string text;
    if (array.isArray())
        for (auto element : array.aitems())
            text += element.unparse() + " ";
    return text;
}

// A dictionary's entries as PDF text, without the given keys.
std::string entriesText(QPDFObjectHandle dict, std::initializer_list<const char*> without) {
    // A newer object replaces the older one whole, so a rewritten dictionary must repeat its other
    // entries. The keys left out are those prepare writes itself; a key must not appear twice.
    std::string text;
    if (dict.isDictionary())
        for (const auto& key : dict.getKeys()) {
            if (std::any_of(without.begin(), without.end(), [&](const char* k) { return key == k; }))
                continue;
            text += " " + QPDFObjectHandle::newName(key).unparse() + " " + dict.getKey(key).unparse();
        }
    return text;
}

// SHA-256 over the pieces, skipping the bytes [gapStart, gapEnd) of the whole. The bytes the
// reader already hashed at the start of the first piece are taken from its state, when they all
// come before the gap.
std::vector<std::uint8_t> sha256(const std::vector<SharedBytes>& pieces, std::size_t gapStart, std::size_t gapEnd) {
    std::unique_ptr<Sha256State> state;
    if (!pieces.empty())
        state = Sha256State::continuing(pieces.front().digest(), pieces.front().span());
    // Hashed bytes cannot be taken out again, so a state that already reaches into the gap is
    // dropped and hashing starts over at byte 0.
    if (state && state->length() > gapStart)
        state.reset();
    const std::size_t done = state ? state->length() : 0;
    if (!state)
        state = std::make_unique<Sha256State>(nullptr);
    // Offsets here count over all pieces. With pieces of 1000 and 500 bytes, 600 already hashed
    // and a gap of 1200 to 1300, the first piece adds 600 to 1000 and the second adds 1000 to
    // 1200, then 1300 to 1500.
    std::size_t at = 0;
    for (const auto& piece : pieces) {
        const std::size_t end = at + piece.size();
        const std::size_t begin = std::max(at, std::min(done, end));
        const std::size_t from = std::max(begin, std::min(gapStart, end)), to = std::min(end, std::max(gapEnd, begin));
        // Before the gap, then after it.
        state->update(piece.span().subspan(begin - at, from - begin));
        state->update(piece.span().subspan(to - at, end - to));
        at = end;
    }
    const auto digest = state->digest();
    return {digest.begin(), digest.end()};
}

}  // namespace

// What the writer read of the file, as values, and what it added since.
struct SignatureWriter::State {
    // `otherEntries` is filled only when `annotsArray` is empty, since only then is the page
    // dictionary itself rewritten.
    struct PageSlot {
        PdfPage page;
        bool inFile = false;  // an object of the file's cross-reference data
        ObjectId object;
        std::optional<ObjectId> annotsArray;  // when the page's /Annots is an array object of its own
        std::string annots;                   // the existing annotations' items
        std::string otherEntries;             // the page dictionary without /Annots
        std::string added;                    // the widgets added by the writer
    };
    BytePieces bytes;
    std::vector<PdfPage> pages;
    std::vector<PageSlot> slots;
    std::vector<std::string> names;
    std::int64_t lastXref = 0;
    XrefKind kind = XrefKind::Table;
    int nextNumber = 1;
    ObjectId root;
    std::string rootEntries;  // the catalog without /AcroForm
    // `form` is the file's own form object, `createdForm` one that an earlier update added. At
    // most one of them is set; with neither, prepare creates a form.
    std::optional<ObjectId> form;
    std::optional<int> createdForm;
    std::string formEntries;  // the form without /SigFlags (and /Fields when inline)
    long long sigFlags = 0;
    std::optional<ObjectId> fieldsArray;
    std::string fields;  // the existing fields' items
    std::string addedFields;
    std::string trailerEntries;
};

SignatureWriter::SignatureWriter(SharedBytes original) : state_(std::make_unique<State>()) {
    State& st = *state_;
    const auto bytes = original.span();
    if (bytes.size() < 5 || std::memcmp(bytes.data(), "%PDF-", 5) != 0)
        throw PdfError(errors::damaged, "the PDF does not start with its header; it cannot be signed");
    const auto last = detail::findLastXref(bytes);
    if (!last)
        throw PdfError(errors::damaged, "the PDF's last cross-reference section cannot be found");
    st.lastXref = last->offset;
    st.kind = last->kind;

    // A strict reading: it fails rather than rebuild damaged cross-reference data.
    std::unique_ptr<QPDF> qpdf;
    try {
        qpdf = detail::openQpdf(bytes, true);
    } catch (const PdfError& e) {
        // The second, lenient reading serves only to choose the error. When it fails too,
        // `encrypted` stays false and the strict reading's message is reported.
        bool encrypted = false;
        try {
            encrypted = detail::openQpdf(bytes, false)->isEncrypted();
        } catch (const std::exception&) {
        }
        if (encrypted)
            throw PdfError(errors::encrypted, "an encrypted PDF cannot be signed");
        throw PdfError(errors::damaged, std::string("the PDF is damaged; it cannot be signed: ") + e.what());
    }
    if (qpdf->isEncrypted())
        throw PdfError(errors::encrypted, "an encrypted PDF cannot be signed");
    try {
        // Only level 1 is refused; with any other result signing goes on.
        if (detail::certificationPermissions(*qpdf) == 1)
            throw PdfError(errors::certified, "the PDF is certified and its certification allows no changes");
        const auto pages = detail::readPages(*qpdf);
        st.names = detail::walkFields(*qpdf, pages).names;
        // Asked after the pages and fields were read, because qpdf loads objects on demand and may
        // warn only then.
        if (detail::mentionsReconstruction(qpdf->getWarnings()))
            throw PdfError(errors::damaged, "the PDF's cross-reference data is damaged; it cannot be signed");

        const auto xrefTable = qpdf->getXRefTable();
        // New objects take numbers above every number in use and at least /Size; a file whose
        // numbers reach the limit is refused rather than given numbers it already uses.
        constexpr long long maxObjectNumber = 8'000'000;
        // With 99 as the highest number in the table and /Size 120, the first new object gets 120;
        // with /Size 50 it gets 100. A /Size above the limit is ignored.
        long long firstFree = 1;
        if (!xrefTable.empty())
            firstFree = static_cast<long long>(xrefTable.rbegin()->first.getObj()) + 1;
        auto trailer = qpdf->getTrailer();
        if (trailer.getKey("/Size").isInteger() && trailer.getKey("/Size").getIntValue() <= maxObjectNumber)
            firstFree = std::max(firstFree, trailer.getKey("/Size").getIntValue());
        if (firstFree > maxObjectNumber)
            throw PdfError(errors::damaged, "the PDF's object numbers reach " + std::to_string(firstFree - 1) +
                                                "; no number is left for the signature");
        st.nextNumber = static_cast<int>(firstFree);

        for (const auto& info : pages) {
            State::PageSlot slot;
            slot.page = info.page;
            auto object = info.object;
            // An update can replace only an object the file's table knows. Other pages still get a
            // slot, so that slots[i] stays page i + 1, and only a request for such a page fails.
            slot.inFile = object.isIndirect() && xrefTable.contains(object.getObjGen());
            slot.object = idOf(object);
            auto annots = object.getKey("/Annots");
            // With an array object of its own only that array is rewritten and the page stays
            // untouched. An inline or missing /Annots means rewriting the page.
            if (annots.isArray() && annots.isIndirect())
                slot.annotsArray = idOf(annots);
            else
                slot.otherEntries = entriesText(object, {"/Annots"});
            slot.annots = itemsText(annots);
            st.pages.push_back(info.page);
            st.slots.push_back(std::move(slot));
        }

        auto root = qpdf->getRoot();
        if (!root.isIndirect())
            throw PdfError(errors::damaged, "the document catalog is not an object of the file");
        st.root = idOf(root);
        auto form = root.getKey("/AcroForm");
        if (form.getKey("/SigFlags").isInteger())
            st.sigFlags = form.getKey("/SigFlags").getIntValue();
        auto fields = form.getKey("/Fields");
        st.fields = itemsText(fields);
        // With an indirect array the form's entries keep their /Fields reference and prepare
        // rewrites the array. Otherwise /Fields is left out here, as prepare writes it inline.
        if (fields.isArray() && fields.isIndirect()) {
            st.fieldsArray = idOf(fields);
            st.formEntries = entriesText(form, {"/SigFlags"});
        } else {
            st.formEntries = entriesText(form, {"/SigFlags", "/Fields"});
        }
        // The catalog's entries are needed only when it has to point at a new form. A form written
        // inline in the catalog goes this way too: its entries, already in `formEntries`, move to
        // the new object.
        if (form.isDictionary() && form.isIndirect())
            st.form = idOf(form);
        else
            st.rootEntries = entriesText(root, {"/AcroForm"});

        // Repeated in the trailer of each update, because readers start from the newest trailer.
        st.trailerEntries = "/Root " + st.root.reference();
        auto info = trailer.getKey("/Info");
        if (info.isIndirect())
            st.trailerEntries += " /Info " + pdfReference(info.getObjectID(), info.getGeneration());
        auto id = trailer.getKey("/ID");
        if (id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString() && id.getArrayItem(1).isString())
            st.trailerEntries += " /ID " + id.unparse();
    } catch (const PdfError&) {
        // Rethrown as they are, so that the code for a certified file is not replaced by the
        // general one below.
        throw;
    } catch (const std::exception& e) {
        throw PdfError(errors::damaged, std::string("the PDF cannot be read for signing: ") + e.what());
    }
    // prepare looks at the last piece's final byte and relies on at least this piece being there.
    st.bytes.pieces.push_back(std::move(original));
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares. A moved-from writer has no state, so it may only be assigned to or destroyed.
SignatureWriter::SignatureWriter(SignatureWriter&&) noexcept = default;
SignatureWriter& SignatureWriter::operator=(SignatureWriter&&) noexcept = default;
SignatureWriter::~SignatureWriter() = default;

const std::vector<PdfPage>& SignatureWriter::pages() const { return state_->pages; }

// A later add can reallocate the list, so keep a copy of a SharedBytes rather than a reference to
// it.
const BytePieces& SignatureWriter::bytes() const { return state_->bytes; }

// The order is fixed: reserve numbers, write bodies, finish the cross-reference data, fill in the
// byte range, hash. A result that is thrown away leaves no trace in the writer. Of two results
// prepared from the same state, add accepts only one.
PreparedSignature SignatureWriter::prepare(const SignatureFieldRequest& request) const {
    const State& st = *state_;
    checkRequest(request, static_cast<int>(st.pages.size()));
    const auto pageIndex = static_cast<std::size_t>(request.page - 1);
    const State::PageSlot& slot = st.slots[pageIndex];
    if (!slot.inFile)
        throw PdfError(errors::damaged, "the page is not an object of the file");

    PreparedSignature prepared;
    prepared.fieldName_ = freeFieldName(request.name, st.names);
    const std::uint64_t prefixSize = st.bytes.size();
    const auto& lastPiece = st.bytes.pieces.back();
    IncrementalWriter writer(prefixSize, lastPiece.empty() ? '\n' : lastPiece.span().back(), st.lastXref, st.kind,
                             st.nextNumber);

    // All these numbers are reserved before the first body is written, because the bodies refer to
    // each other.
    const int sigNumber = writer.newObject();
    const int fieldNumber = writer.newObject();
    const int apNumber = writer.newObject();
    std::optional<int> imageNumber, maskNumber;
    if (!request.image.empty()) {
        imageNumber = writer.newObject();
        if (request.image.hasTransparency())
            maskNumber = writer.newObject();
    }

    // Signature dictionary: the byte range slot and the value placeholder are filled below.
    std::string sig = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M " +
                      pdfText(formatPdfDate(request.signingTimeMs)) + " /Reason " + pdfText(request.reason) +
                      " /Name " + pdfText(request.signerName) + " /Prop_Build << /App << /Name " +
                      pdfName(request.signerName) + " >> >> /ByteRange ";
    // A position within the dictionary's text, as is `contentsAt`. Both become file offsets once
    // finish reports where the body starts, so nothing may be inserted before them afterwards.
    const std::size_t rangeAt = sig.size();
    sig += std::string(byteRangeSlot, ' ') + " /Contents ";
    const std::size_t contentsAt = sig.size();
    // contentsLength includes the two angle brackets, hence the 2. Zeros the CMS does not cover
    // stay as padding behind it.
    sig += "<" + std::string(PreparedSignature::contentsLength - 2, '0') + "> >>";
    writer.put(sigNumber, 0, std::move(sig));

    // Field and widget in one dictionary, on the page's visible box.
    const PdfRect& box = slot.page.cropBox;
    // The request measures down from the top, PDF measures up from the bottom. On a box of 0 0 595
    // 842, left 50, top 100, width 200 and height 60 give [50 682 250 742].
    const double llx = box.llx + request.left, ury = box.ury - request.top;
    const std::string rect = "[" + pdfNumber(llx) + " " + pdfNumber(ury - request.height) + " " +
                             pdfNumber(llx + request.width) + " " + pdfNumber(ury) + "]";
    writer.put(fieldNumber, 0,
               "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdfText(prepared.fieldName_) + " /F 132 /P " +
                   slot.object.reference() + " /Rect " + rect + " /V " + pdfReference(sigNumber) + " /AP << /N " +
                   pdfReference(apNumber) + " >> >>");

    // Appearance: the picture turned with the page so that it is upright when displayed.
    const int rotation = ((request.rotation % 360) + 360) % 360;
    // The angle above needs the added 360 because % keeps the sign: -90 becomes 270. Without a
    // picture the content stays empty, and the field still gets an appearance stream, of length 0.
    std::string content;
    std::string resources = "<< >>";
    if (imageNumber) {
        content = "q " + imageMatrix(rotation, request.width, request.height) + " cm /Img Do Q";
        resources = "<< /XObject << /Img " + pdfReference(*imageNumber) + " >> >>";
        auto images = imageBodies(request.image, maskNumber);
        writer.put(*imageNumber, 0, std::move(images.image));
        if (maskNumber)
            writer.put(*maskNumber, 0, std::move(*images.mask));
    }
    writer.put(apNumber, 0,
               "<< /Type /XObject /Subtype /Form /BBox [0 0 " + pdfNumber(request.width) + " " +
                   pdfNumber(request.height) + "] /Resources " + resources + " /Length " +
                   std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");

    // The page lists the widget among its annotations, after those the writer added before.
    const std::string fieldRef = pdfReference(fieldNumber);
    // The new list replaces the old one whole, so it repeats the file's items and the widgets
    // added since: "12 0 R " and "121 0 R " with a new 125 give [12 0 R 121 0 R 125 0 R].
    const std::string annots = "[" + slot.annots + slot.added + fieldRef + "]";
    if (slot.annotsArray)
        writer.put(slot.annotsArray->number, slot.annotsArray->generation, annots);
    else
        writer.put(slot.object.number, slot.object.generation, "<<" + slot.otherEntries + " /Annots " + annots + " >>");

    // The form lists the field, and says the document holds signatures.
    const std::string fields = "[" + st.fields + st.addedFields + fieldRef + "]";
    // The two low bits are set and the others kept, so 4 becomes 7.
    std::string formBody = "<<" + st.formEntries + " /SigFlags " + std::to_string(st.sigFlags | 3);
    if (st.fieldsArray)
        writer.put(st.fieldsArray->number, st.fieldsArray->generation, fields);
    else
        formBody += " /Fields " + fields;
    formBody += " >>";
    std::optional<int> createdForm = st.createdForm;
    if (st.form) {
        writer.put(st.form->number, st.form->generation, std::move(formBody));
    } else if (createdForm) {
        writer.put(*createdForm, 0, std::move(formBody));
    } else {
        // Reached only while there is no form object. The catalog is rewritten this once; later
        // signatures replace the created form under the number the catalog already names.
        createdForm = writer.newObject();
        writer.put(*createdForm, 0, std::move(formBody));
        writer.put(st.root.number, st.root.generation,
                   "<<" + st.rootEntries + " /AcroForm " + pdfReference(*createdForm) + " >>");
    }

    auto result = writer.finish(st.trailerEntries);
    // Body offsets count from the start of the whole file. With a prefix of 100,000 bytes, the
    // body at 100,020, `contentsAt` 400 and an update of 40,000 bytes, a is 100,420, b is 133,190
    // and c is 6,810. The ranges thus leave out only the value with its angle brackets.
    const std::size_t sigBody = result.bodyOffsets.at(sigNumber);
    const std::size_t a = sigBody + contentsAt;
    const std::size_t b = a + PreparedSignature::contentsLength;
    const std::size_t c = prefixSize + result.update.size() - b;
    prepared.byteRange_ = {0, static_cast<std::int64_t>(a), static_cast<std::int64_t>(b), static_cast<std::int64_t>(c)};
    const std::string range = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "]";
    // Must come before the hash, because the range text lies within the signed bytes.
    std::memcpy(result.update.data() + (sigBody - prefixSize) + rangeAt, range.data(), range.size());
    std::vector<SharedBytes> pieces = st.bytes.pieces;
    // This view has no owner and points into `result.update`, so the hash is taken before that
    // buffer is moved away.
    pieces.emplace_back(nullptr, result.update);
    prepared.digest_ = sha256(pieces, a, b);
    prepared.prefix_ = st.bytes;
    prepared.update_ = std::move(result.update);
    // One more number is drawn to learn where the next update starts counting. The reference gets
    // the blank that separates it from the next list item.
    prepared.chained_ = {result.xrefOffset, writer.newObject(), pageIndex, fieldRef + " ", createdForm};
    return prepared;
}

void SignatureWriter::add(PreparedSignature prepared, std::span<const std::uint8_t> cms) {
    State& st = *state_;
    // Each add makes the file longer, so the size shows whether the chain has moved on. The
    // update's offsets fit only behind the prefix they were computed for.
    if (prepared.prefix_.size() != st.bytes.size())
        throw PdfError(errors::field, "the signature was prepared before the last one was added");
    // Copied out first, as embed consumes `prepared`. embed also fails before the state is
    // touched, so a CMS that is empty or too long leaves the writer as it was.
    const auto chained = prepared.chained_;
    const std::string name = prepared.fieldName_;
    BytePieces signedPieces = std::move(prepared).embed(cms);
    st.bytes.pieces.push_back(std::move(signedPieces.pieces.back()));
    st.lastXref = chained.xrefOffset;
    st.nextNumber = chained.nextNumber;
    st.slots[chained.page].added += chained.fieldRef;
    st.addedFields += chained.fieldRef;
    st.createdForm = chained.createdForm;
    st.names.push_back(name);
}

PreparedSignature SignatureWriter::prepare(const PdfDocument& document, const SignatureFieldRequest& request) {
    if (document.encrypted())
        throw PdfError(errors::encrypted, "an encrypted PDF cannot be signed");
    if (document.repaired())
        throw PdfError(errors::damaged, "the PDF's cross-reference data is damaged; it cannot be signed");
    // The writer is a temporary. The result outlives it because its prefix shares ownership of the
    // pieces.
    return SignatureWriter(document.sharedBytes()).prepare(request);
}

std::vector<std::uint8_t> PreparedSignature::bytes() const {
    BytePieces all = prefix_;
    all.pieces.emplace_back(update_);
    return all.joined();
}

BytePieces PreparedSignature::embed(std::span<const std::uint8_t> cms) && {
    // Both checks come before the first write, so a refused CMS leaves the placeholder intact.
    if (cms.empty())
        throw PdfError(errors::signatureEmpty, "the signer returned no signature");
    if (cms.size() > maxSignatureLength)
        throw PdfError(errors::signatureTooLarge, "the signature has " + std::to_string(cms.size()) +
                                                      " bytes; at most " + std::to_string(maxSignatureLength) +
                                                      " fit the reserved space");
    static constexpr char hex[] = "0123456789ABCDEF";
    // Turns the file offset of the opening bracket into one within the update and steps past the
    // bracket: 100,420 - 100,000 + 1 = 421. It needs the prefix's size, so the prefix is moved
    // only afterwards.
    std::uint8_t* out = update_.data() + (byteRange_[1] - static_cast<std::int64_t>(prefix_.size())) + 1;
    // The digits go where the byte ranges do not reach, so the digest that was signed still holds.
    for (std::uint8_t byte : cms) {
        *out++ = static_cast<std::uint8_t>(hex[byte >> 4]);
        *out++ = static_cast<std::uint8_t>(hex[byte & 0x0f]);
    }
    BytePieces result = std::move(prefix_);
    result.pieces.emplace_back(std::move(update_));
    return result;
}

std::vector<std::uint8_t> SignatureWriter::sign(const PdfDocument& document, const SignatureFieldRequest& request,
                                                ExternalSigner& signer) {
    // Refused before the file is prepared or the signer is asked, since the digest is computed
    // with SHA-256 whatever the signer wants.
    if (signer.hashAlgorithm() != "SHA-256")
        throw PdfError(errors::field, "the signer asks for " + signer.hashAlgorithm() + "; only SHA-256 is written");
    auto prepared = prepare(document, request);
    auto cms = signer.sign(prepared.digest());
    return std::move(prepared).embed(cms).joined();
}

}  // namespace pdf
