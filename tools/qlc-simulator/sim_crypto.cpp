/*
 * Makes the three kinds of signature object the simulator returns: RFC 3161 tokens, detached CMS
 * signatures and enveloped XML signatures. Both signing functions follow the same path: build the
 * structure, sign it, then, if a stamp callback is given, hand it a SHA-256 over the finished
 * signature value and embed the returned DER token where the signature does not cover it. The
 * timestamp therefore has to come after signing, while everything the signature covers has to be
 * in place before. C library objects are held in Owned pointers so that each throw releases them,
 * and xmlsec is started once per process on first use.
 */
#include "sim_crypto.h"

#include <QDateTime>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// Turns a C free function into a stateless deleter type, so an Owned pointer needs no stored
// function pointer. unique_ptr does not call it for null.
template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
template <typename T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, F>>;

// Releases one reference on each certificate as well as the stack itself. A certificate pushed on
// such a stack therefore needs its own X509_up_ref first, or the Credential's reference would be
// dropped.
void freeCerts(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }

template <typename T>
QByteArray derOf(const T* object, int (*encode)(const T*, unsigned char**), const char* what) {
    // With a null pointer passed in, the i2d encoder allocates the buffer itself; it must go back
    // through OPENSSL_free once the bytes are copied.
    unsigned char* der = nullptr;
    const int len = encode(object, &der);
    if (len <= 0)
        throwOpenSslError(what);
    QByteArray out(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    return out;
}
// BIO_free returns int, while Deleter takes only functions returning void.
void freeBio(BIO* b) { BIO_free(b); }

// Called by the timestamp responder while it builds a token. data points to the caller's number,
// which must stay alive until the response is made; the responder frees the returned integer. A
// null return makes the response fail.
ASN1_INTEGER* nextSerial(TS_RESP_CTX*, void* data) {
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    if (serial && !ASN1_INTEGER_set_uint64(serial, *static_cast<quint64*>(data))) {
        ASN1_INTEGER_free(serial);
        return nullptr;
    }
    return serial;
}

void initXmlsec() {
    static std::once_flag once;
    // If the start-up throws, the flag stays unset and the next call tries again; callers on other
    // threads wait for the one that is running.
    std::call_once(once, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec cannot start");
    });
}

constexpr const char* kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";
// Unlike the namespace above, this type URI carries no version part. Verifiers compare both as
// exact strings.
constexpr const char* kXadesSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";
constexpr const char* kSha256Uri = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr const char* kExclC14nUri = "http://www.w3.org/2001/10/xml-exc-c14n#";

// Eight random bytes give 16 hex digits. The result may begin with a digit, which an XML ID may
// not, so callers put a letter prefix before it.
std::string randomSuffix() {
    unsigned char raw[8];
    if (RAND_bytes(raw, sizeof raw) != 1)
        throwOpenSslError("random id");
    return QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toHex().toStdString();
}

QByteArray sha256Of(const QByteArray& data) {
    QByteArray digest(32, Qt::Uninitialized);
    if (!EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                    nullptr, EVP_sha256(), nullptr))
        throwOpenSslError("SHA-256");
    return digest;
}

xmlNodePtr child(xmlNodePtr parent, xmlNsPtr ns, const char* name, const std::string& content = {}) {
    xmlNodePtr node = xmlNewChild(parent, ns, BAD_CAST name, nullptr);
    if (!node)
        throw std::runtime_error(std::string("XML element ") + name);
    // The text is added in a second step because the content argument of xmlNewChild expects
    // entities to be escaped already. An issuer name such as "O=A & B" goes in raw here and is
    // escaped on output.
    if (!content.empty())
        xmlNodeAddContent(node, BAD_CAST content.c_str());
    return node;
}

