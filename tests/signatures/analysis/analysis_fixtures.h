#pragma once

// Signed files for the analysis tests, made by independent tools: pdfsig (poppler and NSS) with an
// NSS database built by certutil and pk12util, `openssl cms -sign` and `openssl ts`, and the PDF
// layer's own writer with an OpenSSL CMS signer.

#include "core/models/multidoc_document.h"
#include "openssl_tool.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_objects.h"
#include "pdf/signature_writer.h"
#include "signatures/cms/hash_algorithm.h"

#include "pdf_samples.h"
#include "run_tool.h"
#include "test_cms_signer.h"
#include "test_output.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

inline QByteArray asQByteArray(const std::vector<std::uint8_t>& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

inline std::vector<std::uint8_t> asBytes(const QByteArray& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

// A document as the program opens it, with the given bytes.
inline std::shared_ptr<MultidocDocument> analysisDocument(const QString& name, const std::vector<std::uint8_t>& bytes) {
    auto d = std::make_shared<MultidocDocument>();
    d->setFilePath(QStringLiteral("/tmp/analysis/") + name);
    d->content = asQByteArray(bytes);
    d->size = d->content->size();
    return d;
}

inline QByteArray runProgram(const QString& program, const QStringList& args, const QString& dir) {
    ToolOptions options;
    options.workingDirectory = dir;
    options.timeoutMs = 300000;
    const ToolResult r = runTool(program, args, options);
    if (!r.started)
        throw std::runtime_error(program.toStdString() + " did not run");
    if (r.exitCode != 0)
        throw std::runtime_error(program.toStdString() + " " + args.join(' ').toStdString() +
                                 " failed: " + r.out.toStdString());
    return r.out;
}

// An NSS database holding the test PKI's "signer" key (Mario Rossi, issued by the test CA), so
// that pdfsig -add-signature signs with it.
class NssSigner {
public:
    static NssSigner& instance() {
        static NssSigner signer;
        return signer;
    }

    // Adds a signature field named `field` with pdfsig and returns the signed file.
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& pdf, const QString& field) const {
        static int counter = 0;
        const QString in = dir_.filePath(QStringLiteral("in%1.pdf").arg(++counter));
        const QString out = dir_.filePath(QStringLiteral("out%1.pdf").arg(counter));
        writeFile(in, asQByteArray(pdf));
        runProgram("pdfsig",
                   {"-nssdir", "sql:" + dir_.filePath("nss"), "-add-signature", "-nick", "signer",
                    "-new-signature-field-name", field, in, out},
                   dir_.path());
        return asBytes(readFile(out));
    }

private:
    NssSigner() {
        const OpensslTool& t = TestPki::instance().tool();
        t.run({"pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem", "-name",
               "signer", "-passout", "pass:nss", "-out", "signer.p12"});
        runProgram("mkdir", {"nss"}, dir_.path());
        runProgram("certutil", {"-N", "-d", "sql:nss", "--empty-password"}, dir_.path());
        runProgram("pk12util", {"-i", t.path("signer.p12"), "-d", "sql:nss", "-W", "nss"}, dir_.path());
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + path.toStdString());
    }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        return f.readAll();
    }

    QTemporaryDir dir_;
};

// The PDF layer's writer with a detached OpenSSL CMS over its digest.
class WriterCmsSigner : public pdf::ExternalSigner {
public:
    explicit WriterCmsSigner(const TestCmsSigner& signer) : signer_(signer) {}
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override { return signer_.signDigest(digest); }

private:
    const TestCmsSigner& signer_;
};

inline pdf::SignatureFieldRequest visibleField(const std::string& name, int page, double left, double top) {
    pdf::SignatureFieldRequest r;
    r.name = name;
    r.page = page;
    r.left = left;
    r.top = top;
    r.width = 150;
    r.height = 45;
    r.signerName = "Anna Bianchi";
    r.signingTimeMs = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
    return r;
}

inline std::vector<std::uint8_t> signWithWriter(const std::vector<std::uint8_t>& pdf,
                                                const pdf::SignatureFieldRequest& request,
                                                const TestCmsSigner& signer) {
    WriterCmsSigner external(signer);
    return pdf::SignatureWriter::sign(pdf::PdfDocument::open(pdf), request, external);
}

