#include "pdf/signature_writer.h"

#include "pdf/incremental_writer.h"
#include "pdf/pdf_date.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_objects.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace pdf {

namespace {

constexpr std::size_t byteRangeSlot = 72;  // room for "[0 a b c]" with 20-digit numbers

std::string deflate(const std::uint8_t* data, std::size_t size) {
    std::string out;
    Pl_String sink("deflate", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return out;
}

std::string pdfText(const std::string& utf8) { return QPDFObjectHandle::newUnicodeString(utf8).unparse(); }

std::string pdfName(const std::string& utf8) { return QPDFObjectHandle::newName("/" + utf8).unparse(); }

// An array's text with one more item at its end.
std::string withItem(QPDFObjectHandle array, const std::string& item) {
    std::string text = "[";
    if (array.isArray())
        for (auto element : array.aitems())
            text += element.unparse() + " ";
    return text + item + "]";
}

// A dictionary's text with some entries set to the given PDF text (the rest as they are).
std::string withEntries(QPDFObjectHandle dict, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "<<";
    if (dict.isDictionary())
        for (const auto& key : dict.getKeys()) {
            if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; }))
                continue;
            text += " " + QPDFObjectHandle::newName(key).unparse() + " " + dict.getKey(key).unparse();
        }
    for (const auto& [key, value] : entries)
        text += " " + key + " " + value;
    return text + " >>";
}

std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    std::vector<std::uint8_t> digest(32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, first.data(), first.size()) == 1 &&
                    EVP_DigestUpdate(ctx, second.data(), second.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || length != digest.size())
        throw PdfError(errors::damaged, "SHA-256 digest failed");
    return digest;
}

// Maps the picture's unit square onto the field so that it stands upright once the page is
// turned by its rotation; bw x bh is the field on the unrotated page.
std::string imageMatrix(int rotation, double bw, double bh) {
    const auto n = [](double v) { return pdfNumber(v); };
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

ImageObjects imageBodies(const RgbaImage& picture, std::optional<int> maskNumber) {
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
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); }) ||
        request.width <= 0 || request.height <= 0)
        throw PdfError(errors::field, "the signature field needs a positive width and height");
    if (request.rotation % 90 != 0)
        throw PdfError(errors::field, "a field turns by 0, 90, 180 or 270 degrees only");
    if (request.name.empty() || request.name.find('.') != std::string::npos)
        throw PdfError(errors::field, "a field name is not empty and holds no period");
    if (!request.image.empty() &&
        request.image.pixels.size() != std::size_t(request.image.width) * std::size_t(request.image.height) * 4)
        throw PdfError(errors::image, "the picture's size does not match its samples");
}

}  // namespace

std::string SignatureWriter::freeFieldName(const std::string& requested, const std::vector<std::string>& taken) {
    const std::set<std::string> names(taken.begin(), taken.end());
    if (!names.contains(requested))
        return requested;
    std::size_t digits = requested.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(requested[digits - 1])))
        --digits;
    const std::string stem = requested.substr(0, digits);
    unsigned long long number = 1;
    if (digits < requested.size() && requested.size() - digits < 18)
        number = std::stoull(requested.substr(digits));
    for (;;) {
        const std::string candidate = stem + std::to_string(++number);
        if (!names.contains(candidate))
            return candidate;
    }
}

