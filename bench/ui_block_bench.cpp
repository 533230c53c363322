// How long the user-interface thread is blocked during a signing run over one 50 MB PDF with two
// visible fields, an attached timestamp and a nested CAdES envelope, beside the run's total time;
// and during the export of four daily logs of 20 MB into the encrypted archive.
// A 1 ms timer on the UI thread records the longest gap between its ticks (goal: under 50 ms), and
// the most CPU time the thread used within one gap (longest_ui_cpu_ms: on a loaded machine a gap
// can also be time spent waiting for a core).
// The service is an in-process OpenSSL signer; the run's deliberate waits are skipped.
// Run: build/bench/ui_block_bench; with QUILLORA_BLOCK_TRACE=N set, the stacks of each block of
// N ms or more are printed.
#include "core/log_export.h"
#include "signatures/service/cades_service.h"

#include "block_watch.h"
#include "fake_file_dialogs.h"
#include "run_bench_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <random>

namespace {

constexpr std::size_t kDocumentBytes = 50u * 1024 * 1024;

// The 50 MB source, made once: two pages, bulk in an unused stream.
QString source() {
    static const QString path = [] {
        const QString docs = benchFolder(QStringLiteral("docs"));
        QDir().mkpath(docs);
        const QString file = QDir(docs).filePath(QStringLiteral("large.pdf"));
        std::mt19937 random(7);
        writeBulkyPdf(file.toStdString(), kDocumentBytes, 2, random);
        return file;
    }();
    return path;
}

void prepareRun(FakeFileDialogs& dialogs, const std::shared_ptr<SignaturePreference>& preference) {
    QDir(outFolder()).removeRecursively();
    QDir().mkpath(outFolder());
    MultidocService::instance().reset();
    DocumentsStack& stack = DocumentsStack::instance();
    FieldsService& fields = FieldsService::instance();
    const auto doc = stack.addNativeFile(source(), readAll(source()));
    stack.selectByKey(doc->key);
    for (int i = 0; i < 2; ++i) {
        const auto field = fields.addSignPadesHandle();
        field->fieldSettings.preference = preference;
        field->position.setLTWH(60 + 100 * i, 50, 150, 45);
        fields.addPdfPageHandle(PdfPageHandle::generic(doc->index, doc->fileName, field->position._page));
    }
    fields.addSignTimestampHandle();
    fields.addSignCadesHandle();
    dialogs.choose(outFolder());
    MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
}

// The longest time the event loop went without a turn, and the most CPU time the thread spent in
// one such gap (what it did itself, without the time it waited for a core on a busy machine).
struct Blocks {
    qint64 longest = 0;
    qint64 longestCpu = 0;
};

// Runs the task to its end, measuring the gaps between turns of the event loop.
Blocks runMeasuringBlocks(QCoro::Task<> task) {
    std::optional<BlockWatch> watch;
    if (qEnvironmentVariableIsSet("QUILLORA_BLOCK_TRACE"))
        watch.emplace(std::min(40, qEnvironmentVariableIntValue("QUILLORA_BLOCK_TRACE")));
    Blocks blocks;
    QElapsedTimer since;
    long cpuSince = threadCpuMs();
    const auto turn = [&] {
        blocks.longest = std::max(blocks.longest, since.restart());
        const long cpu = threadCpuMs();
        blocks.longestCpu = std::max(blocks.longestCpu, qint64(cpu - cpuSince));
        cpuSince = cpu;
        if (watch)
            watch->tick();
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, turn);
    bool finished = false;
    auto wrapper = [](QCoro::Task<> t, bool& f) -> QCoro::Task<> {
        co_await std::move(t);
        f = true;
    };
    since.start();
    ticker.start();
    auto running = wrapper(std::move(task), finished);
    turn();  // the part of the run before its first wait
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    turn();
    if (watch)
        watch->print(qEnvironmentVariableIntValue("QUILLORA_BLOCK_TRACE"));
    return blocks;
}

void BM_UiThreadBlockDuringRun(benchmark::State& state) {
    FakeFileDialogs dialogs;
    ImmediateScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    const auto preference = textPreference();
    MultidocService& service = MultidocService::instance();
    useInProcessService(service);
    service.signing.signCAdES = [](SigningBackend::Document doc, std::optional<QList<QByteArray>> content,
                                   bool parallel, bool timestamp, bool ltv) -> QCoro::Task<QList<QByteArray>> {
        CAdESField field;
        field.content = std::move(content);
        field.timestamp = timestamp;
        field.ltv = ltv;
        field.signatureType = parallel ? CAdESSignatureType::parallel : CAdESSignatureType::matrioska;
        CAdESService cades(signDigestInProcess);
        QList<QByteArray> envelope = co_await cades.signCAdES(doc, field);
        co_return envelope;
    };
    // Any complete DER element is a token to the envelope builder.
    service.signing.requestTimestampToken = [](SigningBackend::Document) -> QCoro::Task<QByteArray> {
        co_return toBytes(cmsSigner().signDigest(std::vector<std::uint8_t>(32, 1)));
    };
    Signer::instance().perm.tsaMax = QStringLiteral("-1");

    Blocks longest;
    bool completed = true;
    for (auto _ : state) {
        state.PauseTiming();
        prepareRun(dialogs, preference);
        state.ResumeTiming();
        const Blocks run = runMeasuringBlocks(service.processing());
        longest.longest = std::max(longest.longest, run.longest);
        longest.longestCpu = std::max(longest.longestCpu, run.longestCpu);
        state.PauseTiming();
        completed = completed && service.signProgress.status == SignProgressStatusType::completed &&
                    QDir(outFolder()).entryList(QDir::Files).size() == 2;
        state.ResumeTiming();
    }
    Scheduler::setInstance(nullptr);
    if (!completed)
        state.SkipWithError("the run did not save the envelope and the timestamped file");
    state.counters["longest_ui_block_ms"] = double(longest.longest);
    state.counters["longest_ui_cpu_ms"] = double(longest.longestCpu);
}

// Four daily logs of 20 MB, made once: log lines with varying numbers, as deflate meets them.
QString logFolder() {
    static const QString path = [] {
        const QString logs = benchFolder(QStringLiteral("logs"));
        QDir().mkpath(logs);
        std::mt19937 random(11);
        for (int day = 1; day <= 4; ++day) {
            QFile f(QDir(logs).filePath(QStringLiteral("log_2026-01-0%1.txt").arg(day)));
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write the bench logs");
            QByteArray block;
            while (f.size() < 20 * 1024 * 1024) {
                block.clear();
                for (int i = 0; i < 1000; ++i)
                    block += QByteArrayLiteral("2026-01-0") + QByteArray::number(day) + ' ' +
                             QByteArray::number(random() % 86'400'000) + " FINE MultidocService ON.PROGRESS: |" +
                             QByteArray::number(random(), 16) + "|RES.OK\n";
                f.write(block);
            }
        }
        return logs;
    }();
    return path;
}

void BM_UiThreadBlockDuringLogExport(benchmark::State& state) {
    const QString tmp = benchFolder(QStringLiteral("tmp"));
    const QString saved = QDir(outFolder()).filePath(QStringLiteral("logs.zip.p7e"));
    QDir().mkpath(tmp);
    QDir().mkpath(outFolder());
    LogExport::Settings settings{logFolder(),
                                 tmp,
                                 QStringLiteral("Quillora"),
                                 QStringLiteral("title"),
                                 QByteArray(32, 'k'),
                                 QByteArray(16, 'n'),
                                 QDateTime::currentDateTime()};
    Blocks longest;
    bool completed = true;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(saved);
        state.ResumeTiming();
        auto exportLogs = [](LogExport::Settings s, QString to) -> QCoro::Task<> {
            // Named, not a temporary in the co_await: g++ 12 destroys such a temporary twice.
            LogExport::SaveDialog dialog = [to](QString, QString) -> QCoro::Task<QString> { co_return to; };
            co_await LogExport::run(std::move(s), std::move(dialog));
        };
        const Blocks run = runMeasuringBlocks(exportLogs(settings, saved));
        longest.longest = std::max(longest.longest, run.longest);
        longest.longestCpu = std::max(longest.longestCpu, run.longestCpu);
        state.PauseTiming();
        completed = completed && QFileInfo(saved).size() > 1024 * 1024;
        state.ResumeTiming();
    }
    if (!completed)
        state.SkipWithError("the export wrote no archive");
    state.counters["longest_ui_block_ms"] = double(longest.longest);
    state.counters["longest_ui_cpu_ms"] = double(longest.longestCpu);
}

// The floor: the same loop with nothing to do for about as long as a run, so that a gap the busy
// machine makes can be told from one the run makes.
void BM_UiThreadBlockIdle(benchmark::State& state) {
    Blocks longest;
    for (auto _ : state) {
        const Blocks idle = runMeasuringBlocks(QCoro::sleepFor(std::chrono::milliseconds(1500)));
        longest.longest = std::max(longest.longest, idle.longest);
        longest.longestCpu = std::max(longest.longestCpu, idle.longestCpu);
    }
    state.counters["longest_ui_block_ms"] = double(longest.longest);
    state.counters["longest_ui_cpu_ms"] = double(longest.longestCpu);
}

}  // namespace

BENCHMARK(BM_UiThreadBlockDuringRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UiThreadBlockDuringLogExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UiThreadBlockIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, [] {
        source();
        logFolder();
    });
}