// ds:Object/xades:QualifyingProperties with the signed properties of XAdES-BES: signing time and
// the signer's certificate. Returns the QualifyingProperties element.
xmlNodePtr addQualifyingProperties(xmlDocPtr doc, xmlNodePtr sig, const std::string& signatureId,
                                   const std::string& propertiesId, const Credential& signer) {
    xmlNodePtr object = xmlSecTmplSignatureAddObject(sig, nullptr, nullptr, nullptr);
    // The template declared the ds prefix on the Signature element; the ds children below reuse
    // that declaration instead of adding another.
    xmlNsPtr ds = xmlSearchNsByHref(doc, sig, xmlSecDSigNs);
    if (!object || !ds)
        throw std::runtime_error("XML signature object");
    // The namespace declaration needs an existing element to sit on, so the element is made first,
    // inherits the parent's namespace for a moment, and is moved to xades by xmlSetNs.
    xmlNodePtr qualifying = xmlNewChild(object, nullptr, BAD_CAST "QualifyingProperties", nullptr);
    xmlNsPtr xades = qualifying ? xmlNewNs(qualifying, BAD_CAST kXadesNs, BAD_CAST "xades") : nullptr;
    if (!xades)
        throw std::runtime_error("XAdES qualifying properties");
    xmlSetNs(qualifying, xades);
    const std::string target = "#" + signatureId;
    xmlNewProp(qualifying, BAD_CAST "Target", BAD_CAST target.c_str());
    xmlNodePtr properties = child(qualifying, xades, "SignedProperties");
    xmlAttrPtr id = xmlNewProp(properties, BAD_CAST "Id", BAD_CAST propertiesId.c_str());
    // The reference to "#id" resolves only through a registered id.
    if (!id || !xmlAddID(nullptr, doc, BAD_CAST propertiesId.c_str(), id))
        throw std::runtime_error("XAdES signed properties id");
    xmlNodePtr signatureProperties = child(properties, xades, "SignedSignatureProperties");
    // UTC in ISO format ends in "Z", so the time can be read without knowing the local zone.
    child(signatureProperties, xades, "SigningTime",
          QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
    // The schema fixes the order of the children: SigningTime before SigningCertificate, and
    // CertDigest before IssuerSerial. Elements are appended as they are created, so these
    // statements cannot be swapped.
    xmlNodePtr cert = child(child(signatureProperties, xades, "SigningCertificate"), xades, "Cert");
    xmlNodePtr certDigest = child(cert, xades, "CertDigest");
    xmlNewProp(child(certDigest, ds, "DigestMethod"), BAD_CAST "Algorithm", BAD_CAST kSha256Uri);
    // The digest is taken over the DER form of the certificate, not the PEM text; its 32 bytes
    // become 44 base64 characters.
    child(certDigest, ds, "DigestValue", sha256Of(signer.certDer()).toBase64().toStdString());
    xmlNodePtr issuerSerial = child(cert, xades, "IssuerSerial");
    child(issuerSerial, ds, "X509IssuerName", rfc2253Name(X509_get_issuer_name(signer.cert.get())).toStdString());
    child(issuerSerial, ds, "X509SerialNumber", decimalSerial(signer.cert.get()).toStdString());
    return qualifying;
}

// Write callback for libxml2. Returning len reports that all bytes were taken.
int appendToByteArray(void* context, const char* buffer, int len) {
    static_cast<QByteArray*>(context)->append(buffer, len);
    return len;
}

// Visibility callback for the canonicalizer: 1 keeps a node in the output. It climbs the parents
// until it meets root or runs out. A namespace node is an xmlNs, which has no parent field where
// xmlNode has one, so the climb has to start from the element passed beside it.
int inSubtree(void* root, xmlNodePtr node, xmlNodePtr parent) {
    // Namespace nodes come with the element that holds them as parent.
    for (xmlNodePtr n = node && node->type == XML_NAMESPACE_DECL ? parent : node; n; n = n->parent)
        if (n == root)
            return 1;
    return 0;
}

// Exclusive C14N of one element and everything below it, in the context of its document.
QByteArray exclusiveC14n(xmlDocPtr doc, xmlNodePtr element) {
    QByteArray out;
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(appendToByteArray, nullptr, &out, nullptr);
    if (!buffer)
        throw std::runtime_error("C14N buffer");
    // The whole document is passed with a filter, instead of a copy of the element, so that the ds
    // prefix declared on the enclosing Signature is known and written into the output.
    const int written = xmlC14NExecute(doc, inSubtree, element, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, buffer);
    // Closing flushes what is still buffered into out, so out is complete only after this line. It
    // comes before the error check so that the buffer is freed on failure too.
    xmlOutputBufferClose(buffer);
    if (written < 0)
        throw std::runtime_error("C14N of the signature value");
    return out;
}

// XAdES-T: an RFC 3161 token over the canonical ds:SignatureValue, as an unsigned property.
void addSignatureTimestamp(xmlDocPtr doc, xmlNodePtr sig, xmlNodePtr qualifying, const std::string& suffix,
                           const std::function<QByteArray(const QByteArray&)>& stamp) {
    // This element gets its content only when the document is signed, so the function must run
    // after xmlSecDSigCtxSign.
    xmlNodePtr value = xmlSecFindNode(sig, xmlSecNodeSignatureValue, xmlSecDSigNs);
    xmlNsPtr ds = xmlSearchNsByHref(doc, sig, xmlSecDSigNs);
    xmlNsPtr xades = xmlSearchNsByHref(doc, qualifying, BAD_CAST kXadesNs);
    if (!value || !ds || !xades)
        throw std::runtime_error("XAdES signature value");
    // stamp receives the 32 raw digest bytes, not hex or base64.
    const QByteArray token = stamp(sha256Of(exclusiveC14n(doc, value)));
    // Adding this after signing keeps the signature valid: one reference covers only
    // SignedProperties, and the other leaves out the whole Signature element.
    xmlNodePtr unsignedProperties = child(qualifying, xades, "UnsignedProperties");
    xmlNodePtr timestamp =
        child(child(unsignedProperties, xades, "UnsignedSignatureProperties"), xades, "SignatureTimeStamp");
    const std::string id = "xades-ts-" + suffix;
    xmlNewProp(timestamp, BAD_CAST "Id", BAD_CAST id.c_str());
    // Tells a verifier how to canonicalize SignatureValue before hashing it; it must name the same
    // method exclusiveC14n uses.
    xmlNewProp(child(timestamp, ds, "CanonicalizationMethod"), BAD_CAST "Algorithm", BAD_CAST kExclC14nUri);
    child(timestamp, xades, "EncapsulatedTimeStamp", token.toBase64().toStdString());
}

}  // namespace

