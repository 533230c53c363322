#pragma once

#include "pdf_samples.h"
#include "save_fixture.h"
#include "test_cms_signer.h"
#include "virtual_time.h"

#include "core/coded_exception.h"
#include "core/models/signature_preference.h"
#include "core/models/signer.h"
#include "documents/multidoc_service.h"

#include <functional>
#include <optional>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Runs a task to its end, moving virtual time on at every idle turn of the event loop; onTick runs
// after every move (a viewer that renders what is shown, for example).
inline void drive(QCoro::Task<> task, VirtualTime& time, const std::function<void()>& onTick = {},
                  int limitMs = 120000) {
    runTask(std::move(task), limitMs, [&] {
        if (time.idleTurn() && onTick)
            onTick();
    });
}

inline QByteArray toQBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

inline const TestCmsSigner& runSigner() {
    static const TestCmsSigner signer("Mario Rossi");
    return signer;
}

// The signature engine as the run sees it, answering from the test: every call is recorded, and
// a call can be made to fail.
class FakeEngine {
public:
    struct Call {
        QString what;  // "open", "close", "pades", "cades", "xades", "timestamp"
        QString document;
        QString detail;
    };

    SigningBackend backend() {
        SigningBackend b;
        b.openSignatureSession = [this]() -> QCoro::Task<> {
            calls.push_back({QStringLiteral("open"), {}, Signer::instance().auth.signaturePassword});
            if (Signer::instance().auth.signaturePassword.size() < 6)
                throw AuthenticationException(QStringLiteral("019"), QStringLiteral("OTP"));
            if (openFailure)
                std::rethrow_exception(openFailure);
            Signer::instance().session.setSessionId(sessionId);
            co_return;
        };
        b.closeSignatureSession = [this]() -> QCoro::Task<> {
            calls.push_back({QStringLiteral("close"), {}, Signer::instance().session.sessionId});
            if (onClose)
                onClose();
            co_return;
        };
        b.signCades = [this](SignerAuth, QString digest, bool timestamp, bool, bool pades) -> QCoro::Task<QByteArray> {
            calls.push_back({QStringLiteral("pades"), {}, timestamp ? QStringLiteral("tsp") : QString()});
            fail(QStringLiteral("pades"));
            if (!pades)
                throw std::runtime_error("PAdES flag not set");
            const QByteArray raw = QByteArray::fromBase64(digest.toLatin1());
            co_return toQBytes(runSigner().signDigest(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(raw.size()))));
        };
        // As the services do: the given bytes (a result of the run) are signed, else the content.
        b.signCAdES = [this](SigningBackend::Document doc, std::optional<QList<QByteArray>> content, bool parallel,
                             bool timestamp, bool) -> QCoro::Task<QList<QByteArray>> {
            const QByteArray input =
                content ? MultidocDocument::joinPieces(*content) : doc->content.value_or(QByteArray());
            calls.push_back({QStringLiteral("cades"), doc->fileName, QString::fromLatin1(input.left(8))});
            fail(QStringLiteral("cades"));
            doc->setSignedName(parallel && doc->isP7m ? doc->getSignedP7mParallel() : doc->getSignedP7mMatrioska());
            co_return QList<QByteArray>{"P7M[" + (timestamp ? QByteArray("T") : QByteArray()) + input + "]"};
        };
        b.signXAdES = [this](SigningBackend::Document doc, std::optional<QByteArray> content,
                             bool) -> QCoro::Task<QByteArray> {
            const QByteArray input = content ? *content : doc->content.value_or(QByteArray());
            calls.push_back({QStringLiteral("xades"), doc->fileName, {}});
            fail(QStringLiteral("xades"));
            doc->setSignedName(doc->getSignedXmlName());
            co_return input + "<Signature/>";
        };
        b.requestTimestampToken = [this](SigningBackend::Document doc) -> QCoro::Task<QByteArray> {
            calls.push_back({QStringLiteral("timestamp"), doc->fileName, {}});
            fail(QStringLiteral("timestamp"));
            co_return QByteArray::fromHex("3003020105");  // one DER element
        };
        b.buildDetached = [](QString name, QByteArray content, QByteArray token) {
            return "ZIP[" + name.toUtf8() + "|" + content + "|" + token.toHex() + "]";
        };
        return b;
    }

    int count(const QString& what) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }

    // The call number n (1-based) of that kind throws.
    void failAt(const QString& what, int n, std::exception_ptr error) { failures[what] = {n, std::move(error)}; }

    std::vector<Call> calls;
    QString sessionId = QStringLiteral("SESSION-1");
    std::exception_ptr openFailure;
    std::function<void()> onClose;
    // Runs at every signing call, with its kind, while the call is under way.
    std::function<void(const QString&)> onCall;
    std::map<QString, std::pair<int, std::exception_ptr>> failures;

