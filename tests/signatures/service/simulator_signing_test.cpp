// The signing services through the real service client against the simulator, each result checked
// by a tool that shares no code with ours: openssl cms, ts and asn1parse, unzip, xmlsec1.

#include "core/models/multidoc_document.h"
#include "signatures/analysis/signature_service.h"
#include "signatures/service/cades_service.h"
#include "signatures/service/timestamp_service.h"
#include "signatures/service/xades_service.h"

#include "core/coded_exception.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/timestamped_data_builder.h"
#include "signatures/service/byte_view.h"

#include "asn1_checks.h"
#include "pdf_checks.h"
#include "run_loop.h"
#include "service_fixture.h"
#include "test_documents.h"
#include "test_output.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The bytes above 0x7F in the second line would expose any step that treats the content as text.
// The CAdES tests only wrap and compare these bytes, so a complete PDF is not needed.
QByteArray samplePdf() {
    return QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n");
}

// Signed in as mrossi, with a session opened the way a run opens it: the simulator sends an OTP,
// the user types it for this run.
class SimulatorSigning : public ServiceFixture {
protected:
    // The base class goes first: it resets the simulator and selects its signer, and a session
    // opened before that would be lost.
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        openSessionAs("mrossi", "Password1");
    }
    // Undoes SetUp in reverse. The session is closed while the credentials are still in place,
    // then the OTP is wiped, and the log listener goes last.
    void TearDown() override {
        runTask(SignatureService::instance().closeSignatureSession());
        otp.reset();
        ServiceFixture::TearDown();
    }

    // Switches to the given user and leaves a session open for them. The old session is closed
    // before the credentials change, so the close goes out as the user who opened it.
    void openSessionAs(const QString& user, const QString& password) {
        if (!Signer::instance().session.sessionId.isEmpty())
            runTask(SignatureService::instance().closeSignatureSession());
        otp.reset();
        Signer::instance().auth.userId = user;
        Signer::instance().auth.password = password;
        // Forgets any pending OTP. One sent less than ten minutes ago would otherwise be reused,
        // and the new user would have none of their own.
        Signer::instance().session.init();
        runTask(SignatureService::instance().prepareAuthentication());
        // Reads the code the simulator sent under this request's id. Constructing the
        // SigningRunOtp places it in signaturePassword, which opening the session then uses.
        otp.emplace(sentOtp(sim(), user, Signer::instance().session.otpUuid));
        ASSERT_FALSE(Signer::instance().auth.signaturePassword.isEmpty());
        runTask(SignatureService::instance().openSignatureSession());
        ASSERT_FALSE(Signer::instance().session.sessionId.isEmpty());
    }

    // openssl cms -verify of an attached envelope against the simulator's CA; the content it
    // unwraps, and the certificates of the signers it checked, in PEM.
    struct Unwrapped {
        bool verified = false;
        QByteArray content;
        QByteArray signers;
    };
    Unwrapped unwrap(const QString& path) {
        const QString out = dir.filePath("content");
        const QString signers = dir.filePath("signers.pem");
        // The output names are the same on every call. If openssl failed, files left by an earlier
        // call would be read as this call's result.
        QFile::remove(out);
        QFile::remove(signers);
        // With -binary openssl leaves line endings alone, so the unwrapped content can be compared
        // byte for byte.
        const auto r = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", path, "-CAfile",
                                           sim().caFile(), "-out", out, "-signer", signers});
        Unwrapped u;
        u.verified = r.exitCode == 0 && r.output.contains("Verification successful");
        // A failed check is reported but does not stop the helper, so the caller's comparisons
        // still run and add to the picture.
        EXPECT_TRUE(u.verified) << path.toStdString() << "\n" << r.output.toStdString();
        u.content = readAll(out);
        u.signers = readAll(signers);
        return u;
    }

    // openssl ts -verify of a TimeStampToken against the data it stamps, with the simulator's CA.
    void expectTokenVerifies(const QByteArray& token, const QByteArray& data) {
        const QString tokenPath = dir.filePath("token.der");
        const QString dataPath = dir.filePath("data");
        QFile t(tokenPath), d(dataPath);
        // Opening for writing only also truncates, so nothing remains of a longer token or file
        // from an earlier call. Empty data still creates the file that openssl needs.
        ASSERT_TRUE(t.open(QIODevice::WriteOnly) && d.open(QIODevice::WriteOnly));
        t.write(token);
        d.write(data);
        // Closing flushes both files before the other process reads them.
        t.close();
        d.close();
        const auto r = runTool(
            "openssl", {"ts", "-verify", "-token_in", "-in", tokenPath, "-data", dataPath, "-CAfile", sim().caFile()});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("Verification: OK")) << r.output.toStdString();
    }

    QTemporaryDir dir;
    // Optional, so that the moment of wiping can be chosen: reset() destroys the object, which
    // clears the OTP from the credentials.
    std::optional<SigningRunOtp> otp;
};

}  // namespace

