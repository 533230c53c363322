// A nested CAdES signature of a 100 MB file through the whole service road (digest, request to the
// simulator on loopback, its OpenSSL signature, our envelope around the content, the file written),
// side by side with `openssl cms -sign -binary` of the same file with a local key in the same run,
// with the peak resident memory of each (ours in process, openssl's as a child process), and
// against two floors: the buffered one (one plain read of the whole file, SHA-256, one write) and
// the streaming one (read, SHA-256 and write through one 1 MiB buffer). The file is read as the
// program reads a document. Run: build/bench/cades_bench (needs the openssl command and the
// simulator of this build).

#include "core/models/document_content.h"
#include "core/models/multidoc_document.h"
#include "signatures/analysis/signature_service.h"
#include "signatures/service/cades_service.h"

#include "floors.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "run_loop.h"
#include "simulator.h"
#include "simulator_signer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

constexpr qint64 kContentSize = 100LL * 1024 * 1024;

QTemporaryDir* g_dir = nullptr;
TestSimulator* g_sim = nullptr;

QString path(const char* name) { return g_dir->filePath(QString::fromLatin1(name)); }

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

void writeAll(const QString& file, const QList<QByteArray>& pieces) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + file.toStdString());
    for (const QByteArray& piece : pieces) {
        if (f.write(piece) != piece.size())
            throw std::runtime_error("cannot write " + file.toStdString());
    }
}

void makeFixtures() {
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131) & 0xFF);
    QFile out(path("content.pdf"));
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the content");
    for (qint64 written = 0; written < kContentSize; written += block.size())
        out.write(block);
    out.close();
    const std::string d = g_dir->path().toStdString();
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + d + "/key.pem' -out '" + d +
        "/cert.pem' -subj /CN=Bench -days 30");
}

// mrossi signed in against the simulator with a session open, as a run leaves it before its steps.
void openSession(std::optional<SigningRunOtp>& otp) {
    if (!pointAtSimulator(*g_sim))
        throw std::runtime_error("the simulator's CA cannot be read");
    runTask(SignatureService::instance().prepareAuthentication());
    otp.emplace(sentOtp(*g_sim, QStringLiteral("mrossi"), Signer::instance().session.otpUuid));
    runTask(SignatureService::instance().openSignatureSession());
    if (Signer::instance().session.sessionId.isEmpty())
        throw std::runtime_error("no signature session");
}

void BM_CadesNested100MB_Quillora(benchmark::State& state) {
    resetPeak();
    for (auto _ : state) {
        auto document = std::make_shared<MultidocDocument>();
        document->setFilePath(path("content.pdf"));
        auto read = readHashed(path("content.pdf"));
        if (!read) {
            state.SkipWithError("cannot read the content");
            break;
        }
        document->content.assign(std::move(*read));
        const QList<QByteArray> envelope = runTask(CAdESService().signCAdES(document, CAdESField{}));
        // Written from its pieces, the content in place.
        writeAll(path("quillora.pdf.p7m"), envelope);
        if (envelope.size() != 3 || envelope[1].size() != kContentSize)
            state.SkipWithError("the envelope does not hold the content");
    }
    state.counters["peak_MiB"] = peakMiB();
    state.counters["file_MiB"] = double(kContentSize) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * kContentSize);
}

void BM_CadesNested100MB_OpensslCmsSign(benchmark::State& state) {
    const std::string d = g_dir->path().toStdString();
    // Its own peak, measured by time(1): a child forked from this process would count our memory.
    const std::string command = "/usr/bin/time -f %M -o '" + d +
                                "/openssl.peak' openssl cms -sign -binary -nodetach -md sha256 -in '" + d +
                                "/content.pdf' -signer '" + d + "/cert.pem' -inkey '" + d +
                                "/key.pem' -outform DER -out '" + d + "/openssl.p7m'";
    for (auto _ : state)
        run(command);
    std::ifstream peak(d + "/openssl.peak");
    double kib = 0;
    peak >> kib;
    state.counters["peak_MiB"] = kib / 1024.0;
    state.SetBytesProcessed(state.iterations() * kContentSize);
}

void BM_ReadHashWriteFloor(benchmark::State& state) {
    resetPeak();
    for (auto _ : state)
        bufferedFloor(path("content.pdf").toStdString(), path("floor.bin").toStdString());
    state.counters["peak_MiB"] = peakMiB();
    state.SetBytesProcessed(state.iterations() * kContentSize);
}

void BM_WholeFileFloor(benchmark::State& state) {
    for (auto _ : state)
        wholeFileFloor(path("content.pdf").toStdString(), path("whole.bin").toStdString());
    state.SetBytesProcessed(state.iterations() * kContentSize);
}

void BM_StreamingFloor(benchmark::State& state) {
    for (auto _ : state)
        streamingFloor(path("content.pdf").toStdString(), path("streamed.bin").toStdString());
    state.SetBytesProcessed(state.iterations() * kContentSize);
}

BENCHMARK(BM_CadesNested100MB_Quillora)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_CadesNested100MB_OpensslCmsSign)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_ReadHashWriteFloor)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_WholeFileFloor)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_StreamingFloor)->Apply(RatioReporter::fiveRunsThreeSets);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    makeFixtures();
    TestSimulator sim;
    g_sim = &sim;
    std::optional<SigningRunOtp> otp;
    openSession(otp);
    auto args = RatioReporter::interleaved(argc, argv);
    argc = int(args.size()) - 1;
    benchmark::Initialize(&argc, args.data());
    RatioReporter reporter(
        {{"nested CAdES, 100 MB: Quillora with the service round trip / openssl cms -sign",
          "BM_CadesNested100MB_Quillora", "BM_CadesNested100MB_OpensslCmsSign"},
         {"nested CAdES, 100 MB / whole-file floor", "BM_CadesNested100MB_Quillora", "BM_WholeFileFloor"},
         {"nested CAdES, 100 MB / buffered floor", "BM_CadesNested100MB_Quillora", "BM_ReadHashWriteFloor"},
         {"nested CAdES, 100 MB / streaming floor", "BM_CadesNested100MB_Quillora", "BM_StreamingFloor"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    runTask(SignatureService::instance().closeSignatureSession());
    otp.reset();
    Signer::resetInstance();
    return 0;
}