PreparedSignature SignatureWriter::prepare(const PdfDocument& document, const SignatureFieldRequest& request) {
    if (document.encrypted())
        throw PdfError(errors::encrypted, "an encrypted PDF cannot be signed");
    if (document.repaired())
        throw PdfError(errors::damaged, "the PDF's cross-reference data is damaged; it cannot be signed");
    const auto bytes = document.bytes();
    if (bytes.size() < 5 || std::memcmp(bytes.data(), "%PDF-", 5) != 0)
        throw PdfError(errors::damaged, "the PDF does not start with its header; it cannot be signed");
    const auto last = detail::findLastXref(bytes);
    if (!last)
        throw PdfError(errors::damaged, "the PDF's last cross-reference section cannot be found");

    // A strict reading of its own: it fails rather than rebuild damaged cross-reference data,
    // and leaves the document's own reading untouched.
    std::unique_ptr<QPDF> qpdf;
    try {
        qpdf = detail::openQpdf(bytes, true);
    } catch (const PdfError& e) {
        throw PdfError(errors::damaged, std::string("the PDF is damaged; it cannot be signed: ") + e.what());
    }
    if (qpdf->isEncrypted())
        throw PdfError(errors::encrypted, "an encrypted PDF cannot be signed");

    PreparedSignature prepared;
    try {
        if (detail::certificationPermissions(*qpdf) == 1)
            throw PdfError(errors::certified, "the PDF is certified and its certification allows no changes");
        const auto pages = detail::readPages(*qpdf);
        checkRequest(request, static_cast<int>(pages.size()));
        const auto walk = detail::walkFields(*qpdf, pages);
        if (detail::mentionsReconstruction(qpdf->getWarnings()))
            throw PdfError(errors::damaged, "the PDF's cross-reference data is damaged; it cannot be signed");
        prepared.fieldName_ = freeFieldName(request.name, walk.names);

        const auto xrefTable = qpdf->getXRefTable();
        // New objects take numbers above every number in use and at least /Size; a file whose
        // numbers reach the limit is refused rather than given numbers it already uses.
        constexpr long long maxObjectNumber = 8'000'000;
        long long firstFree = 1;
        if (!xrefTable.empty())
            firstFree = static_cast<long long>(xrefTable.rbegin()->first.getObj()) + 1;
        auto trailer = qpdf->getTrailer();
        if (trailer.getKey("/Size").isInteger() && trailer.getKey("/Size").getIntValue() <= maxObjectNumber)
            firstFree = std::max(firstFree, trailer.getKey("/Size").getIntValue());
        if (firstFree > maxObjectNumber)
            throw PdfError(errors::damaged, "the PDF's object numbers reach " + std::to_string(firstFree - 1) +
                                                "; no number is left for the signature");
        IncrementalWriter writer(bytes, last->offset, last->kind, static_cast<int>(firstFree));

        const auto& page = pages[static_cast<std::size_t>(request.page - 1)];
        auto pageObject = page.object;
        if (!pageObject.isIndirect() || !xrefTable.contains(pageObject.getObjGen()))
            throw PdfError(errors::damaged, "the page is not an object of the file");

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
        const std::size_t rangeAt = sig.size();
        sig += std::string(byteRangeSlot, ' ') + " /Contents ";
        const std::size_t contentsAt = sig.size();
        sig += "<" + std::string(PreparedSignature::contentsLength - 2, '0') + "> >>";
        writer.put(sigNumber, 0, std::move(sig));

        // Field and widget in one dictionary, on the page's visible box.
        const PdfRect& box = page.page.cropBox;
        const double llx = box.llx + request.left, ury = box.ury - request.top;
        const std::string rect = "[" + pdfNumber(llx) + " " + pdfNumber(ury - request.height) + " " +
                                 pdfNumber(llx + request.width) + " " + pdfNumber(ury) + "]";
        writer.put(fieldNumber, 0,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdfText(prepared.fieldName_) + " /F 132 /P " +
                       pdfReference(pageObject.getObjectID(), pageObject.getGeneration()) + " /Rect " + rect + " /V " +
                       pdfReference(sigNumber) + " /AP << /N " + pdfReference(apNumber) + " >> >>");

        // Appearance: the picture turned with the page so that it is upright when displayed.
        const int rotation = ((request.rotation % 360) + 360) % 360;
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

        // The page lists the widget among its annotations.
        const std::string fieldRef = pdfReference(fieldNumber);
        auto annots = pageObject.getKey("/Annots");
        if (annots.isArray() && annots.isIndirect())
            writer.put(annots.getObjectID(), annots.getGeneration(), withItem(annots, fieldRef));
        else
            writer.put(pageObject.getObjectID(), pageObject.getGeneration(),
                       withEntries(pageObject, {{"/Annots", withItem(annots, fieldRef)}}));

        // The form lists the field, and says the document holds signatures.
        auto root = qpdf->getRoot();
        if (!root.isIndirect())
            throw PdfError(errors::damaged, "the document catalog is not an object of the file");
        auto form = root.getKey("/AcroForm");
        long long sigFlags = 0;
        if (form.getKey("/SigFlags").isInteger())
            sigFlags = form.getKey("/SigFlags").getIntValue();
        std::vector<std::pair<std::string, std::string>> formEntries = {{"/SigFlags", std::to_string(sigFlags | 3)}};
        auto fields = form.getKey("/Fields");
        if (fields.isArray() && fields.isIndirect())
            writer.put(fields.getObjectID(), fields.getGeneration(), withItem(fields, fieldRef));
        else
            formEntries.emplace_back("/Fields", withItem(fields, fieldRef));
        if (form.isDictionary() && form.isIndirect()) {
            writer.put(form.getObjectID(), form.getGeneration(), withEntries(form, formEntries));
        } else {
            const int formNumber = writer.newObject();
            writer.put(formNumber, 0, withEntries(form, formEntries));
            writer.put(root.getObjectID(), root.getGeneration(),
                       withEntries(root, {{"/AcroForm", pdfReference(formNumber)}}));
        }

        std::string trailerEntries = "/Root " + pdfReference(root.getObjectID(), root.getGeneration());
        auto info = trailer.getKey("/Info");
        if (info.isIndirect())
            trailerEntries += " /Info " + pdfReference(info.getObjectID(), info.getGeneration());
        auto id = trailer.getKey("/ID");
        if (id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString() && id.getArrayItem(1).isString())
            trailerEntries += " /ID " + id.unparse();

        auto result = writer.finish(trailerEntries);
        const std::size_t sigBody = result.bodyOffsets.at(sigNumber);
        const std::size_t a = sigBody + contentsAt;
        const std::size_t b = a + PreparedSignature::contentsLength;
        const std::size_t c = result.bytes.size() - b;
        prepared.byteRange_ = {0, static_cast<std::int64_t>(a), static_cast<std::int64_t>(b),
                               static_cast<std::int64_t>(c)};
        const std::string range = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "]";
        std::memcpy(result.bytes.data() + sigBody + rangeAt, range.data(), range.size());
        prepared.bytes_ = std::move(result.bytes);
        const std::span<const std::uint8_t> all(prepared.bytes_);
        prepared.digest_ = sha256(all.subspan(0, a), all.subspan(b));
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(errors::damaged, std::string("the PDF cannot be read for signing: ") + e.what());
    }
    return prepared;
}

