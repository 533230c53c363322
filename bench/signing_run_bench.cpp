// A whole signing run over 1, 20, 50 or 100 PDFs of 10 MB with one visible field each (reading the
// files, session, PAdES step, temporaries, reload, saving into a folder), against the floor of
// one read into the program's kind of buffer, SHA-256 and one write of the same files. One
// document is saved as a replacement, which makes sure its bytes are on the disk: its floor syncs
// its write too. Wall time and the peak resident memory of each. The service is an in-process OpenSSL signer, so only
// the program's own work is measured; the run's deliberate 200 ms wait before each document is skipped and reported
// apart. Run: build/bench/signing_run_bench (the argument is the number of documents)
#include "fake_file_dialogs.h"
#include "floors.h"
#include "peak_memory.h"
#include "run_bench_support.h"

#include <QEventLoop>

#include <openssl/evp.h>

#include <random>

namespace {

constexpr int kMostDocuments = 100;
constexpr std::size_t kDocumentBytes = 10u * 1024 * 1024;

// The first `count` of the 50 source files, made once.
QStringList sources(int count = kMostDocuments) {
    static const QStringList paths = [] {
        const QString docs = benchFolder(QStringLiteral("docs"));
        QDir().mkpath(docs);
        QStringList list;
        std::mt19937 random(11);
        for (int i = 0; i < kMostDocuments; ++i) {
            const QString path = QDir(docs).filePath(QStringLiteral("document-%1.pdf").arg(i + 1));
            writeBulkyPdf(path.toStdString(), kDocumentBytes, 1, random);
            list << path;
        }
        return list;
    }();
    return paths.mid(0, count);
}

void clearRun() {
    QDir(outFolder()).removeRecursively();
    QDir().mkpath(outFolder());
    FieldsService::instance().reset();
    DocumentsStack::instance().reset();
}

// The documents read as an upload reads them, their digests carried along, each with its field.
void addDocuments(int count, FakeFileDialogs& dialogs, const std::shared_ptr<SignaturePreference>& preference) {
    DocumentsStack& stack = DocumentsStack::instance();
    FieldsService& fields = FieldsService::instance();
    for (const QString& path : sources(count)) {
        auto read = readHashed(path);
        ChosenFile file{path, FileExtention::name(path), std::nullopt};
        if (read) {
            file.bytes = std::move(read->bytes);
            file.digest = std::move(read->digest);
        }
        const auto doc = stack.addFile(file);
        stack.selectByKey(doc->key);
        const auto field = fields.addSignPadesHandle();
        field->fieldSettings.preference = preference;
        field->position.setLTWH(60, 50, 150, 45);
        fields.addPdfPageHandle(PdfPageHandle::generic(doc->index, doc->fileName, 1));
    }
    // One document is saved under a name, several into a folder.
    dialogs.choose(count == 1 ? QDir(outFolder()).filePath(QStringLiteral("document-1-signed.pdf")) : outFolder());
    MultidocService::instance().submissionParams.otp = QStringLiteral("123456");
}

// The run in an event loop that waits for its events, as the program's does: a loop that spins
// would take a core from the workers on a busy machine.
void runToEnd(QCoro::Task<> task) {
    bool finished = false;
    QEventLoop loop;
    auto wrapper = [](QCoro::Task<> t, bool& f, QEventLoop& l) -> QCoro::Task<> {
        co_await std::move(t);
        f = true;
        l.quit();
    };
    auto running = wrapper(std::move(task), finished, loop);
    if (!finished)
        loop.exec();
}

// Every document read, hashed and written once, all held until the end as a run holds them.
void BM_WholeFileFloor(benchmark::State& state) {
    const int count = int(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearRun();
        resetPeak();
        state.ResumeTiming();
        std::vector<QByteArray> held;
        for (const QString& path : sources(count)) {
            held.push_back(wholeFileRead(path.toStdString()));
            const QByteArray& bytes = held.back();
            floors::writeOut(QDir(outFolder()).filePath(FileExtention::name(path)).toStdString(),
                             reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()),
                             count == 1);
        }
        state.PauseTiming();
        peak = std::max(peak, peakMiB());
        held.clear();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["total_MiB"] = double(count) * double(kDocumentBytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * count * std::int64_t(kDocumentBytes));
}

void BM_SigningRun(benchmark::State& state) {
    FakeFileDialogs dialogs;
    ImmediateScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    const auto preference = textPreference();
    MultidocService& service = MultidocService::instance();
    useInProcessService(service);

    const int count = int(state.range(0));
    double peak = 0;
    bool completed = true;
    for (auto _ : state) {
        state.PauseTiming();
        clearRun();
        resetPeak();
        state.ResumeTiming();
        addDocuments(count, dialogs, preference);
        runToEnd(service.processing());
        state.PauseTiming();
        peak = std::max(peak, peakMiB());
        completed = completed && service.signProgress.status == SignProgressStatusType::completed &&
                    QDir(outFolder()).entryList(QDir::Files).size() == count;
        state.ResumeTiming();
    }
    Scheduler::setInstance(nullptr);
    if (!completed)
        state.SkipWithError("the run did not save every document");
    state.counters["peak_MiB"] = peak;
    state.counters["total_MiB"] = double(count) * double(kDocumentBytes) / (1024.0 * 1024.0);
    state.counters["fixed_waits_s"] = count * 0.2;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * count * std::int64_t(kDocumentBytes));
}

}  // namespace

// Each repetition is one run; the ratios are of the medians.
static void runsOf(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
}
BENCHMARK(BM_WholeFileFloor)->Apply(runsOf);
BENCHMARK(BM_SigningRun)->Apply(runsOf);

int main(int argc, char** argv) {
    std::vector<RatioReporter::Pair> pairs;
    pairs.push_back({"run of 1 / floor, both syncing the save", "BM_SigningRun/1", "BM_WholeFileFloor/1"});
    for (const char* n : {"20", "50", "100"})
        pairs.push_back({std::string("run of ") + n + " / whole-file floor", std::string("BM_SigningRun/") + n,
                         std::string("BM_WholeFileFloor/") + n});
    return runBenchmarks(
        argc, argv, [] { sources(); }, pairs);
}
