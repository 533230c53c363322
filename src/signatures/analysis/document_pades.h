#pragma once

#include "core/logger_manager.h"
#include "pdf/shared_bytes.h"
#include "signatures/analysis/signature_abstract.h"
#include "signatures/cms/hash_algorithm.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pdf {
class PdfDocument;
}

// Where a well-formed byte range ends its signed bytes, and whether that is the end of the file.
struct ByteRangeCoverage {
    std::uint64_t signedEnd = 0;
    bool wholeFile = false;
};

// The signed signature fields of one PDF, each checked against the bytes its byte range covers.
// Lives in the analysis worker for one analysis; the PDF is only read, never saved.
class DocumentPades {
public:
    explicit DocumentPades(pdf::SharedBytes bytes);
    explicit DocumentPades(std::vector<std::uint8_t> bytes) : DocumentPades(pdf::SharedBytes(std::move(bytes))) {}

    // Fills signatures from the PDF with every signed field. An unreadable PDF gives none; a field
    // without a page has page 0, one without a readable "M" no signing date, and one without its
    // byte range or contents fails its check.
    void parse();
    // Sets the signature's flags. Fails with cms::SignatureException "000-SE"; valid and
    // integrity stay false then.
    void validateSignature(SignaturePades& signature) const;
    // Marks the signatures whose revision a later update changes beyond what signing may add: a
    // later signature that failed its check counts as a change. Runs after the checks.
    void checkLaterRevisions();

    std::span<const std::uint8_t> bytes() const;

    std::vector<SignaturePades> signatures;
    // Set when the file is damaged so that a reader may find signatures this analysis cannot:
    // qpdf read it only after repair, or its form lists objects that are no fields. Says what.
    std::optional<std::string> damage;

private:
    class RangeDigests;
    class RangeReadings;

    // The check of a signature's byte range against the file (see checkByteRange), each range
    // read once for every signature and check that names it.
    ByteRangeCoverage checkedRange(const SignaturePades& signature) const;

    // The digest of the bytes a checked byte range covers.
    cms::Bytes rangeDigest(const std::vector<std::int64_t>& byteRange, cms::HashAlgorithm algorithm) const;
    // Whether the signature's own bytes hold, trust and time aside: its range is sound, its digest
    // matches, and an RSA signer's certificate verifies it. A certificate expired since or not
    // trusted leaves a signature a signature.
    bool holdsOnItsOwn(const SignaturePades& signature) const;

    // The file, read in place by the PDF library too.
    pdf::SharedBytes bytes_;
    // The file as parse read it, when that read it without a fault, for the check of later
    // revisions to go on from.
    std::shared_ptr<pdf::PdfDocument> read_;
    // Made at the first digest.
    mutable std::shared_ptr<RangeDigests> digests_;
    mutable std::shared_ptr<RangeReadings> ranges_;
};

// Checks a signature's byte range against the file: [0, a, b, c] with a < b, the gap [a, b) exactly
// the signature's /Contents as a hex string, and b + c the end of a revision of the file. An empty
// range fails with cms::SignatureException "000-SE", any other bad range with a plain error, so
// that no range is ever read outside the file.
ByteRangeCoverage checkByteRange(const std::vector<std::int64_t>& byteRange, std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> contents);

// The worker entry: parse, then check every signature found, under the log capture.
std::pair<DocumentPades, std::vector<CapturedLogRecord>> parseAndValidatePadesInIsolate(pdf::SharedBytes bytes,
                                                                                        int rootLevelValue);
inline std::pair<DocumentPades, std::vector<CapturedLogRecord>> parseAndValidatePadesInIsolate(
    std::vector<std::uint8_t> bytes, int rootLevelValue) {
    return parseAndValidatePadesInIsolate(pdf::SharedBytes(std::move(bytes)), rootLevelValue);
}
