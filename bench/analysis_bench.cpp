// Analysis of the signatures a document already carries, side by side with the independent tools
// on the same files in the same run: PDFs with 10 and 50 signatures against `pdfsig -nocert`, and
// the 50 against the 10 (an analysis linear in signatures costs about five times as much), a 100 MB
// ".p7m" against `openssl cms -verify -noverify`. The PDFs pdfsig itself signed 10, 50, 100, 200
// and 400 times are analysed as whole processes on both sides: this program with "--analyse FILE"
// runs the analysis once in a fresh process. Each side reads the file from disk and checks every
// signature's digest and RSA signature; neither asks anybody about certificate trust (our
// certificate check is answered at once). The .p7m is also set against the buffered floor (one
// plain read of the whole file, SHA-256) and the streaming one (read and SHA-256 through one 1 MiB
// buffer). Signing with pdfsig 400 times takes about a minute of each run. Run:
// build/bench/analysis_bench (needs pdfsig, openssl, certutil and pk12util).

#include "core/models/document_content.h"
#include "core/models/multidoc_document.h"
#include "pdf/pdf_document.h"
#include "pdf/signature_writer.h"
#include "signatures/analysis/documents_signatures.h"
#include "signatures/analysis/signature_service.h"

#include "floors.h"
#include "pdf_samples.h"
#include "ratio_reporter.h"
#include "test_cms_signer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace {

QTemporaryDir* g_dir = nullptr;

std::string path(const char* name) { return g_dir->filePath(QString::fromLatin1(name)).toStdString(); }

void writeFile(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + file);
}

