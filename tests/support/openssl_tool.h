/*
 * Drives the openssl command to make test keys, certificates, signatures, timestamps and
 * revocation lists. Input and output files share one temporary folder, so commands use bare file
 * names: write() puts input there, run() executes the command and read() brings back the result.
 * TestPki creates its certificates on first use, keeps them for the rest of the program, and
 * builds its signatures, tokens and lists through that same tool. The folder is removed when the
 * tool is destroyed.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_tool.h"

#include "signatures/cms/asn1_element.h"
#include "signatures/cms/cms_error.h"

// Runs the `openssl` command in a temporary folder: the independent writer and reader that the
// CMS tests check our code against.
class OpensslTool {
public:
    OpensslTool() {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Throws only when the command cannot start. A non-zero exit code is returned, which suits
    // tests that expect openssl to reject something; run() is for commands that must succeed.
    Result tryRun(const QStringList& args, const QByteArray& input = {}) const {
        const ToolResult r = runTool(QStringLiteral("openssl"), args, {dir_.path(), input, true, 300000});
        if (!r.started)
            throw std::runtime_error("openssl does not start");
        return Result{r.exitCode, r.out, r.err};
    }

    // Fails with openssl's own message when the command does not succeed.
    QByteArray run(const QStringList& args, const QByteArray& input = {}) const {
        const Result r = tryRun(args, input);
        if (r.exitCode != 0)
            throw std::runtime_error("openssl " + args.join(' ').toStdString() + " failed: " + r.err.toStdString());
        return r.out;
    }

    cms::Bytes read(const QString& name) const {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + name.toStdString());
        const QByteArray b = f.readAll();
        return cms::Bytes(b.begin(), b.end());
    }

    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        // A short write counts as a failure just like a file that does not open.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + name.toStdString());
    }

    void write(const QString& name, const cms::Bytes& bytes) const {
        write(name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }

    // DER bytes of a PEM certificate file.
    cms::Bytes certificateDer(const QString& pemName) const {
        // The suffix is added to the full name, so "signer.pem" leaves "signer.pem.der" in the
        // folder.
        run({"x509", "-in", pemName, "-outform", "DER", "-out", pemName + ".der"});
        return read(pemName + ".der");
    }

private:
    QTemporaryDir dir_;
};

inline QByteArray toQByteArray(const cms::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// An instant as openssl prints it: "Dec  5 07:02:26 2026 GMT".
inline QString opensslTime(cms::Instant t) {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    // %e pads a one-digit day with a space, hence the two spaces in "Dec  5". The fixed "GMT" is
    // right because gmtime_r breaks the time down in UTC.
    std::strftime(buf, sizeof buf, "%b %e %H:%M:%S %Y GMT", &tm);
    return QString::fromLatin1(buf);
}

// Keys and certificates made once per test program with `openssl`:
//  ca        RSA CA, SHA-256, v3
//  signer    RSA, v3 with subject key identifier, issued by ca, serial 0x1234
//  v1        RSA, version 1 certificate issued by ca, serial 0x99
//  ec        EC P-256, issued by ca
//  ca384     RSA CA signed with SHA-384; signer384 issued by it
//  long      RSA self-signed, valid until after 2050 (GeneralizedTime)
//  tsa       RSA timestamp authority issued by ca (extendedKeyUsage timeStamping)
class TestPki {
public:
    static TestPki& instance() {
        // Built on the first call, which therefore bears the cost of making the keys; later calls
        // share the same files.
        static TestPki pki;
        return pki;
    }

    const OpensslTool& tool() const { return tool_; }

    // Signs `content` with `openssl cms -sign`, DER output. Signers are base names (signer, ec, ...).
    cms::Bytes sign(const QByteArray& content, const QStringList& signers, const QStringList& extra = {}) const {
        // Numbers the files so that calls do not overwrite each other: the first uses in1.bin and
        // out1.p7m, the second in2.bin and out2.p7m.
        static int counter = 0;
        const QString in = QStringLiteral("in%1.bin").arg(++counter);
        const QString out = QStringLiteral("out%1.p7m").arg(counter);
        tool_.write(in, content);
        // -binary keeps openssl from turning line ends into CRLF before it signs. The signature is
        // detached, without the content inside, unless extra holds "-nodetach".
        QStringList args{"cms", "-sign", "-binary", "-in", in, "-outform", "DER", "-out", out};
        // Each key follows its own certificate, because openssl pairs an -inkey with the -signer
        // before it.
        for (const QString& s : signers)
            args << "-signer" << s + ".pem"
                 << "-inkey" << s + ".key";
        args << extra;
        tool_.run(args);
        return tool_.read(out);
    }

    // An RFC 3161 token (a CMS ContentInfo) from openssl's TSA for the data.
    cms::Bytes timestampToken(const QByteArray& data, const QStringList& queryOptions = {"-sha256", "-cert"}) const {
        static int counter = 0;
        const QString n = QString::number(++counter);
        tool_.write("tsdata" + n, data);
        // The default -cert asks the authority to put its certificate in the token; pass options
        // without it to get a token that lacks it.
        tool_.run(QStringList{"ts", "-query", "-data", "tsdata" + n, "-out", "q" + n + ".tsq"} + queryOptions);
        // -token_out writes the bare token instead of the whole timestamp response around it.
        tool_.run({"ts", "-reply", "-queryfile", "q" + n + ".tsq", "-config", "tsa.cnf", "-token_out", "-out",
                   "token" + n + ".der"});
        return tool_.read("token" + n + ".der");
    }

    // A CRL of the test CA.
    cms::Bytes crl() const {
        // The first command writes PEM and the second converts it to DER. Both files are
        // overwritten by each call, and openssl advances the number in crlnumber, so two calls do
        // not give the same list.
        tool_.run({"ca", "-gencrl", "-config", "ca.cnf", "-keyfile", "ca.key", "-cert", "ca.pem", "-out", "ca.crl"});
        tool_.run({"crl", "-in", "ca.crl", "-outform", "DER", "-out", "ca.crl.der"});
        return tool_.read("ca.crl.der");
    }

private:
    // The order matters: v3.cnf and a CA's key and certificate must exist before issue() uses
    // them. The later configuration files are read only when a token or a CRL is requested.
    TestPki() {
        const OpensslTool& t = tool_;
        t.write("v3.cnf", QByteArray("[v3]\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                                     "keyUsage=critical,digitalSignature,nonRepudiation\n"
                                     "[tsa]\nsubjectKeyIdentifier=hash\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n"));
        t.run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-subj",
               "/C=IT/O=Quillora Test/CN=Test CA", "-days", "3650", "-sha256"});
        issue("signer", "rsa:2048", "/C=IT/GN=Mario/SN=Rossi/serialNumber=TINIT-RSSMRA80A01H501U/CN=Mario Rossi", "ca",
              "0x1234", "-sha256", "v3");
        // The empty section name makes issue() pass no extensions, as a version 1 certificate
        // cannot carry them.
        issue("v1", "rsa:2048", "/C=IT/CN=Version One", "ca", "0x99", "-sha256", "");
        issue("ec", "ec", "/C=IT/CN=Elliptic Signer", "ca", "0x77", "-sha256", "v3");
        t.run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca384.key", "-out", "ca384.pem", "-subj",
               "/C=IT/CN=Test CA 384", "-days", "3650", "-sha384"});
        issue("signer384", "rsa:2048", "/C=IT/CN=Signer Under 384", "ca384", "0x384", "-sha384", "v3");
        // 20000 days are about 54 years, which takes the end date past 2049, the last year that
        // X.509 writes as UTCTime.
        t.run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "long.key", "-out", "long.pem", "-subj",
               "/C=IT/CN=Long Lived", "-days", "20000", "-sha256"});
        issue("tsa", "rsa:2048", "/C=IT/O=Quillora Test/CN=Test TSA", "ca", "0x75a", "-sha256", "tsa");
        // The paths are relative, so they hold only for commands run inside the tool's folder.
        t.write("tsa.cnf", QByteArray("[tsa]\ndefault_tsa = tsa1\n[tsa1]\ndir = .\nserial = ./tsaserial\n"
                                      "crypto_device = builtin\nsigner_cert = ./tsa.pem\ncerts = ./ca.pem\n"
                                      "signer_key = ./tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                      "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
                                      "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n"));
        // The serial number file of the timestamp authority, which openssl updates as it issues
        // tokens.
        t.write("tsaserial", QByteArray("7f01\n"));
        t.write("ca.cnf", QByteArray("[ca]\ndefault_ca = ca1\n[ca1]\ndatabase = ./index.txt\ncrlnumber = ./crlnumber\n"
                                     "default_md = sha256\ndefault_crl_days = 30\n"));
        // An empty database means that no certificate is listed as revoked in the CRL.
        t.write("index.txt", QByteArray());
        t.write("crlnumber", QByteArray("01\n"));
    }

    // Works in two steps: a new key with a signing request, then a certificate signed by the CA.
    // The digest is the option itself, such as "-sha256", and extSection names a section of v3.cnf
    // or is empty for none.
    void issue(const QString& name, const QString& keyType, const QString& subject, const QString& ca,
               const QString& serial, const QString& digest, const QString& extSection) {
        QStringList req{"req", "-new", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", subject};
        // For RSA the size is part of the type, as in "rsa:2048", while an EC key needs its curve
        // as a separate option.
        if (keyType == "ec")
            req << "-newkey"
                << "ec"
                << "-pkeyopt"
                << "ec_paramgen_curve:prime256v1";
        else
            req << "-newkey" << keyType;
        tool_.run(req);
        // The serial is fixed by the caller, so it is known beforehand and no serial file is
        // needed for the CA.
        QStringList x{"x509",        "-req", "-in",   name + ".csr", "-CA",  ca + ".pem", "-CAkey",     ca + ".key",
                      "-set_serial", serial, "-days", "365",         digest, "-out",      name + ".pem"};
        if (!extSection.isEmpty())
            x << "-extfile"
              << "v3.cnf"
              << "-extensions" << extSection;
        tool_.run(x);
    }

    OpensslTool tool_;
};
