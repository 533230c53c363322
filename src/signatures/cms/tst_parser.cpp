/*
 * Finds the timestamp token among a signer's unsigned attributes and copies its details into a
 * SignatureTimestamp. parseSignatureTimestamp offers candidate values to tryParseTst, which reads
 * the token as a Pkcs7 and has identifyTsaCert find the certificate that signed it. Standard
 * exceptions from the parsing are logged and not passed on, so callers learn the outcome from the
 * filled fields. No certificate chain is checked here.
 */
#include "signatures/cms/tst_parser.h"

namespace cms {

// Without a logger the message is dropped.
void TstParser::log(Level level, const std::string& message, const std::string& failure) const {
    if (logger_)
        logger_(level, message, failure);
}

void TstParser::parseSignatureTimestamp(const Pkcs7SignerInfo& signerInfo, SignatureTimestamp& out) const {
    try {
        for (const Attribute& attribute : signerInfo.unsignedAttributes()) {
            if (attribute.oid() != kOidSignatureTimeStampToken)
                continue;
            for (const Asn1Element& value : attribute.values) {
                // The search ends at the first value that reads completely. One that fails is
                // logged by tryParseTst and the next is tried.
                if (value.is(Asn1Kind::Sequence) && tryParseTst(out, value))
                    return;
            }
        }
    } catch (const std::exception& e) {
        log(Level::warning, std::string("TST.SCAN.ERROR: ") + e.what(), e.what());
    }
}

bool TstParser::tryParseTst(SignatureTimestamp& out, const Asn1Element& value) const {
    try {
        const Pkcs7 token(value);
        // Raised as soon as the value reads as a SignedData, before the remaining steps, which can
        // still fail. The flag alone therefore does not mean that the other fields are filled;
        // `token`, assigned last, marks a complete reading.
        out.hasTimestamp = true;
        out.tsaCertificates = token.certificates();
        const auto signers = token.signersInfo();
        if (!signers.empty())
            out.tsaSignerInfo = signers.front();
        if (out.tsaSignerInfo && !out.tsaCertificates.empty())
            out.tsaCertificate = identifyTsaCert(*out.tsaSignerInfo, out.tsaCertificates);
        if (const auto tstInfo = token.encapsulatedContent()) {
            const Asn1Element info = Asn1Element::parse(*tstInfo);
            if (info.is(Asn1Kind::Sequence)) {
                const auto fields = info.children();
                // In a TSTInfo the version, policy and message imprint come first, which puts the
                // serial number at index 3 and the time at index 4. A shorter sequence or a field
                // of another kind leaves the value unset and does not reject the token.
                if (fields.size() >= 5) {
                    if (fields[3].is(Asn1Kind::Integer))
                        out.tstSerial = fields[3].integer();
                    if (fields[4].is(Asn1Kind::GeneralizedTime) || fields[4].is(Asn1Kind::UtcTime))
                        out.genTime = fields[4].time();
                }
            }
        }
        const std::string serial = out.tstSerial ? out.tstSerial->toString() : "null";
        const std::string genTime = out.genTime ? formatInstant(*out.genTime) : "null";
        const std::string tsaSerial = out.tsaCertificate ? out.tsaCertificate->serialNumber().toString() : "null";
        log(Level::fine, "TST.FOUND: serial=" + serial + " genTime=" + genTime +
                             " certs=" + std::to_string(out.tsaCertificates.size()) + " tsaCert.sn=" + tsaSerial);
        out.token = token;
        return true;
    } catch (const std::exception& e) {
        log(Level::warning, std::string("TST.PARSE.ERROR: ") + e.what(), e.what());
        return false;
    }
}

// Finds the certificate by trying its key on the signature, not by the issuer and serial in the
// sid, so the first one that verifies is returned. This tells who signed the token, not whether
// that signer is trusted.
std::optional<X509> TstParser::identifyTsaCert(const Pkcs7SignerInfo& signerInfo,
                                               const std::vector<X509>& certificates) const {
    try {
        const HashAlgorithm algorithm = signerInfo.digestAlgorithm();
        const Bytes signature = signerInfo.signatureValue();
        const Bytes digest = digestOf(algorithm, signerInfo.encodedSignedAttributes());
        for (const X509& certificate : certificates) {
            // This inner handler keeps one unusable certificate from ending the search. The outer
            // one covers faults in the signer's own data, where no certificate could help.
            try {
                if (certificate.verifySignatureOfHash(signature, digest, algorithm))
                    return certificate;
            } catch (const std::exception&) {
                // Another key type: not this one.
            }
        }
    } catch (const std::exception& e) {
        log(Level::warning, std::string("TST.IDENTIFY.TSA.ERROR: ") + e.what(), e.what());
    }
    return std::nullopt;
}

}  // namespace cms
