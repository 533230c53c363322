#pragma once

#include "core/logger_manager.h"
#include "pdf/shared_bytes.h"
#include "signatures/analysis/signature_abstract.h"
#include "signatures/cms/pkcs7.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One ".p7m" under analysis: its envelope levels from the outside in, the signers of every level
// and their checks. Levels are read lazily, in place in the file's bytes, so a large content is not
// copied to walk or digest it.
class DocumentCades {
public:
    // Inner levels read below the outermost one.
    static constexpr int kMaxInnerLevels = 10;

    // A file saved as base64 or PEM text is read as the DER it encodes.
    explicit DocumentCades(pdf::SharedBytes bytes);
    explicit DocumentCades(std::vector<std::uint8_t> bytes) : DocumentCades(pdf::SharedBytes(std::move(bytes))) {}

    // Fills pkcs7, levels and signatures, and checks each signer. Fails only when the outermost
    // envelope cannot be read; a signer or certificate that cannot be read is logged at WARNING
    // and left out, and the walk goes on.
    void analyze();
    // Sets the signature's flags, reading the envelopes down to its level again. Fails with
    // cms::SignatureException; valid stays false then.
    void validateSignature(SignatureCades& signature) const;
    // The content that n envelopes wrap (n = 1: the outermost one's); empty when it cannot be had.
    std::vector<std::uint8_t> extractLevel(int n) const;

    std::vector<SignatureCades> signatures;
    // The outermost envelope, once read.
    std::optional<cms::Pkcs7> pkcs7;
    int levels = 0;

    // One envelope and the buffer its elements point into.
    struct Envelope {
        cms::Pkcs7 message;
        pdf::SharedBytes buffer;
    };
    // The envelope that an envelope's content holds; fails when the content is absent or is not
    // one DER SEQUENCE holding a signed-data message.
    static Envelope innerEnvelope(const Envelope& outer);

private:
    Envelope outermost() const;
    // Appends the signers of the level just read (levels), each checked against `envelope`.
    void addSigners(const Envelope& envelope);
    static void validateWith(SignatureCades& signature, const Envelope& envelope);
    // The digest of the envelope's content, taken from the file's read when it hashed that content.
    static std::optional<cms::Bytes> contentDigest(const Envelope& envelope, cms::HashAlgorithm algorithm);

    pdf::SharedBytes bytes_;
};

// The DER that a ".p7m" saved as text encodes: strict base64, with or without PEM armour, whose
// bytes are a DER SEQUENCE. None for DER itself and for anything else, which is then read as it is.
std::optional<std::vector<std::uint8_t>> p7mDerFromText(std::span<const std::uint8_t> bytes);

// What the worker hands back: the document, or the failure that stopped it.
struct CadesAnalysis {
    std::optional<DocumentCades> document;
    std::optional<std::string> failure;
};

// The worker entry: analyze, then check every signer, under the log capture.
std::pair<CadesAnalysis, std::vector<CapturedLogRecord>> parseAndValidateCadesInIsolate(pdf::SharedBytes bytes,
                                                                                        int rootLevelValue);
inline std::pair<CadesAnalysis, std::vector<CapturedLogRecord>> parseAndValidateCadesInIsolate(
    std::vector<std::uint8_t> bytes, int rootLevelValue) {
    return parseAndValidateCadesInIsolate(pdf::SharedBytes(std::move(bytes)), rootLevelValue);
}