TEST_F(SimulatorSigning, NestedEnvelopesUnwrapLevelByLevelWithTheSimulatorsCa) {
    // With a signature timestamp the service adds the token as an unsigned attribute.
    for (bool timestamp : {false, true}) {
        SCOPED_TRACE(timestamp);
        const QString tag = timestamp ? QStringLiteral("tsp-") : QString();
        const QByteArray pdf = samplePdf();
        auto doc = testDocument("a.pdf", pdf);
        CAdESService service;
        CAdESField field;
        field.timestamp = timestamp;
        const QByteArray once = MultidocDocument::joinPieces(runTask(service.signCAdES(doc, field)));
        ASSERT_EQ(doc->signedName, "a.pdf.p7m");
        const QString first = keepTestOutput("simulator-nested-" + tag + "a.pdf.p7m", once);
        EXPECT_EQ(unwrap(first).content, pdf);
        const auto print = runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", first});
        // The attribute must be there exactly when a timestamp was asked for, so an unrequested
        // one fails as well.
        EXPECT_EQ(print.output.contains("id-smime-aa-timeStampToken"), timestamp) << print.output.toStdString();

        // The finished envelope becomes the content of a second one. The name gains another .p7m
        // instead of replacing the first, so it shows how many levels there are to unwrap.
        auto again = testDocument("a.pdf.p7m", once);
        const QByteArray twice = MultidocDocument::joinPieces(runTask(service.signCAdES(again, field)));
        ASSERT_EQ(again->signedName, "a.pdf.p7m.p7m");
        const Unwrapped outer = unwrap(keepTestOutput("simulator-nested-" + tag + "a.pdf.p7m.p7m", twice));
        EXPECT_EQ(outer.content, once);  // the first envelope, unchanged
        // Unwraps what came out of the outer level, not the saved first envelope, so the whole
        // chain from the second signature back to the PDF is followed.
        EXPECT_EQ(unwrap(keepTestOutput("simulator-nested-" + tag + "level1.p7m", outer.content)).content, pdf);
    }
}