// The writer's signature with its "M" entry blanked out before the digest is taken: a signed
// field without a signing date whose CMS still covers every other byte, as a document timestamp.
inline std::vector<std::uint8_t> signWithoutDate(const std::vector<std::uint8_t>& pdf,
                                                 const pdf::SignatureFieldRequest& request,
                                                 pdf::ExternalSigner& signer) {
    const pdf::PreparedSignature prepared = pdf::SignatureWriter::prepare(pdf::PdfDocument::open(pdf), request);
    std::vector<std::uint8_t> bytes = prepared.bytes();
    const auto& range = prepared.byteRange();
    const std::string key = "/M (D:";
    const auto contents = bytes.begin() + range[1];
    const auto found = std::find_end(bytes.begin(), contents, key.begin(), key.end());
    const auto close = std::find(found, contents, ')');
    if (found == contents || close == contents || *contents != '<')
        throw std::runtime_error("no /M entry before the contents");
    std::fill(found, close + 1, ' ');
    cms::Digest digest(cms::HashAlgorithm::sha256);
    digest.update(std::span(bytes).subspan(static_cast<std::size_t>(range[0]), static_cast<std::size_t>(range[1])));
    digest.update(std::span(bytes).subspan(static_cast<std::size_t>(range[2]), static_cast<std::size_t>(range[3])));
    const std::vector<std::uint8_t> cms = signer.sign(digest.finish());
    const QByteArray hex = asQByteArray(cms).toHex();
    std::copy(hex.begin(), hex.end(), contents + 1);
    return bytes;
}

// A one-page PDF with two signed fields: "Unplaced", whose widget is on no page and whose value
// holds no CMS, then "Empty", whose value has neither byte range nor contents.
inline std::vector<std::uint8_t> pdfWithUnplacedAndEmptySignatures() {
    return makeSamplePdf(
        1, customised([](QPDF& q) {
            auto unplaced = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /FT /Sig /T (Unplaced) /Rect [10 10 60 40] /V << /Type /Sig /ByteRange [0 10 20 10] "
                "/Contents <3003020100> /M (D:20260101000000Z) >> >>"));
            auto empty = q.makeIndirectObject(
                QPDFObjectHandle::parse("<< /FT /Sig /T (Empty) /Rect [10 50 60 80] /V << /Type /Sig >> >>"));
            auto page = q.getAllPages().at(0);
            empty.replaceKey("/P", page);
            page.replaceKey("/Annots", QPDFObjectHandle::newArray({empty}));
            auto acro = q.makeIndirectObject(QPDFObjectHandle::parse("<< /SigFlags 3 >>"));
            acro.replaceKey("/Fields", QPDFObjectHandle::newArray({unplaced, empty}));
            q.getRoot().replaceKey("/AcroForm", acro);
        }));
}

// `openssl cms -sign` of the test PKI, the content attached.
inline std::vector<std::uint8_t> p7m(const QByteArray& content, const QStringList& signers,
                                     const QStringList& extra = {}) {
    QStringList args{"-nodetach"};
    args << extra;
    return TestPki::instance().sign(content, signers, args);
}

// RFC 3161 signature timestamps made by `openssl ts` with the test PKI's timestamp authority and
// put into a CMS signer's unsigned attributes with OpenSSL's own CMS code.
class TestTsa {
public:
    static TestTsa& instance() {
        static TestTsa tsa;
        return tsa;
    }

