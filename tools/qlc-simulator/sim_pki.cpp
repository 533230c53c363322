/*
 * Issues and stores the certificates the simulator works with, on top of a few OpenSSL helpers.
 * SimPki loads or creates the CA first, then the TLS and timestamp credentials, and a user's
 * signing credential when signer is first asked for it. All of them go through loadOrIssue, which
 * reads a PEM pair from the state folder or has issue build and sign a new certificate. That order
 * matters, because issue signs everything but the CA with ca_.
 */
#include "sim_pki.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <stdexcept>

[[noreturn]] void throwOpenSslError(const std::string& what) {
    char buf[256] = {0};
    // ERR_get_error takes the earliest entry off the thread's error queue; with an empty queue the
    // code is 0 and the text carries no cause.
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(what + ": " + buf);
}

QByteArray takeBioBytes(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed; callers must not
    // use or free the BIO afterwards.
    QByteArray out(data, static_cast<int>(len));
    BIO_free(bio);
    return out;
}

QString decimalSerial(X509* cert) {
    QString out;
    if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr)) {
        if (char* dec = BN_bn2dec(bn)) {
            // BN_bn2dec allocates the text, so it is copied and then released with OPENSSL_free.
            out = QString::fromLatin1(dec);
            OPENSSL_free(dec);
        }
        BN_free(bn);
    }
    return out;
}

QString rfc2253Name(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    return QString::fromUtf8(takeBioBytes(bio));
}

namespace {

[[noreturn]] void fail(const std::string& what) { throwOpenSslError(what); }
QByteArray bioBytes(BIO* bio) { return takeBioBytes(bio); }

// Signing keys are RSA, as the client verifies RSA signatures; the TLS key is EC, which is
// quicker to make at every start.
KeyPtr newKey(bool ec) {
    KeyPtr key(ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048));
    if (!key)
        fail("key generation");
    return key;
}

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives OpenSSL both certificates: "hash" is computed from the subject's key, and
    // "keyid" is read from the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        fail("extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Builds and signs one certificate. A null issuer makes it self-signed: the certificate is then