namespace simcrypto {

// Plays both sides of the protocol in memory: it builds a request for the digest, encodes it, lets
// OpenSSL's responder answer it, and takes the token out of the answer. Nothing goes over a
// network.
QByteArray timestampToken(const Credential& tsa, const Credential& ca, const QByteArray& sha256, quint64 serial) {
    if (sha256.size() != 32)
        throw std::runtime_error("a SHA-256 digest has 32 bytes");
    Owned<TS_RESP_CTX, TS_RESP_CTX_free> ctx(TS_RESP_CTX_new());
    Owned<STACK_OF(X509), freeCerts> chain(sk_X509_new_null());
    // The signer digest is what the token is signed with, while add_md lists the hashes accepted
    // in a request; without the latter the SHA-256 request below would be rejected.
    // set_signer_cert refuses a certificate not meant for timestamping. The context takes its own
    // references to the chain, so chain still frees its own. The accuracy is one second.
    if (!ctx || !chain || !TS_RESP_CTX_set_signer_cert(ctx.get(), tsa.cert.get()) ||
        !TS_RESP_CTX_set_signer_key(ctx.get(), tsa.key.get()) || !X509_up_ref(ca.cert.get()) ||
        !sk_X509_push(chain.get(), ca.cert.get()) || !TS_RESP_CTX_set_certs(ctx.get(), chain.get()) ||
        !TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) || !TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) ||
        !TS_RESP_CTX_set_accuracy(ctx.get(), 1, 0, 0))
        throwOpenSslError("timestamp authority set-up");
    // A test policy under the example arc: nobody else's policy is claimed.
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj("1.3.6.1.4.1.32473.1.1", 1));
    if (!policy || !TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()))
        throwOpenSslError("timestamp policy");
    // The context keeps only the address of the serial parameter, which is valid because the
    // response is created before this function returns.
    TS_RESP_CTX_set_serial_cb(ctx.get(), nextSerial, &serial);

    Owned<TS_REQ, TS_REQ_free> req(TS_REQ_new());
    Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(TS_MSG_IMPRINT_new());
    Owned<X509_ALGOR, X509_ALGOR_free> alg(X509_ALGOR_new());
    // The imprint copies both the algorithm and the digest bytes, so alg stays owned here and the
    // const_cast leads to no write. The certificate request flag makes the responder put the
    // certificates into the token.
    if (!req || !imprint || !alg || !X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) ||
        !TS_MSG_IMPRINT_set_algo(imprint.get(), alg.get()) ||
        !TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char*>(const_cast<char*>(sha256.data())),
                                static_cast<int>(sha256.size())) ||
        !TS_REQ_set_version(req.get(), 1) || !TS_REQ_set_msg_imprint(req.get(), imprint.get()) ||
        !TS_REQ_set_cert_req(req.get(), 1))
        throwOpenSslError("timestamp request");
    Owned<BIO, freeBio> reqBio(BIO_new(BIO_s_mem()));
    if (!reqBio || !i2d_TS_REQ_bio(reqBio.get(), req.get()))
        throwOpenSslError("timestamp request encoding");
    Owned<TS_RESP, TS_RESP_free> resp(TS_RESP_create_response(ctx.get(), reqBio.get()));
    if (!resp)
        throwOpenSslError("timestamp response");
    // A refused request still yields a response object, so a non-null result does not prove that
    // there is a token.
    if (ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get()))) != TS_STATUS_GRANTED)
        throwOpenSslError("timestamp not granted");
    // The token belongs to resp and must not be freed here. Only the token is encoded, without the
    // status wrapper around it.
    PKCS7* token = TS_RESP_get_token(resp.get());
    return derOf(token, i2d_PKCS7, "timestamp token encoding");
}

