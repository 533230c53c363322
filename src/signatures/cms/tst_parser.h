#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signatures/cms/pkcs7.h"

namespace cms {

inline constexpr const char* kOidSignatureTimeStampToken = "1.2.840.113549.1.9.16.2.14";

// Timestamp fields of an analysed signature, filled from its RFC 3161 signature timestamp.
struct SignatureTimestamp {
    bool hasTimestamp = false;
    std::vector<X509> tsaCertificates;
    std::optional<Pkcs7SignerInfo> tsaSignerInfo;
    // The token certificate whose key verifies the token's signature.
    std::optional<X509> tsaCertificate;
    std::optional<BigInteger> tstSerial;
    std::optional<Instant> genTime;
    // The token these fields were read from: the one to verify, never another value.
    std::optional<Pkcs7> token;
};

// Reads the signature timestamp token among a signer's unsigned attributes. It only reads: the
// message imprint, the TSA's chain and validity are not checked here. Never fails; problems go
// to the logger (named "TstParser" by the caller).
class TstParser {
public:
    enum class Level { fine, warning };
    // Message, and for warnings the text of the failure that caused it.
    using Logger = std::function<void(Level level, const std::string& message, const std::string& failure)>;

    explicit TstParser(Logger logger = {}) : logger_(std::move(logger)) {}

    void parseSignatureTimestamp(const Pkcs7SignerInfo& signerInfo, SignatureTimestamp& out) const;
    // Reads one attribute value as a token; false when it is not one.
    bool tryParseTst(SignatureTimestamp& out, const Asn1Element& value) const;
    // The first certificate whose key verifies the token signer's signature; none otherwise.
    std::optional<X509> identifyTsaCert(const Pkcs7SignerInfo& signerInfo, const std::vector<X509>& certificates) const;

private:
    void log(Level level, const std::string& message, const std::string& failure = {}) const;

    Logger logger_;
};

}  // namespace cms
