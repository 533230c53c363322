#pragma once

#include "sim_pki.h"

#include <QByteArray>

#include <functional>

// The signatures the simulator makes, each with the library an independent checker trusts:
// OpenSSL's CMS and TS code, xmlsec for XML. Every function throws std::runtime_error on failure.
namespace simcrypto {

// An RFC 3161 timestamp token (the SignedData ContentInfo, DER) over a SHA-256 digest, with the
// TSA certificate and the CA in it.
QByteArray timestampToken(const Credential& tsa, const Credential& ca, const QByteArray& sha256, quint64 serial);

// A detached CMS SignedData over a digest the client computed: the message-digest attribute is
// the received digest, so the CMS verifies against the client's content. Signer certificate and
// CA included. stamp, when given, makes the signature timestamp token (unsigned attribute) from
// the SHA-256 of the signature value.
QByteArray signDetachedDigest(const Credential& signer, const Credential& ca, const QByteArray& sha256,
                              const std::function<QByteArray(const QByteArray&)>& stamp);

// The XML document with an enveloped XAdES-BES signature (RSA-SHA256, exclusive C14N): the signed
// properties hold the signing time and the signer's certificate, the KeyInfo the signer certificate
// and the CA. stamp, when given, makes the signature timestamp (XAdES-T) from the SHA-256 of the
// canonical ds:SignatureValue.
QByteArray signXmlEnveloped(const Credential& signer, const Credential& ca, const QByteArray& xml,
                            const std::function<QByteArray(const QByteArray&)>& stamp);

}  // namespace simcrypto