QByteArray signDetachedDigest(const Credential& signer, const Credential& ca, const QByteArray& sha256,
                              const std::function<QByteArray(const QByteArray&)>& stamp) {
    // The digest goes into the message-digest attribute as it is, so a wrong length would
    // otherwise end up inside a signed structure.
    if (sha256.size() != 32)
        throw std::runtime_error("a SHA-256 digest has 32 bytes");
    Owned<STACK_OF(X509), freeCerts> chain(sk_X509_new_null());
    if (!chain || !X509_up_ref(ca.cert.get()) || !sk_X509_push(chain.get(), ca.cert.get()))
        throwOpenSslError("certificate chain");
    // PARTIAL: nothing is signed yet, the content never comes; the digest is set by hand below.
    Owned<CMS_ContentInfo, CMS_ContentInfo_free> cms(
        CMS_sign(nullptr, nullptr, chain.get(), nullptr, CMS_DETACHED | CMS_PARTIAL | CMS_BINARY));
    if (!cms)
        throwOpenSslError("CMS SignedData");
    // CADES: the ESS signing-certificate-v2 attribute that CAdES and PAdES ask for.
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), signer.cert.get(), signer.key.get(), EVP_sha256(),
                                         CMS_PARTIAL | CMS_BINARY | CMS_CADES | CMS_NOSMIMECAP);
    if (!si)
        throwOpenSslError("CMS signer");
    // OpenSSL normally adds these two attributes when it finalizes over the content, a step that
    // never happens here. Both must be present before CMS_SignerInfo_sign, since the signature is
    // computed over the encoded signed attributes.
    if (!CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) ||
        !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, sha256.constData(),
                                     static_cast<int>(sha256.size())) ||
        !CMS_SignerInfo_sign(si))
        throwOpenSslError("CMS signature");
    // An empty function counts as false, which gives a signature without a timestamp.
    if (stamp) {
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
        QByteArray digest(32, Qt::Uninitialized);
        if (!EVP_Digest(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)),
                        reinterpret_cast<unsigned char*>(digest.data()), nullptr, EVP_sha256(), nullptr))
            throwOpenSslError("signature digest");
        const QByteArray token = stamp(digest);
        // The token is already a DER SEQUENCE, so it is passed as that type and stored as it is.
        // Unsigned attributes lie outside the signature, so it stays valid.
        if (!CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.constData(),
                                           static_cast<int>(token.size())))
            throwOpenSslError("signature timestamp attribute");
    }
    return derOf(cms.get(), i2d_CMS_ContentInfo, "CMS encoding");
}

