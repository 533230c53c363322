/*
 * Reads the timestamp token attached to a signature and decides whether it covers that signature.
 * readSignatureTimestamp copies what the parser found into the signature, picks the certificate
 * that matches the token's signer and hands both to verifyTimestampToken. That check links three
 * things by digest: the signature value, the TSTInfo holding its imprint, and the digest the
 * token's signer signed. The certificate has to be chosen before the check, since a token without
 * one is refused.
 */
#include "signatures/analysis/signature_timestamp_check.h"

#include "core/logger.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs.h"
#include "signatures/cms/tst_parser.h"

namespace {

inline constexpr const char* kOidTstInfo = "1.2.840.113549.1.9.16.1.4";

const Logger& tstLogger() {
    static const Logger l = Logger::padded(QStringLiteral("TstParser"));
    return l;
}

// Passes parser messages to the application log. Anything above fine becomes a warning with the
// failure text and a stack trace, while a fine message drops the failure text.
void logTst(cms::TstParser::Level level, const std::string& message, const std::string& failure) {
    if (level == cms::TstParser::Level::fine)
        tstLogger().fine(QString::fromStdString(message));
    else
        tstLogger().warning(QString::fromStdString(message), QString::fromStdString(failure), currentStackTrace());
}

}  // namespace

bool verifyTimestampToken(const cms::Pkcs7& token, std::span<const std::uint8_t> signatureValue,
                          const std::optional<cms::X509>& tsaCertificate) {
    try {
        // No signature is checked in this function, so the caller must pass only a certificate
        // already matched to this token's signer.
        if (!tsaCertificate || token.encapsulatedContentType() != kOidTstInfo)
            return false;
        const auto signers = token.signersInfo();
        if (signers.empty())
            return false;
        const cms::Pkcs7SignerInfo& tokenSigner = signers.front();
        // SHA-1 is refused wherever the token relies on it: its signer's digest or its imprint.
        if (tokenSigner.digestAlgorithm() == cms::HashAlgorithm::sha1)
            return false;
        // Hashes the TSTInfo with the signer's own algorithm. Without this match, the imprint read
        // below would not be tied to what the signer signed.
        const auto infoDigest = token.encapsulatedContentDigest(tokenSigner.digestAlgorithm());
        const auto signedDigest = tokenSigner.messageDigest();
        if (!infoDigest || !signedDigest || *infoDigest != *signedDigest)
            return false;
        const auto tstInfo = token.encapsulatedContent();
        const cms::Asn1Element info = cms::Asn1Element::parse(*tstInfo);
        // TSTInfo: version, policy, messageImprint { hashAlgorithm, hashedMessage }, ...
        const cms::Asn1Element imprint = info.expect(cms::Asn1Kind::Sequence).child(2).expect(cms::Asn1Kind::Sequence);
        const cms::HashAlgorithm algorithm =
            cms::commonDigestAlgorithm(imprint.child(0).expect(cms::Asn1Kind::Sequence).child(0));
        if (algorithm == cms::HashAlgorithm::sha1)
            return false;
        const cms::Bytes hashed = imprint.child(1).expect(cms::Asn1Kind::OctetString).octets();
        return hashed == cms::digestOf(algorithm, signatureValue);
    } catch (const std::exception&) {
        return false;
    }
}

void readSignatureTimestamp(SignatureAbstract& signature) {
    if (!signature.signerInfo)
        return;
    const cms::TstParser parser(logTst);
    cms::SignatureTimestamp read;
    parser.parseSignatureTimestamp(*signature.signerInfo, read);
    signature.hasTimestamp = read.hasTimestamp;
    signature.tsaCertificates = std::move(read.tsaCertificates);
    signature.tsaSignerInfo = std::move(read.tsaSignerInfo);
    signature.tsaCertificate = std::move(read.tsaCertificate);
    signature.tstSerial = std::move(read.tstSerial);
    signature.genTime = read.genTime;
    // Cleared before the early return, so a signature read again without a timestamp does not keep
    // an old positive result.
    signature.timestampVerified = false;
    if (!signature.hasTimestamp)
        return;
    try {
        // Exactly the token the parser accepted, with the certificate that verifies that token's
        // own signer: a value read before it may have left another one.
        if (read.token) {
            const auto signers = read.token->signersInfo();
            signature.tsaCertificate =
                signers.empty() ? std::nullopt
                                : cms::TstParser().identifyTsaCert(signers.front(), read.token->certificates());
            signature.timestampVerified =
                verifyTimestampToken(*read.token, signature.signerInfo->signatureValue(), signature.tsaCertificate);
        }
    } catch (const std::exception&) {
        // Reached when reading the signers or finding the certificate throws; the other timestamp
        // fields keep what was read.
        signature.timestampVerified = false;
    }
}
