#pragma once

// What the signing-run benchmarks share: their temporary home, waits that end at once, the
// in-process signer and service, the loop that drives a run to its end, and their main().

#include "core/clock.h"
#include "core/models/signature_preference.h"
#include "core/models/signer.h"
#include "core/models/signer_auth.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"

#include "bulky_pdf.h"
#include "ratio_reporter.h"
#include "test_cms_signer.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The benchmark's HOME, with the sources and the output folder inside.
inline QTemporaryDir& benchHome() {
    static QTemporaryDir dir;
    return dir;
}

inline QString benchFolder(const QString& name) { return QDir(benchHome().path()).filePath(name); }
inline QString outFolder() { return benchFolder(QStringLiteral("out")); }

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Delays end at the next turn of the event loop: the run's fixed waits are not measured.
class ImmediateScheduler final : public Scheduler {
public:
    TaskId schedule(qint64, std::function<void()> fn) override {
        QTimer::singleShot(0, qApp, std::move(fn));
        return ++id_;
    }
    TaskId repeat(qint64, std::function<void()>) override { return ++id_; }
    void cancel(TaskId) override {}

private:
    TaskId id_ = 0;
};

inline const TestCmsSigner& cmsSigner() {
    static const TestCmsSigner signer("Mario Rossi");
    return signer;
}

inline QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The service's signCADES answered by the in-process signer.
inline QCoro::Task<QByteArray> signDigestInProcess(SignerAuth, QString digest, bool, bool, bool) {
    const QByteArray raw = QByteArray::fromBase64(digest.toLatin1());
    co_return toBytes(cmsSigner().signDigest(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(raw.size()))));
}

// A text appearance for the visible fields.
inline std::shared_ptr<SignaturePreference> textPreference() {
    auto preference = std::make_shared<SignaturePreference>();
    preference->layout = SignatureLayout::TEXT;
    preference->signerName = QStringLiteral("Mario Rossi");
    preference->text = QStringLiteral("%n %s");
    preference->name = QStringLiteral("Mario");
    preference->surname = QStringLiteral("Rossi");
    return preference;
}

// The session calls and signCADES of the run answered in process, and a signer with the
// in-process certificate.
inline void useInProcessService(MultidocService& service) {
    service.signing.openSignatureSession = []() -> QCoro::Task<> {
        Signer::instance().session.setSessionId(QStringLiteral("BENCH"));
        co_return;
    };
    service.signing.closeSignatureSession = []() -> QCoro::Task<> { co_return; };
    service.signing.signCades = signDigestInProcess;
    Signer& signer = Signer::instance();
    signer.givenName = QStringLiteral("Mario");
    signer.surName = QStringLiteral("Rossi");
    signer.certificate.certificates = {SignerX509(toBytes(cmsSigner().certificateDer()))};
}

// The benchmarks' main(): a temporary HOME, an offscreen application with its store, then
// makeInputs() and the benchmarks, with the ratios of the pairs.
inline int runBenchmarks(int argc, char** argv, void (*makeInputs)(), std::vector<RatioReporter::Pair> pairs = {}) {
    qputenv("HOME", benchHome().path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool ready = false;
    auto init = [](bool& done) -> QCoro::Task<> {
        co_await StoreService::instance().init();
        done = true;
    }(ready);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto args = RatioReporter::interleaved(argc, argv);
    argc = int(args.size()) - 1;
    benchmark::Initialize(&argc, args.data());
    makeInputs();
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