private:
    void fail(const QString& what) {
        if (onCall)
            onCall(what);
        const auto it = failures.find(what);
        if (it != failures.end() && count(what) == it->second.first) {
            const auto error = it->second.second;
            failures.erase(it);
            std::rethrow_exception(error);
        }
    }
};

// The tags of the progress steps, in the order they were advanced.
inline QStringList progressTags(const LogCapture& logs) {
    QStringList tags;
    const QString prefix = QStringLiteral("ON.PROCESSING.PERCENT ");
    for (const LogRecord& r : logs.records) {
        if (r.message.startsWith(prefix))
            tags << r.message.mid(prefix.size()).section(QLatin1Char('|'), 0, 0);
    }
    return tags;
}

// The numbered lines of the run, "01" to "19".
inline QStringList runSteps(const LogCapture& logs) {
    QStringList steps;
    for (const LogRecord& r : logs.records) {
        if (r.loggerName == "MultidocService" && r.message.startsWith("SRV.MULTIDOC.PROCESSING: ") &&
            r.message.size() == 27)
            steps << r.message.right(2);
    }
    return steps;
}

// The run's trace line.
inline const LogRecord* runTrace(const LogCapture& logs) {
    for (const LogRecord& r : logs.records) {
        if (r.message.startsWith("SRV.MULTIDOC.PROCESSING: |"))
            return &r;
    }
    return nullptr;
}

// Real documents in a temporary HOME, with fields to sign and one shared appearance.
class SigningDocumentsTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        MultidocService& service = MultidocService::instance();
        service.submissionParams = SubmissionParams();
        service.running = false;
        preference->layout = SignatureLayout::TEXT;
        preference->name = QStringLiteral("Mario");
        preference->surname = QStringLiteral("Rossi");
        preference->signerName = QStringLiteral("Mario Rossi");
        preference->text = QStringLiteral("%n %s %r");
    }

    // A PDF of pages in docs/, opened as a document.
    DocumentsStack::Document openPdf(const QString& name, int pages = 1) {
        writeFile(QDir(docs).filePath(name), toQBytes(makeSamplePdf(pages)));
        return open(docs, name);
    }

    // A field of type on doc, with the shared appearance; PAdES fields get their page handle.
    FieldsService::Handle addField(const DocumentsStack::Document& doc, MySignType type, double left = 50,
                                   double top = 60) {
        FieldsService& fields = FieldsService::instance();
        DocumentsStack::instance().selectByKey(doc->key);
        FieldsService::Handle handle;
        switch (type) {
            case MySignType::pades:
                handle = fields.addSignPadesHandle();
                break;
            case MySignType::cades:
                handle = fields.addSignCadesHandle();
                break;
            case MySignType::xades:
                handle = fields.addSignXadesHandle();
                break;
            default:
                handle = fields.addSignTimestampHandle();
                break;
        }
        if (!handle)
            throw std::runtime_error("no field added");
        handle->fieldSettings.preference = preference;
        if (type == MySignType::pades) {
            handle->position.setLTWH(top, left, 150, 45);
            fields.addPdfPageHandle(PdfPageHandle::generic(doc->index, doc->fileName, handle->position._page));
        }
        return handle;
    }

    static SignerSession& session() { return Signer::instance().session; }

    std::shared_ptr<SignaturePreference> preference = std::make_shared<SignaturePreference>();
};

// The signing run with the engine faked, in virtual time.
class SigningRunTest : public SigningDocumentsTest {
protected:
    void SetUp() override {
        SigningDocumentsTest::SetUp();
        MultidocService& service = MultidocService::instance();
        savedSigning = service.signing;
        service.signing = engine.backend();
        service.submissionParams.otp = QStringLiteral("123456");
        prepareSigner();
    }
    // A signed-in user with a certificate and unlimited timestamps.
    static void prepareSigner() {
        Signer& signer = Signer::instance();
        signer.auth.userId = QStringLiteral("mrossi");
        signer.givenName = QStringLiteral("Mario");
        signer.surName = QStringLiteral("Rossi");
        signer.certificate.certificates = {SignerX509(toQBytes(runSigner().certificateDer()))};
        signer.perm.signNumber = QStringLiteral("0");
        signer.perm.tsaNumber = QStringLiteral("0");
        signer.perm.tsaMax = QStringLiteral("-1");
    }
    void TearDown() override {
        MultidocService::instance().signing = savedSigning;
        SigningDocumentsTest::TearDown();
    }

    void run() { drive(MultidocService::instance().processing(), time); }

    FakeEngine engine;
    SigningBackend savedSigning;
    VirtualTime time;
};
