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

void logTst(cms::TstParser::Level level, const std::string& message, const std::string& failure) {
    if (level == cms::TstParser::Level::fine)
        tstLogger().fine(QString::fromStdString(message));
    else
        tstLogger().warning(QString::fromStdString(message), QString::fromStdString(failure), currentStackTrace());
}

// The token the parser read: the first timestamp attribute value that is a signed-data message.
std::optional<cms::Pkcs7> findToken(const cms::Pkcs7SignerInfo& signer) {
    for (const cms::Attribute& attribute : signer.unsignedAttributes()) {
        if (attribute.oid() != cms::kOidSignatureTimeStampToken)
            continue;
        for (const cms::Asn1Element& value : attribute.values) {
            if (!value.is(cms::Asn1Kind::Sequence))
                continue;
            try {
                return cms::Pkcs7(value);
            } catch (const std::exception&) {
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool verifyTimestampToken(const cms::Pkcs7& token, std::span<const std::uint8_t> signatureValue,
                          const std::optional<cms::X509>& tsaCertificate) {
    try {
        if (!tsaCertificate || token.encapsulatedContentType() != kOidTstInfo)
            return false;
        const auto signers = token.signersInfo();
        if (signers.empty())
            return false;
        const cms::Pkcs7SignerInfo& tokenSigner = signers.front();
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
    signature.timestampVerified = false;
    if (!signature.hasTimestamp)
        return;
    try {
        if (const auto token = findToken(*signature.signerInfo))
            signature.timestampVerified =
                verifyTimestampToken(*token, signature.signerInfo->signatureValue(), signature.tsaCertificate);
    } catch (const std::exception&) {
        signature.timestampVerified = false;
    }
}
