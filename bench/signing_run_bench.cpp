// A whole signing run over 20 PDFs of 10 MB with one visible field each (session, PAdES step,
// temporaries, reload, saving into a folder), against the floor of reading, hashing and writing
// the same files once. Wall time and the peak resident memory of each. The service is an
// in-process OpenSSL signer, so only the program's own work is measured; the run's deliberate
// 200 ms wait before each document is skipped and reported apart.
// Run: build/bench/signing_run_bench
#include "fake_file_dialogs.h"
#include "run_bench_support.h"

#include <openssl/evp.h>

#include <fstream>
#include <random>

namespace {

constexpr int kDocuments = 20;
constexpr std::size_t kDocumentBytes = 10u * 1024 * 1024;

// The 20 source files, made once.
QStringList sources() {
    static const QStringList paths = [] {
        const QString docs = benchFolder(QStringLiteral("docs"));
        QDir().mkpath(docs);
        QStringList list;
        std::mt19937 random(11);
        for (int i = 0; i < kDocuments; ++i) {
            const QString path = QDir(docs).filePath(QStringLiteral("document-%1.pdf").arg(i + 1));
            writeBulkyPdf(path.toStdString(), kDocumentBytes, 1, random);
            list << path;
        }
        return list;
    }();
    return paths;
}

// Peak resident memory since the last reset, in MiB (Linux).
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void prepareRun(FakeFileDialogs& dialogs, const std::shared_ptr<SignaturePreference>& preference) {
    QDir(outFolder()).removeRecursively();
    QDir().mkpath(outFolder());
    DocumentsStack& stack = DocumentsStack::instance();
    FieldsService& fields = FieldsService::instance();
    fields.reset();
    stack.reset();
    for (const QString& path : sources()) {
        const auto doc = stack.addNativeFile(path, readAll(path));
        stack.selectByKey(doc->key);
        const auto field = fields.addSignPadesHandle();
        field->fieldSettings.preference = preference;
        field->position.setLTWH(60, 50, 150, 45);
        fields.addPdfPageHandle(PdfPageHandle::generic(doc->index, doc->fileName, 1));
    }
    dialogs.choose(outFolder());
    MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
}

void runToEnd(QCoro::Task<> task) {
    bool finished = false;
    auto wrapper = [](QCoro::Task<> t, bool& f) -> QCoro::Task<> {
        co_await std::move(t);
        f = true;
    };
    auto running = wrapper(std::move(task), finished);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_ReadHashWriteFloor(benchmark::State& state) {
    sources();
    QDir().mkpath(outFolder());
    resetPeak();
    for (auto _ : state) {
        for (const QString& path : sources()) {
            const QByteArray bytes = readAll(path);
            unsigned char digest[32];
            unsigned int length = 0;
            EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
            benchmark::DoNotOptimize(digest);
            QFile out(QDir(outFolder()).filePath(QStringLiteral("floor.pdf")));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(bytes);
        }
    }
    state.counters["peak_MiB"] = peakMiB();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kDocuments * std::int64_t(kDocumentBytes));
}

void BM_SigningRun(benchmark::State& state) {
    FakeFileDialogs dialogs;
    ImmediateScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    const auto preference = textPreference();
    MultidocService& service = MultidocService::instance();
    useInProcessService(service);

    double peak = 0;
    bool completed = true;
    for (auto _ : state) {
        state.PauseTiming();
        prepareRun(dialogs, preference);
        resetPeak();
        state.ResumeTiming();
        runToEnd(service.processing());
        state.PauseTiming();
        peak = std::max(peak, peakMiB());
        completed = completed && service.signProgress.status == SignProgressStatusType::completed &&
                    QDir(outFolder()).entryList(QDir::Files).size() == kDocuments;
        state.ResumeTiming();
    }
    Scheduler::setInstance(nullptr);
    if (!completed)
        state.SkipWithError("the run did not save every document");
    state.counters["peak_MiB"] = peak;
    state.counters["fixed_waits_s"] = kDocuments * 0.2;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kDocuments * std::int64_t(kDocumentBytes));
}

}  // namespace

BENCHMARK(BM_ReadHashWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SigningRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, [] { sources(); });
}
