#pragma once

#include "pdf/external_signer.h"
#include "pdf/pdf_document.h"
#include "pdf/rgba_image.h"
#include "pdf/shared_bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
    // The whole output with the placeholder still in it, joined into one copy (for checks).
    std::vector<std::uint8_t> bytes() const;

    // The signed file with the CMS in the placeholder: the earlier pieces as they were and the
    // update after them. An empty CMS or one longer than maxSignatureLength fails with PdfError
    // and gives nothing.
    BytePieces embed(std::span<const std::uint8_t> cms) &&;

private:
    friend class SignatureWriter;
    std::string fieldName_;
    std::array<std::int64_t, 4> byteRange_{};
    std::vector<std::uint8_t> digest_;
    BytePieces prefix_;
    std::vector<std::uint8_t> update_;
    // What the chain takes over once the value is in.
    struct Chained {
        std::int64_t xrefOffset = 0;
        int nextNumber = 0;
        std::size_t page = 0;
        std::string fieldRef;
        std::optional<int> createdForm;
    } chained_;
};

// Adds signature fields with their appearances and signature dictionaries to a PDF, each as an
// incremental update after the last, leaving every earlier byte as it was. The file is read once,
// strictly; later fields chain on what the writer itself added, in memory. Holds values only (no
// qpdf object), so it may move between threads.
class SignatureWriter {
public:
    // Refuses (PdfError) encrypted files, certified files that allow no changes and files whose
    // cross-reference data is damaged.
    explicit SignatureWriter(SharedBytes original);
    SignatureWriter(SignatureWriter&&) noexcept;
    SignatureWriter& operator=(SignatureWriter&&) noexcept;
    ~SignatureWriter();

    const std::vector<PdfPage>& pages() const;
    // The original and every update added so far.
    const BytePieces& bytes() const;

    // The next update, after every one added so far. Refuses a page out of range and an empty
    // or invalid rectangle.
    PreparedSignature prepare(const SignatureFieldRequest& request) const;
    // Embeds the CMS into a signature this writer prepared last and chains its update.
    void add(PreparedSignature prepared, std::span<const std::uint8_t> cms);

    // One field on a document: the writer over its bytes, then prepare.
    static PreparedSignature prepare(const PdfDocument& document, const SignatureFieldRequest& request);
    // prepare, then the signer's CMS embedded; the result joined into one buffer.
    static std::vector<std::uint8_t> sign(const PdfDocument& document, const SignatureFieldRequest& request,
                                          ExternalSigner& signer);

    // The name a new field takes: the requested one, or when it is in use the next free one
    // with a higher trailing number ("Signature1" -> "Signature2").
    static std::string freeFieldName(const std::string& requested, const std::vector<std::string>& taken);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pdf