// Quiet, every step of a chain of commands with it.
void run(const std::string& command) {
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

class Signer : public pdf::ExternalSigner {
public:
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override { return signer.signDigest(digest); }
    TestCmsSigner signer{"Bench Signer"};
};

// A PDF of `count` pages with one signature on each, every one in its own incremental update.
std::vector<std::uint8_t> signedPdf(int count) {
    Signer signer;
    std::vector<std::uint8_t> pdf = makeSamplePdf(count);
    for (int i = 0; i < count; ++i) {
        pdf::SignatureFieldRequest r;
        r.name = "Signature" + std::to_string(i + 1);
        r.page = i + 1;
        r.left = 50;
        r.top = 60;
        r.width = 150;
        r.height = 45;
        r.signerName = "Bench Signer";
        r.signingTimeMs = 1'767'225'600'000;
        pdf = pdf::SignatureWriter::sign(pdf::PdfDocument::open(pdf), r, signer);
    }
    return pdf;
}

std::string signedName(std::int64_t count) { return "signed" + std::to_string(count) + ".pdf"; }
std::string pdfsigName(std::int64_t count) { return "pdfsig" + std::to_string(count) + ".pdf"; }

// The numbers of signatures whose files pdfsig made are kept; the last is the file's whole run.
constexpr int kPdfsigKept[] = {10, 50, 100, 200, 400};

// A one-page PDF signed 400 times by `pdfsig -add-signature`, each signature its own update, with
// a key of its own in an NSS database; the files after 10, 50, 100 and 200 signatures kept beside it.
void makePdfsigFixtures() {
    const auto start = std::chrono::steady_clock::now();
    const std::string dir = g_dir->path().toStdString();
    run("cd '" + dir +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout nss.key -out nss.pem -subj /CN=Bench -days 30"
        " && openssl pkcs12 -export -inkey nss.key -in nss.pem -name signer -passout pass:nss -out nss.p12"
        " && mkdir nss && certutil -N -d sql:nss --empty-password && pk12util -i nss.p12 -d sql:nss -W nss");
    writeFile(path(pdfsigName(0).c_str()), makeSamplePdf(1));
    const auto kept = [](int count) { return std::ranges::find(kPdfsigKept, count) != std::end(kPdfsigKept); };
    for (int i = 1; i <= std::end(kPdfsigKept)[-1]; ++i)
        run("cd '" + dir + "' && pdfsig -nssdir sql:nss -add-signature -nick signer -new-signature-field-name Sig" +
            std::to_string(i) + " " + pdfsigName(i - 1) + " " + pdfsigName(i) +
            (kept(i - 1) ? "" : " && rm " + pdfsigName(i - 1)));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("pdfsig signed the PDF %d times in %.0f s\n", std::end(kPdfsigKept)[-1], took.count());
}

void makeFixtures() {
    for (const int count : {10, 50})
        writeFile(path(signedName(count).c_str()), signedPdf(count));
    makePdfsigFixtures();

    std::vector<std::uint8_t> content(100u * 1024 * 1024);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(content.data() + i, &v, 8);
    }
    writeFile(path("content.bin"), content);
    const std::string dir = g_dir->path().toStdString();
    run("cd '" + dir +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=Bench -days 30");
    run("cd '" + dir +
        "' && openssl cms -sign -binary -nodetach -md sha256 -in content.bin -signer c.pem -inkey k.pem "
        "-outform DER -out big.p7m");
}

// Opens the file as the program does and analyses it; the number of valid signatures found, and
// in `listed` how many it lists.
int analyseFile(const std::string& file, int* listed = nullptr) {
    auto document = std::make_shared<MultidocDocument>();
    document->setFilePath(QString::fromStdString(file));
    auto read = readHashed(document->fullPath);
    if (!read)
        throw std::runtime_error("cannot read " + file);
    document->content.assign(std::move(*read));
    QCoro::waitFor(SignatureService::instance().analyze(document));
    const DocumentSignatures* found = DocumentsSignatures::instance().find(document->key);
    int valid = 0;
    if (found)
        for (const auto& s : found->signatures)
            valid += s->verification.valid ? 1 : 0;
    if (listed)
        *listed = found ? static_cast<int>(found->signatures.size()) : 0;
    DocumentsSignatures::instance().removeDocumentSignatures(document->key);
    return valid;
}

int analyse(const char* name) { return analyseFile(path(name)); }

// The argument is the number of signatures.
void BM_Pdf_Quillora(benchmark::State& state) {
    const std::string name = signedName(state.range(0));
    for (auto _ : state)
        if (analyse(name.c_str()) != state.range(0))
            state.SkipWithError("not every signature verified");
}

void BM_Pdf_Pdfsig(benchmark::State& state) {
    const std::string file = path(signedName(state.range(0)).c_str());
    for (auto _ : state)
        run("pdfsig -nocert '" + file + "'");
}

// Whole processes: this program analysing the file once, and pdfsig checking it.
void BM_PdfsigFile_QuilloraProcess(benchmark::State& state) {
    const std::string file = path(pdfsigName(state.range(0)).c_str());
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (auto _ : state)
        if (std::system(("'" + self + "' --analyse '" + file + "' >/dev/null 2>&1").c_str()) != 0)
            state.SkipWithError("not every signature verified");
}

void BM_PdfsigFile_PdfsigProcess(benchmark::State& state) {
    const std::string file = path(pdfsigName(state.range(0)).c_str());
    for (auto _ : state)
        run("pdfsig -nocert '" + file + "'");
}

// Every file pdfsig made, by its number of signatures.
void pdfsigCounts(benchmark::internal::Benchmark* b) {
    for (const int count : kPdfsigKept)
        b->Arg(count);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    double kb = 0;
    while (status >> name) {
        if (name == key + ":") {
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The largest memory one analysis of the .p7m took above the resting process (the file read
// into memory included), as a multiple of the file's size.
double g_p7mPeakOverFile = 0;

void BM_P7m100MB_Quillora(benchmark::State& state) {
    const double fileBytes = static_cast<double>(QFileInfo(QString::fromStdString(path("big.p7m"))).size());
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double resting = statusBytes("VmRSS");
        if (analyse("big.p7m") != 1)
            state.SkipWithError("the envelope did not verify");
        g_p7mPeakOverFile = std::max(g_p7mPeakOverFile, (statusBytes("VmHWM") - resting) / fileBytes);
    }
    state.counters["peak/file"] = g_p7mPeakOverFile;
}

void BM_P7m100MB_OpensslCmsVerify(benchmark::State& state) {
    for (auto _ : state)
        run("openssl cms -verify -binary -noverify -inform DER -in '" + path("big.p7m") + "' -out /dev/null");
}

void BM_P7m100MB_ReadHashFloor(benchmark::State& state) {
    for (auto _ : state)
        bufferedFloor(path("big.p7m"));
}

void BM_P7m100MB_WholeFileFloor(benchmark::State& state) {
    for (auto _ : state)
        wholeFileFloor(path("big.p7m"));
}

void BM_P7m100MB_StreamingFloor(benchmark::State& state) {
    for (auto _ : state)
        streamingFloor(path("big.p7m"));
}

BENCHMARK(BM_Pdf_Quillora)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(BM_Pdf_Pdfsig)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(BM_PdfsigFile_QuilloraProcess)->Apply(pdfsigCounts)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_PdfsigFile_PdfsigProcess)->Apply(pdfsigCounts)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_P7m100MB_Quillora)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_P7m100MB_OpensslCmsVerify)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_P7m100MB_ReadHashFloor)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_P7m100MB_WholeFileFloor)->Apply(RatioReporter::fiveRunsThreeSets);
BENCHMARK(BM_P7m100MB_StreamingFloor)->Apply(RatioReporter::fiveRunsThreeSets);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The service's verdict is not what is measured: every certificate is answered at once.
    SignatureService::instance().setCertificateVerifier(
        [](QString) -> QCoro::Task<QLCVerifyCertificateResponse> { co_return QLCVerifyCertificateResponse(); });
    // One analysis in this fresh process; fails unless every signature verifies.
    if (argc == 3 && std::strcmp(argv[1], "--analyse") == 0) {
        int listed = 0;
        const int valid = analyseFile(argv[2], &listed);
        std::printf("%d of %d signatures valid\n", valid, listed);
        return valid == listed && listed > 0 ? 0 : 1;
    }
    QTemporaryDir dir;
    g_dir = &dir;
    makeFixtures();
    auto args = RatioReporter::interleaved(argc, argv);
    argc = int(args.size()) - 1;
    benchmark::Initialize(&argc, args.data());
    RatioReporter reporter(
        {{"PDF, 10 signatures: Quillora / pdfsig", "BM_Pdf_Quillora/10", "BM_Pdf_Pdfsig/10"},
         {"PDF, 50 signatures: Quillora / pdfsig", "BM_Pdf_Quillora/50", "BM_Pdf_Pdfsig/50"},
         {"PDF, Quillora: 50 signatures / 10 signatures", "BM_Pdf_Quillora/50", "BM_Pdf_Quillora/10", 5.5},
         {"PDF, pdfsig: 50 signatures / 10 signatures", "BM_Pdf_Pdfsig/50", "BM_Pdf_Pdfsig/10"},
         {"PDF signed by pdfsig, 10 signatures, whole processes: Quillora / pdfsig -nocert",
          "BM_PdfsigFile_QuilloraProcess/10", "BM_PdfsigFile_PdfsigProcess/10"},
         {"PDF signed by pdfsig, 100 signatures, whole processes: Quillora / pdfsig -nocert",
          "BM_PdfsigFile_QuilloraProcess/100", "BM_PdfsigFile_PdfsigProcess/100", 1.0},
         {"PDF signed by pdfsig, 400 signatures, whole processes: Quillora / pdfsig -nocert",
          "BM_PdfsigFile_QuilloraProcess/400", "BM_PdfsigFile_PdfsigProcess/400", 0.5},
         {"PDF signed by pdfsig, whole processes, Quillora: 50 signatures / 10 signatures",
          "BM_PdfsigFile_QuilloraProcess/50", "BM_PdfsigFile_QuilloraProcess/10", 5.5},
         {"PDF signed by pdfsig, whole processes, pdfsig: 50 signatures / 10 signatures",
          "BM_PdfsigFile_PdfsigProcess/50", "BM_PdfsigFile_PdfsigProcess/10"},
         {"PDF signed by pdfsig, whole processes, Quillora: 200 signatures / 100 signatures",
          "BM_PdfsigFile_QuilloraProcess/200", "BM_PdfsigFile_QuilloraProcess/100", 2.2},
         {"PDF signed by pdfsig, whole processes, pdfsig: 200 signatures / 100 signatures",
          "BM_PdfsigFile_PdfsigProcess/200", "BM_PdfsigFile_PdfsigProcess/100"},
         {".p7m, 100 MB: Quillora / openssl cms -verify", "BM_P7m100MB_Quillora", "BM_P7m100MB_OpensslCmsVerify"},
         {".p7m, 100 MB: Quillora / whole-file floor", "BM_P7m100MB_Quillora", "BM_P7m100MB_WholeFileFloor"},
         {".p7m, 100 MB: Quillora / buffered floor", "BM_P7m100MB_Quillora", "BM_P7m100MB_ReadHashFloor"},
         {".p7m, 100 MB: Quillora / streaming floor", "BM_P7m100MB_Quillora", "BM_P7m100MB_StreamingFloor"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_p7mPeakOverFile > 0)
        std::printf(".p7m, 100 MB: peak memory / file = %.2f\n", g_p7mPeakOverFile);
    benchmark::Shutdown();
    return 0;
}