QByteArray signXmlEnveloped(const Credential& signer, const Credential& ca, const QByteArray& xml,
                            const std::function<QByteArray(const QByteArray&)>& stamp) {
    initXmlsec();
    // No network and no entity expansion: the document is outside input.
    Owned<xmlDoc, xmlFreeDoc> doc(
        xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "document.xml", nullptr, XML_PARSE_NONET));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw std::runtime_error("the content is not an XML document");
    // Fresh ids, so that a document signed again holds no id twice.
    const std::string suffix = randomSuffix();
    const std::string signatureId = "xades-sig-" + suffix;
    const std::string propertiesId = "xades-sp-" + suffix;
    // The method is RSA-SHA256, so the signer's key has to be an RSA key.
    xmlNodePtr sig = xmlSecTmplSignatureCreateNsPref(doc.get(), xmlSecTransformExclC14NId, xmlSecTransformRsaSha256Id,
                                                     BAD_CAST signatureId.c_str(), BAD_CAST "ds");
    if (!sig || !xmlAddChild(xmlDocGetRootElement(doc.get()), sig))
        throw std::runtime_error("XML signature template");
    // The empty URI means the whole document. The enveloped transform removes this Signature from
    // it, as the digest would otherwise have to cover itself, and it must come before C14N, which
    // turns the nodes into bytes.
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr, BAD_CAST "", nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformExclC14NId))
        throw std::runtime_error("XML signature reference");
    const std::string propertiesUri = "#" + propertiesId;
    // The first reference drops the Signature element and the properties inside it, so they need a
    // reference of their own to be signed.
    xmlNodePtr propertiesRef = xmlSecTmplSignatureAddReference(
        sig, xmlSecTransformSha256Id, nullptr, BAD_CAST propertiesUri.c_str(), BAD_CAST kXadesSignedPropertiesType);
    if (!propertiesRef || !xmlSecTmplReferenceAddTransform(propertiesRef, xmlSecTransformExclC14NId))
        throw std::runtime_error("XML signed properties reference");
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    // Adds only an empty placeholder; signing fills it with the certificates loaded onto the key
    // below.
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
        throw std::runtime_error("XML signature key info");
    // Must precede signing, because the second reference is resolved and digested at that point.
    xmlNodePtr qualifying = addQualifyingProperties(doc.get(), sig, signatureId, propertiesId, signer);

    const QByteArray keyPem = signer.keyPem();
    xmlSecKeyPtr key = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(keyPem.constData()),
                                                    static_cast<xmlSecSize>(keyPem.size()), xmlSecKeyDataFormatPem,
                                                    nullptr, nullptr, nullptr);
    if (!key)
        throw std::runtime_error("XML signing key");
    // The signer's certificate is loaded first, then the CA. Until the context takes the key over,
    // each error path has to destroy it by hand.
    for (const QByteArray& pem : {signer.certPem(), ca.certPem()}) {
        if (xmlSecCryptoAppKeyCertLoadMemory(key, reinterpret_cast<const xmlSecByte*>(pem.constData()),
                                             static_cast<xmlSecSize>(pem.size()), xmlSecKeyDataFormatPem) < 0) {
            xmlSecKeyDestroy(key);
            throw std::runtime_error("XML signing certificate");
        }
    }
    Owned<xmlSecDSigCtx, xmlSecDSigCtxDestroy> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) {
        xmlSecKeyDestroy(key);
        throw std::runtime_error("XML signature context");
    }
    ctx->signKey = key;  // owned by the context from here
    // Fills the digests, the signature value and the certificates into the template in place, so
    // sig and qualifying still point into the same tree.
    if (xmlSecDSigCtxSign(ctx.get(), sig) < 0)
        throw std::runtime_error("XML signing failed");
    if (stamp)
        addSignatureTimestamp(doc.get(), sig, qualifying, suffix, stamp);
    xmlChar* out = nullptr;
    int size = 0;
    // The dump adds no indentation; extra white space would change the digested content. Canonical
    // XML is UTF-8 in any case, so writing the document in that encoding does not disturb the
    // digests.
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    if (!out)
        throw std::runtime_error("XML output");
    QByteArray signedXml(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return signedXml;
}

}  // namespace simcrypto
