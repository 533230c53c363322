/*
 * Builds a throwaway OpenSSL verification in which the extra CAs are the only trust anchors, and
 * runs it on the chain the peer sent. The error list is filtered first, so no certificate is
 * parsed for a handshake that failed for another reason. Certificates cross from Qt to OpenSSL as
 * DER, and a failed conversion or set-up step gives false. No state is kept between calls.
 */
#include "qlc/extra_ca_trust.h"

#include <QByteArray>
#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// Frees the certificates along with the stack, so a pushed certificate must have no other owner.
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 moves the pointer it is given, hence the separate p. The result is null when the DER
// cannot be parsed.
X509Ptr toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The errors a chain that leads to a CA outside the system's store gives, and no other.
bool onlyUnknownIssuer(const QList<QSslError>& errors) {
    for (const QSslError& e : errors) {
        switch (e.error()) {
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::CertificateUntrusted:
                break;
            // One other error is enough: a self-signed error together with an expired one gives
            // false.
            default:
                return false;
        }
    }
    return !errors.isEmpty();
}

}  // namespace

bool trustedByExtraCa(const QList<QSslCertificate>& extraCas, const QList<QSslCertificate>& chain, const QString& host,
                      const QList<QSslError>& errors) {
    if (extraCas.isEmpty() || chain.isEmpty() || host.isEmpty() || !onlyUnknownIssuer(errors))
        return false;
    // The context points into the store and the stack, so they are declared first and destroyed
    // after it.
    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    const std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    const std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!store || !untrusted || !context)
        return false;
    for (const QSslCertificate& ca : extraCas) {
        const X509Ptr x = toX509(ca);
        // The store takes its own reference, so x may be freed each round.
        if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1)
            return false;
    }
    const X509Ptr leaf = toX509(chain.first());
    if (!leaf)
        return false;
    // Certificates after the leaf only help to build the path; they are never trust anchors.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr x = toX509(chain[i]);
        if (!x || sk_X509_push(untrusted.get(), x.get()) <= 0)
            return false;
        x.release();  // the stack owns it now
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray name = host.toLatin1();
    // An address is matched against the certificate's IP entries, a name against its DNS names. If
    // setting either fails, named is not 1 and verification is not run, since it would then pass
    // without a host check.
    const int named = QHostAddress(host).isNull() ? X509_VERIFY_PARAM_set1_host(param, name.constData(), name.size())
                                                  : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    return named == 1 && X509_verify_cert(context.get()) == 1;
}