TEST_F(SimulatorSigning, ParallelEnvelopeHasTwoSignersAndOpensslChecksBoth) {
    // The second user has to be known to the simulator before a session can be opened for them
    // further down.
    addSecondSigner(sim());
    const QByteArray pdf = samplePdf();
    const QByteArray nested =
        MultidocDocument::joinPieces(runTask(CAdESService().signCAdES(testDocument("a.pdf", pdf), CAdESField{})));

    // The first signature was made as mrossi; from here on the requests belong to the second user.
    openSessionAs("abianchi", "Password6");
    auto doc = testDocument("a.pdf.p7m", nested);
    // A parallel signature adds to an existing envelope, so the document must carry it in parsed
    // form. The test document is made from plain bytes, so this is set by hand.
    doc->pkcs7 = std::make_shared<cms::Pkcs7>(cms::Pkcs7::fromDer(byteSpan(nested)));
    CAdESField field;
    field.signatureType = CAdESSignatureType::parallel;
    const QByteArray both = MultidocDocument::joinPieces(runTask(CAdESService().signCAdES(doc, field)));
    // The level of nesting is unchanged, so the name gets -signed and not a second .p7m.
    ASSERT_EQ(doc->signedName, "a-signed.pdf.p7m");
    const QString path = keepTestOutput("simulator-parallel-a-signed.pdf.p7m", both);

    const auto print = runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", path});
    // Each signer entry in the printout identifies its certificate once this way, so the count is
    // the number of signers.
    EXPECT_EQ(print.output.count("d.issuerAndSerialNumber"), 2) << print.output.toStdString();
    // Cuts out the list between the two headings. Every signer entry names sha256 as well, and
    // counting over the whole printout would include those. The list holds one entry per signer,
    // even though the algorithm is the same.
    const qsizetype from = print.output.indexOf("digestAlgorithms:");
    const QString digestAlgorithms = print.output.mid(from, print.output.indexOf("encapContentInfo:") - from);
    EXPECT_EQ(digestAlgorithms.count("algorithm: sha256"), 2) << print.output.toStdString();
    const Unwrapped u = unwrap(path);
    EXPECT_EQ(u.content, pdf);
    // openssl names every signer it checked: both users.
    QStringList names;
    for (const QSslCertificate& cert : QSslCertificate::fromData(u.signers, QSsl::Pem))
        names << cert.subjectInfo(QSslCertificate::CommonName);
    // Sorted because the order in which the certificates come out is not what is being checked.
    names.sort();
    EXPECT_EQ(names, QStringList({"Anna Bianchi", "Mario Rossi"}));

    // The new signer's signature value ends the file: spoiling it makes the check fail.
    QByteArray spoiled = both;
    // Flips one bit of the last byte. No DER length changes, so the file still parses and it is
    // the signature check that fails. The copy detaches on writing, which leaves the good envelope
    // as it was.
    spoiled[spoiled.size() - 1] = char(spoiled.back() ^ 0x01);
    // Run directly and not through unwrap(), which would report the expected failure as an error.
    const auto bad = runTool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in",
                                         keepTestOutput("simulator-parallel-spoiled.p7m", spoiled), "-CAfile",
                                         sim().caFile(), "-out", dir.filePath("spoiled-content")});
    EXPECT_NE(bad.exitCode, 0) << bad.output.toStdString();
}

TEST_F(SimulatorSigning, ParallelWithoutAnAttachedEnvelopeIsNestedOrRefused) {
    const QByteArray pdf = samplePdf();
    CAdESField field;
    field.signatureType = CAdESSignatureType::parallel;
    // No envelope: a nested signature.
    auto plain = testDocument("report.pdf", pdf);
    const QByteArray out = MultidocDocument::joinPieces(runTask(CAdESService().signCAdES(plain, field)));
    EXPECT_EQ(plain->signedName, "report.pdf.p7m");
    EXPECT_EQ(unwrap(keepTestOutput("simulator-parallel-fallback-report.pdf.p7m", out)).content, pdf);

    // The service's own answer is a detached envelope: nothing to add a signer beside.
    const auto answered = sim().requests(path("/v1/sign/signature/signCADES"));
    ASSERT_FALSE(answered.empty());
    const QByteArray detached = QByteArray::fromBase64(QByteArray::fromStdString(
        nlohmann::ordered_json::parse(answered.back()["answer"].get<std::string>())["signature"].get<std::string>()));
    auto doc = testDocument("d.pdf.p7m", detached);
    doc->pkcs7 = std::make_shared<cms::Pkcs7>(cms::Pkcs7::fromDer(byteSpan(detached)));
    // Counted before the attempt and compared afterwards: the refusal must come before a request
    // is made, so no signature is spent on it.
    const qsizetype before = answered.size();
    try {
        runTask(CAdESService().signCAdES(doc, field));
        // Reached only if no exception was thrown, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "signed beside a detached envelope";
    } catch (const QLCException& e) {
        EXPECT_EQ(e.code, "C.CADES.SIGN");
    }
    EXPECT_EQ(doc->signedName, "");
    EXPECT_EQ(qsizetype(sim().requests(path("/v1/sign/signature/signCADES")).size()), before);
}