    // A timestamp token over `data` with the given serial number; the imprint and the token's own
    // signer use the named digests.
    std::vector<std::uint8_t> token(const std::vector<std::uint8_t>& data, long serial,
                                    const QString& imprintDigest = "sha256",
                                    const QString& signerDigest = "sha256") const {
        const OpensslTool& t = TestPki::instance().tool();
        static int counter = 0;
        const QString n = QString::number(++counter);
        t.write("ts-data" + n + ".bin", data);
        // openssl reads the serial file as hex with an even number of digits and issues the next one.
        QByteArray hex = QByteArray::number(static_cast<qlonglong>(serial - 1), 16);
        if (hex.size() % 2 != 0)
            hex.prepend('0');
        t.write("tsaserial", hex + "\n");
        t.run(
            {"ts", "-query", "-data", "ts-data" + n + ".bin", "-" + imprintDigest, "-cert", "-out", "ts" + n + ".tsq"});
        t.run({"ts", "-reply", "-config", "ts.cnf", "-queryfile", "ts" + n + ".tsq", "-signer", "tsa.pem", "-inkey",
               "tsa.key", "-" + signerDigest, "-token_out", "-out", "ts" + n + ".tok"});
        // openssl's own check of the token against the data and the test CA.
        t.run({"ts", "-verify", "-data", "ts-data" + n + ".bin", "-in", "ts" + n + ".tok", "-token_in", "-CAfile",
               "ca.pem", "-untrusted", "tsa.pem"});
        return t.read("ts" + n + ".tok");
    }

    // The signature value of the first signer of a CMS.
    static std::vector<std::uint8_t> signatureValue(const std::vector<std::uint8_t>& cmsDer) {
        Cms cms(cmsDer);
        ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(cms.firstSigner());
        return std::vector<std::uint8_t>(value->data, value->data + value->length);
    }

    // The CMS with `token` added as the first signer's signature timestamp.
    static std::vector<std::uint8_t> withToken(const std::vector<std::uint8_t>& cmsDer,
                                               const std::vector<std::uint8_t>& token) {
        Cms cms(cmsDer);
        if (!CMS_unsigned_add1_attr_by_NID(cms.firstSigner(), NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                           token.data(), static_cast<int>(token.size())))
            throw std::runtime_error("cannot add the timestamp attribute");
        return cms.der();
    }

    // The CMS with one timestamp attribute holding `tokens` as its values, in order.
    static std::vector<std::uint8_t> withTokens(const std::vector<std::uint8_t>& cmsDer,
                                                const std::vector<std::vector<std::uint8_t>>& tokens) {
        Cms cms(cmsDer);
        CMS_SignerInfo* signer = cms.firstSigner();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto& t = tokens[i];
            const bool ok =
                i == 0
                    ? CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, t.data(),
                                                    static_cast<int>(t.size())) == 1
                    : X509_ATTRIBUTE_set1_data(CMS_unsigned_get_attr(signer, CMS_unsigned_get_attr_count(signer) - 1),
                                               V_ASN1_SEQUENCE, t.data(), static_cast<int>(t.size())) == 1;
            if (!ok)
                throw std::runtime_error("cannot add the timestamp value");
        }
        // DER sorts a SET's values; a hostile file need not, so put them back in the given order.
        std::vector<std::uint8_t> der = cms.der();
        const auto find = [&](const std::vector<std::uint8_t>& t) {
            const auto at = std::search(der.begin(), der.end(), t.begin(), t.end());
            if (at == der.end())
                throw std::runtime_error("the timestamp value is not in the CMS");
            return at;
        };
        std::vector<std::uint8_t> ordered;
        for (const auto& t : tokens)
            ordered.insert(ordered.end(), t.begin(), t.end());
        auto first = find(tokens.front());
        for (const auto& t : tokens)
            first = std::min(first, find(t));
        std::copy(ordered.begin(), ordered.end(), first);
        return der;
    }

    // The token with one byte of the TSA's certificate inside it changed, at `offset` into the
    // certificate's DER.
    static std::vector<std::uint8_t> withTsaCertificateByte(std::vector<std::uint8_t> token, std::size_t offset,
                                                            std::uint8_t value) {
        const auto cert = TestPki::instance().tool().certificateDer("tsa.pem");
        const auto at = std::search(token.begin(), token.end(), cert.begin(), cert.end());
        if (at == token.end())
            throw std::runtime_error("the token does not carry the TSA certificate");
        *(at + static_cast<std::ptrdiff_t>(offset)) = value;
        return token;
    }

    // The CMS with its first signer stamped over its own signature value.
    std::vector<std::uint8_t> stamp(const std::vector<std::uint8_t>& cmsDer, long serial) const {
        return withToken(cmsDer, token(signatureValue(cmsDer), serial));
    }

