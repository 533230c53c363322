#pragma once

#include "signatures/analysis/signature_abstract.h"
#include "signatures/cms/pkcs7.h"

#include <span>

// Reads the signature timestamp token among the signer's unsigned attributes into the
// signature's timestamp fields, then checks it (timestampVerified). Never fails.
void readSignatureTimestamp(SignatureAbstract& signature);

// True when neither the token's signer nor its imprint uses SHA-1, its message imprint is the
// digest of `signatureValue`, its signer's message digest is the digest of its TSTInfo and
// `tsaCertificate` (its key verified the token signer's signature over the signed attributes) is
// known. Never fails.
bool verifyTimestampToken(const cms::Pkcs7& token, std::span<const std::uint8_t> signatureValue,
                          const std::optional<cms::X509>& tsaCertificate);
