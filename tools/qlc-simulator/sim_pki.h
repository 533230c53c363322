#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <string>

// Throws std::runtime_error with what and OpenSSL's last error.
[[noreturn]] void throwOpenSslError(const std::string& what);
// The bytes written to a memory BIO; the BIO is freed.
QByteArray takeBioBytes(BIO* bio);
// The serial number in decimal, as the client keys its certificates; "" when unreadable.
QString decimalSerial(X509* cert);
// A distinguished name in RFC 2253 form.
QString rfc2253Name(const X509_NAME* name);

// Owning handles for the OpenSSL objects the simulator keeps.
struct EvpKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyFree>;
using CertPtr = std::unique_ptr<X509, X509Free>;

// One certificate with its private key.
struct Credential {
    KeyPtr key;
    CertPtr cert;

    QByteArray certPem() const;
    QByteArray keyPem() const;
    QByteArray certDer() const;
};

// The simulator's own small PKI: a test CA, a TLS certificate, a timestamp authority and one
// signing certificate per user, all kept in the state folder. The CA is reused when the folder
// already holds one, so a client that trusts its ca.pem keeps trusting it across restarts.
class SimPki {
public:
    // Creates or loads everything in stateDir; tlsNames are the DNS names or IP addresses of the
    // TLS certificate. Throws std::runtime_error on failure.
    SimPki(const QString& stateDir, const QStringList& tlsNames);

    const Credential& ca() const { return ca_; }
    const Credential& tls() const { return tls_; }
    const Credential& tsa() const { return tsa_; }
    // The signing credential of a user, made on first use and kept in the state folder.
    const Credential& signer(const QString& userId, const QString& commonName);

    QString caFile() const;

private:
    Credential loadOrIssue(const QString& name, const std::string& subjectCn, const QString& kind,
                           const QStringList& altNames, bool forceNew);

    QString dir_;
    bool caFresh_ = false;
    Credential ca_;
    Credential tls_;
    Credential tsa_;
    std::map<QString, Credential> signers_;
};