// its own issuer and subjectKey also signs. The public key and names must be set before the
// extensions, which are derived from them, and the signature comes last because it covers all the
// rest.
CertPtr issue(EVP_PKEY* subjectKey, const std::string& cn, const QString& kind, const QStringList& altNames,
              const Credential* issuer) {
    CertPtr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    BIGNUM* serial = BN_new();
    // At most 63 random bits keep the serial positive and within eight bytes.
    BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    // Validity starts a day in the past, so a client whose clock runs somewhat behind still
    // accepts a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    // 3650 days are 315,360,000 seconds, which still fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), (kind == "ca" ? 3650L : 730L) * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);

    X509_NAME* name = X509_get_subject_name(cert.get());
    auto add = [name](const char* field, const std::string& v) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.c_str()), -1,
                                   -1, 0);
    };
    add("C", "IT");
    add("O", "Quillora Simulator");
    add("CN", cn);
    X509* issuerCert = issuer ? issuer->cert.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));

    addExt(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    // The CA has no issuer above it, so it carries no authority key identifier.
    if (issuer)
        addExt(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (kind == "ca") {
        addExt(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        if (kind == "tls") {
            addExt(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
            addExt(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        } else if (kind == "tsa") {
            addExt(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,nonRepudiation");
            addExt(cert.get(), issuerCert, NID_ext_key_usage, "critical,timeStamping");
        } else {
            addExt(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,nonRepudiation");
        }
    }
    if (!altNames.isEmpty()) {
        QStringList parts;
        for (const QString& n : altNames)
            parts << (QHostAddress(n).isNull() ? "DNS:" : "IP:") + n;
        addExt(cert.get(), issuerCert, NID_subject_alt_name, parts.join(',').toStdString());
    }
    EVP_PKEY* signingKey = issuer ? issuer->key.get() : subjectKey;
    if (!X509_sign(cert.get(), signingKey, EVP_sha256()))
        fail("certificate signing");
    return cert;
}

void writeFile(const QString& path, const QByteArray& data, bool secret) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Access is narrowed before the content is written, so a key is not in the file while it still
    // has wider permissions.
    if (secret)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(data);
}

// A file that cannot be opened reads as empty, which loadOrIssue takes as no stored credential.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QByteArray Credential::certPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    return bioBytes(bio);
}

QByteArray Credential::keyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio);
}

QByteArray Credential::certDer() const {
    unsigned char* out = nullptr;
    // With a null output pointer i2d_X509 allocates the buffer itself, so it has to be released
    // here after the copy.
    const int len = i2d_X509(cert.get(), &out);
    QByteArray der(reinterpret_cast<const char*>(out), len);
    OPENSSL_free(out);
    return der;
}

SimPki::SimPki(const QString& stateDir, const QStringList& tlsNames) : dir_(stateDir) {
    QDir().mkpath(dir_);
    // This has to be looked up before the CA is loaded, since loadOrIssue writes both files when
    // it makes a new one.
    const bool hadCa = QFile::exists(QDir(dir_).filePath("ca.pem")) && QFile::exists(QDir(dir_).filePath("ca.key"));
    ca_ = loadOrIssue("ca", "Quillora Simulator Test CA", "ca", {}, false);
    // Certificates of an earlier CA are never mixed with a new one.
    caFresh_ = !hadCa;
    // The TLS certificate follows the names asked for at each start.
    tls_ = loadOrIssue("tls", "Quillora Simulator TLS", "tls", tlsNames, true);
    // With a new CA the stored certificate is replaced, as its signature belongs to the former
    // one.
    tsa_ = loadOrIssue("tsa", "Quillora Simulator TSA", "tsa", {}, caFresh_);
}

QString SimPki::caFile() const { return QDir(dir_).filePath("ca.pem"); }

// The credential is looked up in memory first, then in the folder. commonName counts only when a
// certificate is issued; a stored one keeps its name. The reference stays valid as later users are
// added, because a std::map does not move its elements.
const Credential& SimPki::signer(const QString& userId, const QString& commonName) {
    auto it = signers_.find(userId);
    if (it == signers_.end()) {
        QString safe = userId;
        // The id becomes part of a file name, so separators and dots are replaced: "user.1" is
        // stored under "signer-user_1".
        for (QChar& c : safe)
            if (!c.isLetterOrNumber())
                c = '_';
        it = signers_.emplace(userId, loadOrIssue("signer-" + safe, commonName.toStdString(), "signer", {}, caFresh_))
                 .first;
    }
    return it->second;
}

Credential SimPki::loadOrIssue(const QString& name, const std::string& subjectCn, const QString& kind,
                               const QStringList& altNames, bool forceNew) {
    const QString certPath = QDir(dir_).filePath(name + ".pem");
    const QString keyPath = QDir(dir_).filePath(name + ".key");
    Credential c;
    if (!forceNew) {
        const QByteArray certPem = readFile(certPath);
        const QByteArray keyPem = readFile(keyPath);
        if (!certPem.isEmpty() && !keyPem.isEmpty()) {
            // These BIOs read the byte arrays in place, so certPem and keyPem must outlive them.
            BIO* cb = BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size()));
            BIO* kb = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
            c.cert.reset(PEM_read_bio_X509(cb, nullptr, nullptr, nullptr));
            c.key.reset(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr));
            BIO_free(cb);
            BIO_free(kb);
            // Both halves must parse; otherwise a new pair is made below and overwrites the files.
            if (c.cert && c.key)
                return c;
        }
    }
    c.key = newKey(kind == "tls");
    c.cert = issue(c.key.get(), subjectCn, kind, altNames, kind == "ca" ? nullptr : &ca_);
    writeFile(keyPath, c.keyPem(), true);
    writeFile(certPath, c.certPem(), false);
    return c;
}