TEST_F(SimulatorSigning, TimestampTokensVerifyAgainstTheFileInBothForms) {
    struct Case {
        QString name;
        QByteArray content;
    };
    const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\"?>\n<fattura numero=\"7\">caffè</fattura>\n");
    // The empty file covers zero length, where the stamp is over no data and the carried content
    // has no bytes.
    for (const Case& c : {Case{"invoice.xml", xml}, Case{"empty.pdf", QByteArray()}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QByteArray token = runTask(TimestampService().requestTimestampToken(testDocument(c.name, c.content)));
        expectTokenVerifies(token, c.content);

        // Attached: RFC 5544 TimeStampedData holding the file and the token.
        const QByteArray tsd = toByteArray(cms::TimestampedDataBuilder().build(byteSpan(c.content), byteSpan(token)));
        const QString tsdPath = keepTestOutput("simulator-" + c.name + ".tsd", tsd);
        const std::vector<Asn1Line> lines = asn1parse(tsdPath);
        // Guards the indexes used below, because a structure that is too short would be read past
        // its end.
        ASSERT_GT(lines.size(), 6u);
        // Depending on its table of names, openssl prints either the dotted number or a name for
        // this type, so both are accepted.
        EXPECT_TRUE(lines[1].text.contains("1.2.840.113549.1.9.16.1.31") ||
                    lines[1].text.contains("id-ct-timestampedData"))
            << lines[1].text.toStdString();
        // ContentInfo, contentType, [0], TimeStampedData, version, content, evidence [0],
        // TimeStampAndCRL, its token.
        ASSERT_GT(lines.size(), 8u);
        EXPECT_TRUE(lines[4].text.contains("INTEGER") && lines[4].text.contains(":01")) << lines[4].text.toStdString();
        EXPECT_TRUE(lines[5].text.contains("OCTET STRING")) << lines[5].text.toStdString();
        const Asn1Line& content = lines[5];
        // The length of a line counts header and content together. The XML has 59 bytes and a
        // 2-byte header, so the length is 61 and the content starts at offset + 2. For the empty
        // file both length and header are 2.
        const qsizetype header = content.length - c.content.size();
        EXPECT_EQ(tsd.mid(content.offset + header, c.content.size()), c.content);
        EXPECT_TRUE(lines[6].text.contains("cont [ 0 ]")) << lines[6].text.toStdString();
        const Asn1Line& carried = lines[8];
        EXPECT_TRUE(lines[9].text.contains("id-smime-ct-TSTInfo") || lines[9].text.contains("pkcs7-signedData"))
            << lines[9].text.toStdString();
        // Offset and length take in the whole element with its header, which is the token just as
        // the service returned it.
        const QByteArray inside = tsd.mid(carried.offset, carried.length);
        EXPECT_EQ(inside, token);
        expectTokenVerifies(inside, c.content);

        // Detached: the ZIP's ".tsr" is the token of its first entry.
        const QString zip = keepTestOutput("simulator-" + c.name + "-detached.zip",
                                           TimestampService::buildDetached(c.name, c.content, token));
        const QString unzipped = dir.filePath("unzipped");
        // Both cases unzip into the same directory, so it is emptied first and an entry missing
        // from the second archive can't be hidden by the first.
        QDir(unzipped).removeRecursively();
        // With -o unzip overwrites without asking, so it can't stop to wait for an answer.
        const auto r = runTool("unzip", {"-o", "-q", zip, "-d", unzipped});
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        const QByteArray entry = readAll(QDir(unzipped).filePath(c.name));
        EXPECT_EQ(entry, c.content);
        // The token is checked against the entry read back from the archive, so the ZIP is enough
        // on its own to verify the file.
        expectTokenVerifies(readAll(QDir(unzipped).filePath(c.name + ".tsr")), entry);
    }
}