std::vector<std::uint8_t> PreparedSignature::embed(std::span<const std::uint8_t> cms) && {
    if (cms.empty())
        throw PdfError(errors::signatureEmpty, "the signer returned no signature");
    if (cms.size() > maxSignatureLength)
        throw PdfError(errors::signatureTooLarge, "the signature has " + std::to_string(cms.size()) +
                                                      " bytes; at most " + std::to_string(maxSignatureLength) +
                                                      " fit the reserved space");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::uint8_t* out = bytes_.data() + byteRange_[1] + 1;
    for (std::uint8_t byte : cms) {
        *out++ = static_cast<std::uint8_t>(hex[byte >> 4]);
        *out++ = static_cast<std::uint8_t>(hex[byte & 0x0f]);
    }
    return std::move(bytes_);
}

std::vector<std::uint8_t> SignatureWriter::sign(const PdfDocument& document, const SignatureFieldRequest& request,
                                                ExternalSigner& signer) {
    if (signer.hashAlgorithm() != "SHA-256")
        throw PdfError(errors::field, "the signer asks for " + signer.hashAlgorithm() + "; only SHA-256 is written");
    auto prepared = prepare(document, request);
    auto cms = signer.sign(prepared.digest());
    return std::move(prepared).embed(cms);
}

}  // namespace pdf
