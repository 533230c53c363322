/*
 * The constructor builds the key and certificate once, and the const methods only read them
 * afterwards. signDigest turns a digest computed elsewhere into a DER-encoded CMS, while
 * certificateDer and certificatePem export the certificate that a verifier must be given. Failures
 * in construction or signing surface as std::runtime_error.
 */
#pragma once

// A signer for tests: a fresh RSA key with a self-signed certificate, signing a given digest as
// detached CMS (CAdES attributes) with OpenSSL's own CMS code.

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class TestCmsSigner {
public:
    explicit TestCmsSigner(const std::string& commonName = "Quillora Test Signer") {
        key_.reset(EVP_RSA_gen(2048));
        cert_.reset(X509_new());
        if (!key_ || !cert_)
            throw std::runtime_error("cannot make a test key");
        // X.509 versions count from zero, so 2 means v3.
        X509_set_version(cert_.get(), 2);
        // The increment comes first, so the first signer gets 1001; CMS names a signer by issuer
        // and serial, which tells apart signers sharing a common name.
        ASN1_INTEGER_set(X509_get_serialNumber(cert_.get()), ++serial());
        X509_gmtime_adj(X509_getm_notBefore(cert_.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600L * 24 * 365);
        X509_set_pubkey(cert_.get(), key_.get());
        X509_NAME* name = X509_get_subject_name(cert_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        // Issuer equal to subject makes it self-signed. The signature covers every field, so all
        // of them are set before X509_sign.
        X509_set_issuer_name(cert_.get(), name);
        if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) <= 0)
            throw std::runtime_error("cannot sign the test certificate");
    }

    // Detached CMS SignedData over a SHA-256 digest of content that is not at hand.
    std::vector<std::uint8_t> signDigest(std::span<const std::uint8_t> digest) const {
        // CMS_PARTIAL stops CMS_sign from finalising, which would digest content that is absent
        // here.
        const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
        std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
            CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
        if (!cms)
            throw std::runtime_error("CMS_sign failed");
        CMS_SignerInfo* si =
            CMS_add1_signer(cms.get(), cert_.get(), key_.get(), EVP_sha256(), flags | CMS_CADES | CMS_NOSMIMECAP);
        // With no finalising step, the content type and digest attributes are added by hand,
        // before CMS_SignerInfo_sign, because the signature is made over the signed attributes.
        // The digest goes in as raw bytes, not hex or Base64.
        if (!si ||
            !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) ||
            !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.data(),
                                         static_cast<int>(digest.size())) ||
            CMS_SignerInfo_sign(si) != 1)
            throw std::runtime_error("cannot sign the digest");
        // A null pointer makes OpenSSL allocate the buffer, hence the copy and OPENSSL_free.
        unsigned char* der = nullptr;
        const int length = i2d_CMS_ContentInfo(cms.get(), &der);
        if (length <= 0)
            throw std::runtime_error("cannot encode the CMS");
        std::vector<std::uint8_t> result(der, der + length);
        OPENSSL_free(der);
        return result;
    }

    std::vector<std::uint8_t> certificateDer() const {
        unsigned char* der = nullptr;
        const int length = i2d_X509(cert_.get(), &der);
        // A negative length, meaning failed encoding, gives an empty vector instead of an
        // exception.
        std::vector<std::uint8_t> result(der, der + std::max(length, 0));
        OPENSSL_free(der);
        return result;
    }

    std::string certificatePem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert_.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // The data belongs to the BIO and has no terminating zero, so it is copied by length
        // before BIO_free.
        std::string pem(data, static_cast<std::size_t>(length));
        BIO_free(bio);
        return pem;
    }

private:
    static long& serial() {
        static long value = 1000;
        return value;
    }
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
};
