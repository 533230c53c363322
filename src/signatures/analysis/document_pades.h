#pragma once

#include "core/logger_manager.h"
#include "signatures/analysis/signature_abstract.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// The signed signature fields of one PDF, each checked against the bytes its byte range covers.
// Lives in the analysis worker for one analysis; the PDF is only read, never saved.
class DocumentPades {
public:
    explicit DocumentPades(std::vector<std::uint8_t> bytes);

    // Fills signatures from the PDF. An unreadable PDF gives none; a signed field that lacks its
    // page, byte range, contents or date stops the walk there.
    void parse();
    // Sets the signature's flags. Fails with cms::SignatureException "000-SE"; valid and
    // integrity stay false then.
    void validateSignature(SignaturePades& signature) const;

    std::span<const std::uint8_t> bytes() const;

    std::vector<SignaturePades> signatures;

private:
    // The file until it is opened; then the PDF library's own copy is shared instead.
    std::vector<std::uint8_t> pending_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// Checks that each (offset, length) pair lies inside a file of `size` bytes, so that no range is
// ever read outside it: an empty range fails with cms::SignatureException "000-SE", an odd count,
// a negative number or a range past the end (overflowing ones included) with a plain error.
void checkByteRange(const std::vector<std::int64_t>& byteRange, std::uint64_t size);

// The worker entry: parse, then check every signature found, under the log capture.
std::pair<DocumentPades, std::vector<CapturedLogRecord>> parseAndValidatePadesInIsolate(std::vector<std::uint8_t> bytes,
                                                                                        int rootLevelValue);