private:
    TestTsa() {
        TestPki::instance().tool().write(
            "ts.cnf", QByteArray("[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\nserial = ./tsaserial\n"
                                 "crypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                 "digests = sha1, sha256\naccuracy = secs:1\nordering = yes\ntsa_name = yes\n"
                                 "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n"));
    }

    class Cms {
    public:
        explicit Cms(const std::vector<std::uint8_t>& der) {
            const unsigned char* p = der.data();
            cms_ = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
            if (!cms_)
                throw std::runtime_error("not a CMS");
        }
        ~Cms() { CMS_ContentInfo_free(cms_); }
        Cms(const Cms&) = delete;
        Cms& operator=(const Cms&) = delete;

        CMS_SignerInfo* firstSigner() const {
            STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms_);
            if (!signers || sk_CMS_SignerInfo_num(signers) < 1)
                throw std::runtime_error("no signer");
            return sk_CMS_SignerInfo_value(signers, 0);
        }
        std::vector<std::uint8_t> der() const {
            unsigned char* out = nullptr;
            const int length = i2d_CMS_ContentInfo(cms_, &out);
            if (length <= 0)
                throw std::runtime_error("cannot encode the CMS");
            std::vector<std::uint8_t> bytes(out, out + length);
            OPENSSL_free(out);
            return bytes;
        }

    private:
        CMS_ContentInfo* cms_ = nullptr;
    };
};

// The writer's signer with its CMS changed by `transform`.
class TransformingSigner : public pdf::ExternalSigner {
public:
    TransformingSigner(const TestCmsSigner& signer,
                       std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> transform)
        : signer_(signer), transform_(std::move(transform)) {}
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override {
        return transform_(signer_.signDigest(digest));
    }

private:
    const TestCmsSigner& signer_;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> transform_;
};

// The writer's signer with a signature timestamp on each CMS it makes; `copyFrom` puts in the
// token of another CMS instead of one over its own signature.
class StampingSigner : public pdf::ExternalSigner {
public:
    StampingSigner(const TestCmsSigner& signer, long serial, std::vector<std::uint8_t> copyFrom = {})
        : signer_(signer), serial_(serial), copyFrom_(std::move(copyFrom)) {}
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override {
        const auto cms = signer_.signDigest(digest);
        lastSigned = cms;
        if (copyFrom_.empty())
            return TestTsa::instance().stamp(cms, serial_);
        return TestTsa::withToken(cms, TestTsa::instance().token(TestTsa::signatureValue(copyFrom_), serial_));
    }
    std::vector<std::uint8_t> lastSigned;

private:
    const TestCmsSigner& signer_;
    long serial_;
    std::vector<std::uint8_t> copyFrom_;
};

// An incremental update written by hand after a PDF's last revision: `edit` replaces or adds
// objects, reading the file's objects through qpdf. The trailer names `root` as the catalog, the
// file's own when empty.
inline std::vector<std::uint8_t> withUpdate(const std::vector<std::uint8_t>& pdf,
                                            const std::function<void(QPDF&, pdf::IncrementalWriter&)>& edit,
                                            const std::string& root = {}) {
    const auto qpdf = pdf::detail::openQpdf(pdf, true);
    const auto last = pdf::detail::findLastXref(pdf);
    if (!last)
        throw std::runtime_error("no cross-reference section");
    int size = static_cast<int>(qpdf->getTrailer().getKey("/Size").getIntValue());
    pdf::IncrementalWriter writer(pdf.size(), pdf.back(), last->offset, last->kind, size);
    edit(*qpdf, writer);
    auto own = qpdf->getTrailer().getKey("/Root");
    std::vector<std::uint8_t> out = pdf;
    const auto update =
        writer.finish("/Root " + (root.empty() ? pdf::pdfReference(own.getObjectID(), own.getGeneration()) : root))
            .update;
    out.insert(out.end(), update.begin(), update.end());
    return out;
}