TEST_F(SimulatorSigning, XadesIsWhatTheSimulatorSignedAndXmlsecAcceptsIt) {
    const QByteArray xml = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fattura numero=\"7\">\n  <riga>caffè</riga>\n</fattura>\n");
    for (bool timestamp : {false, true}) {
        SCOPED_TRACE(timestamp);
        // Leaves a single signXML answer to find in each round, the one belonging to this
        // document.
        sim().clearRequests();
        auto doc = testDocument("invoice.xml", xml);
        const QByteArray out = runTask(XAdESService().signXAdES(doc, XAdESField{timestamp, {}}));
        EXPECT_EQ(doc->signedName, "invoice-signed.xml");
        const auto answered = sim().requests(path("/v1/sign/signature/signXML"));
        ASSERT_EQ(answered.size(), 1u);
        const auto answer = nlohmann::ordered_json::parse(answered[0]["answer"].get<std::string>());
        // The output must be the service's decoded answer byte for byte. Reformatting the XML
        // afterwards could break its signature.
        EXPECT_EQ(out, QByteArray::fromBase64(QByteArray::fromStdString(answer["signature"].get<std::string>())));

        const QString file =
            keepTestOutput(QStringLiteral("simulator-xades-%1invoice-signed.xml").arg(timestamp ? "tsp-" : ""), out);
        // Without a DTD xmlsec1 does not know that Id is an identifier, and could not resolve the
        // signature's reference to SignedProperties. The option names the attribute and the
        // element that carries it.
        const auto r = runTool("xmlsec1", {"--verify", "--trusted-pem", sim().caFile(), "--id-attr:Id",
                                           "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", file});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("OK")) << r.output.toStdString();

        // The signature timestamp covers the canonical SignatureValue element.
        static const QRegularExpression stamp(QStringLiteral("<xades:EncapsulatedTimeStamp>([^<]*)<"));
        static const QRegularExpression value(QStringLiteral("<ds:SignatureValue>[^<]*</ds:SignatureValue>"));
        const auto stamped = stamp.match(QString::fromUtf8(out));
        // Present exactly when requested. The round without a timestamp ends just below, as it has
        // no token to verify.
        ASSERT_EQ(stamped.hasMatch(), timestamp);
        if (!timestamp)
            continue;
        // Inside the document the ds prefix is declared on an ancestor. Cut out on its own, the
        // element needs the declaration added, both to be well-formed and because exclusive
        // canonical form writes it on this element.
        const QString element =
            value.match(QString::fromUtf8(out))
                .captured(0)
                .replace("<ds:SignatureValue>", "<ds:SignatureValue xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">");
        const QString alone = keepTestOutput("simulator-xades-signature-value.xml", element.toUtf8());
        // The stamp is over the canonical bytes and not over the text as found, so xmllint
        // produces those before the token is verified.
        const auto canonical = runTool("xmllint", {"--exc-c14n", alone});
        ASSERT_EQ(canonical.exitCode, 0) << canonical.output.toStdString();
        expectTokenVerifies(QByteArray::fromBase64(stamped.captured(1).toLatin1()), canonical.output.toUtf8());
    }
}

// A nested envelope of a small PDF, its pieces joined.
QCoro::Task<QByteArray> joinedEnvelope(CAdESField field) {
    // The service is a local of the coroutine, so it lives in the frame and is still there when
    // the awaited signing resumes.
    CAdESService service;
    const auto doc = testDocument("a.pdf", samplePdf());
    const QList<QByteArray> pieces = co_await service.signCAdES(doc, field);
    co_return MultidocDocument::joinPieces(pieces);
}

