#pragma once

#include "pdf/external_signer.h"
#include "pdf/pdf_document.h"
#include "pdf/rgba_image.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pdf {

// One visible signature field to add.
struct SignatureFieldRequest {
    std::string name = "Signature1";  // taken further ("Signature2", ...) when already in use
    int page = 1;                     // 1-based
    // Rectangle on the unrotated page, in points from the visible box's left and top edges.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // Clockwise page rotation the picture is turned by, so that it stands upright when shown.
    int rotation = 0;
    RgbaImage image;  // drawn over the whole field; none when empty
    std::string signerName;
    std::string reason;              // written also when empty
    std::int64_t signingTimeMs = 0;  // UTC, for /M
};

// An update written with its signature value still to fill: the digest is known, the CMS not yet.
class PreparedSignature {
public:
    static constexpr std::size_t contentsLength = 32770;  // "<", 32,768 hex digits, ">"
    static constexpr std::size_t maxSignatureLength = (contentsLength - 2) / 2;

    const std::string& fieldName() const { return fieldName_; }
    const std::array<std::int64_t, 4>& byteRange() const { return byteRange_; }
    // SHA-256 over the byte ranges.
    const std::vector<std::uint8_t>& digest() const { return digest_; }
    // The whole output with the placeholder still in it.
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // The signed file with the CMS in the placeholder. An empty CMS or one longer than
    // maxSignatureLength fails with PdfError and gives nothing.
    std::vector<std::uint8_t> embed(std::span<const std::uint8_t> cms) &&;

private:
    friend class SignatureWriter;
    std::string fieldName_;
    std::array<std::int64_t, 4> byteRange_{};
    std::vector<std::uint8_t> digest_;
    std::vector<std::uint8_t> bytes_;
};

// Adds a signature field with its appearance and signature dictionary to a PDF as an
// incremental update, leaving every earlier byte as it was.
class SignatureWriter {
public:
    // Refuses (PdfError) encrypted files, certified files that allow no changes, files whose
    // cross-reference data is damaged, a page out of range and an empty or invalid rectangle.
    static PreparedSignature prepare(const PdfDocument& document, const SignatureFieldRequest& request);

    // prepare, then the signer's CMS embedded.
    static std::vector<std::uint8_t> sign(const PdfDocument& document, const SignatureFieldRequest& request,
                                          ExternalSigner& signer);

    // The name a new field takes: the requested one, or when it is in use the next free one
    // with a higher trailing number ("Signature1" -> "Signature2").
    static std::string freeFieldName(const std::string& requested, const std::vector<std::string>& taken);
};

}  // namespace pdf