inline std::string streamBody(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A dictionary's text with one more entry.
inline std::string withEntry(std::string dictionary, const std::string& key, const std::string& value) {
    const auto end = dictionary.rfind(">>");
    if (end == std::string::npos)
        throw std::runtime_error("not a dictionary: " + dictionary);
    return dictionary.insert(end, " " + key + " " + value + " ");
}

// The page's content stream replaced by `content`.
inline std::vector<std::uint8_t> withPageContent(const std::vector<std::uint8_t>& pdf, int page,
                                                 const std::string& content) {
    return withUpdate(pdf, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle pageObject = q.getAllPages().at(static_cast<std::size_t>(page - 1));
        auto contents = pageObject.getKey("/Contents");
        w.put(contents.getObjectID(), contents.getGeneration(), streamBody("", content));
    });
}

// A cross-reference section alone after the PDF, pointing the page's content stream back at the
// body it has in `older`, an earlier revision of the same file: what the page shows changes
// without any object written after the signed revision.
inline std::vector<std::uint8_t> withPageContentPointedBack(const std::vector<std::uint8_t>& pdf,
                                                            const std::vector<std::uint8_t>& older, int page) {
    const auto before = pdf::detail::openQpdf(older, true);
    QPDFObjectHandle pageObject = before->getAllPages().at(static_cast<std::size_t>(page - 1));
    const auto contents = pageObject.getKey("/Contents");
    const QPDFXRefEntry entry = before->getXRefTable().at(contents.getObjGen());
    if (entry.getType() != 1)
        throw std::runtime_error("the content stream is not at an offset of its own");
    const auto now = pdf::detail::openQpdf(pdf, true);
    const auto last = pdf::detail::findLastXref(pdf);
    if (!last)
        throw std::runtime_error("no cross-reference section");
    auto root = now->getTrailer().getKey("/Root");
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(entry.getOffset()),
                  contents.getGeneration());
    std::vector<std::uint8_t> bytes = pdf;
    const std::size_t xref = bytes.size() + 1;
    const std::string update = "\nxref\n" + std::to_string(contents.getObjectID()) + " 1\n" + line +
                               "trailer\n<< /Size " + std::to_string(now->getTrailer().getKey("/Size").getIntValue()) +
                               " /Root " + pdf::pdfReference(root.getObjectID(), root.getGeneration()) + " /Prev " +
                               std::to_string(last->offset) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    bytes.insert(bytes.end(), update.begin(), update.end());
    return bytes;
}

// A square annotation added to the page.
inline std::vector<std::uint8_t> withAnnotation(const std::vector<std::uint8_t>& pdf, int page) {
    return withUpdate(pdf, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle pageObject = q.getAllPages().at(static_cast<std::size_t>(page - 1));
        const int annot = w.newObject();
        w.put(annot, 0, "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /C [1 0 0] >>");
        auto changed = pageObject.shallowCopy();
        std::string annots = "[";
        if (pageObject.getKey("/Annots").isArray())
            for (auto item : pageObject.getKey("/Annots").aitems())
                annots += item.unparse() + " ";
        annots += pdf::pdfReference(annot) + "]";
        changed.removeKey("/Annots");
        w.put(pageObject.getObjectID(), pageObject.getGeneration(),
              withEntry(changed.unparseResolved(), "/Annots", annots));
    });
}

// A /DSS with one certificate and a /VRI entry added to the catalog.
inline std::vector<std::uint8_t> withValidationData(const std::vector<std::uint8_t>& pdf,
                                                    const std::vector<std::uint8_t>& certificate) {
    return withUpdate(pdf, [&](QPDF& q, pdf::IncrementalWriter& w) {
        const int cert = w.newObject();
        const int dss = w.newObject();
        w.put(cert, 0, streamBody("", std::string(certificate.begin(), certificate.end())));
        const std::string certs = "[" + pdf::pdfReference(cert) + "]";
        w.put(dss, 0,
              "<< /Certs " + certs + " /VRI << /0123456789ABCDEF0123456789ABCDEF01234567 << /Cert " + certs +
                  " >> >> >>");
        auto root = q.getRoot();
        w.put(root.getObjectID(), root.getGeneration(),
              withEntry(root.unparseResolved(), "/DSS", pdf::pdfReference(dss)));
    });
}