TEST_F(SimulatorSigning, AnExhaustedTimestampQuotaRefusesOnlyWhatAsksForATimestamp) {
    // Four of four timestamps are used up, while the -1 for signMax leaves plain signatures free.
    // Only requests that need a stamp should therefore fail.
    const nlohmann::ordered_json permissions = {
        {"timestamp", "enabled"}, {"signNumber", "0"}, {"signMax", "-1"}, {"tsaNumber", "4"}, {"tsaMax", "4"}};
    sim().control("/users", {{"userId", "mrossi"}, {"permissions", permissions}});
    struct Case {
        const char* name;
        // A function and not a finished task, so that no signing starts before the loop reaches
        // its case and its trace is in place.
        std::function<QCoro::Task<QByteArray>()> sign;
        bool refused;
    };
    const QByteArray xml = QByteArrayLiteral("<a>b</a>");
    const Case cases[] = {
        {"CAdES", [] { return joinedEnvelope(CAdESField{}); }, false},
        {"CAdES with timestamp",
         [] {
             CAdESField field;
             field.timestamp = true;
             return joinedEnvelope(field);
         },
         true},
        {"XAdES",
         [xml] {
             return XAdESService().signXAdES(testDocument("a.xml", xml), XAdESField{false, {}});
         },
         false},
        {"XAdES with timestamp",
         [xml] {
             return XAdESService().signXAdES(testDocument("a.xml", xml), XAdESField{true, {}});
         },
         true},
        {"timestamp", [xml] { return TimestampService().requestTimestampToken(testDocument("a.xml", xml)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outcomes are checked: a signature that should have been refused fails the second
        // expectation, and an unexpected refusal fails the first one in the handler, with its code
        // and message printed.
        try {
            EXPECT_FALSE(runTask(c.sign()).isEmpty());
            EXPECT_FALSE(c.refused);
        } catch (const QLCException& e) {
            EXPECT_TRUE(c.refused) << e.code.toStdString() << " " << e.message.toStdString();
            EXPECT_EQ(e.code, "031");
        }
    }
    // The simulator is shared by the whole suite, so the limits are lifted again for the tests
    // that follow.
    sim().control("/users", {{"userId", "mrossi"}, {"permissions", {{"signMax", "-1"}, {"tsaMax", "-1"}}}});
}

TEST_F(SimulatorSigning, AResetForgetsOtpsAndSessions) {
    // Signing works before the reset, so the refusal that follows can be put down to the reset and
    // not to a session that was never good.
    runTask(CAdESService().signCAdES(testDocument("a.pdf", samplePdf()), CAdESField{}));
    sim().reset();
    EXPECT_TRUE(sim().control("/otps", nlohmann::ordered_json::object())["otps"].empty());
    try {
        runTask(CAdESService().signCAdES(testDocument("a.pdf", samplePdf()), CAdESField{}));
        ADD_FAILURE() << "signed in a session the reset closed";
    } catch (const QLCException& e) {
        // The client still holds its old session id and sends it; the simulator no longer knows it
        // and answers with the same code a bad OTP gets.
        EXPECT_EQ(e.code, "019");
    }
    // An OTP sent before a reset opens nothing after it.
    Signer::instance().session.resetSessionId();
    runTask(SignatureService::instance().prepareAuthentication());
    // Exactly one: the reset emptied the list, so this is the OTP just sent.
    EXPECT_EQ(sim().control("/otps", nlohmann::ordered_json::object())["otps"].size(), 1u);
    // Replaces the OTP of the run that SetUp began. The code is one the simulator really sent, so
    // it fails below because it was forgotten and not because it is malformed.
    otp.emplace(sentOtp(sim(), "mrossi"));
    sim().reset();
    EXPECT_THROW(runTask(SignatureService::instance().openSignatureSession()), AuthenticationException);
}
