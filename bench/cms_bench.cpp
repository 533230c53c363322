// Reading and verifying a 100 MB attached .p7m, side by side with `openssl cms -verify` on the
// same file, with the ratio of the two. Run: build/bench/cms_bench (needs the openssl command).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "signatures/cms/pkcs7.h"

#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

// Makes a throwaway key, certificate and signed envelope with the openssl command, then times two
// ways of checking that envelope: in process through cms::Pkcs7, and as an openssl child process.
// Both benchmarks take their input from one shared Fixture, which main builds before any run
// starts. RatioReporter pairs the two by benchmark name, so renaming either function means
// changing its string in main.
constexpr std::size_t kContentSize = 100u * 1024 * 1024;

// Output is discarded, so a failure shows only the command text.
void shell(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

cms::Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    cms::Bytes out(fs::file_size(path));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

// A signer, a 100 MB content and its attached envelope made by openssl, once.
struct Fixture {
    fs::path dir;
    fs::path p7m;
    cms::Bytes certificate;

    Fixture() {
        // The process id keeps concurrent runs out of each other's directory.
        dir = fs::temp_directory_path() / ("quillora-cms-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string d = dir.string();
        shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/key.pem -out " + d +
              "/cert.pem -subj /CN=Bench -days 30");
        shell("openssl x509 -in " + d + "/cert.pem -outform DER -out " + d + "/cert.der");
        {
            std::ofstream out(dir / "content.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 131) & 0xFF);
            // 100 blocks of 1 MiB give exactly kContentSize; a size that is not a multiple of the
            // block would be overshot.
            for (std::size_t written = 0; written < kContentSize; written += block.size())
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        p7m = dir / "content.p7m";
        shell("openssl cms -sign -binary -nodetach -md sha256 -in " + d + "/content.bin -signer " + d +
              "/cert.pem -inkey " + d + "/key.pem -outform DER -out " + p7m.string());
        certificate = readFile(dir / "cert.der");
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_QuilloraReadAndVerify(benchmark::State& state) {
    Fixture& f = fixture();
    const cms::X509 trusted = cms::X509::fromDer(f.certificate);
    for (auto _ : state) {
        // Reading is inside the timed loop because the openssl process also reads the file each
        // time.
        const cms::Pkcs7 p7 = cms::Pkcs7::fromDer(readFile(f.p7m));
        auto signers = p7.signersInfo();
        // The result lands in signers[0].verified, so signers must stay mutable; at(0) throws if
        // the envelope has no signer.
        p7.verifySignerInfo(signers.at(0), {trusted});
        // Hashing the content and comparing it with the signer's message digest ties the content
        // to the signature.
        const auto digest = p7.encapsulatedContentDigest(signers[0].digestAlgorithm());
        if (!signers[0].verified || digest != signers[0].messageDigest())
            state.SkipWithError("signature does not verify");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.p7m)));
}
BENCHMARK(BM_QuilloraReadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

void BM_OpensslCmsVerify(benchmark::State& state) {
    Fixture& f = fixture();
    // -noverify skips only the certificate chain check, which this self-signed certificate would
    // fail; signature and digest are still checked.
    const std::string command =
        "openssl cms -verify -binary -noverify -inform DER -in " + f.p7m.string() + " -out /dev/null";
    for (auto _ : state)
        shell(command);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.p7m)));
}
// Wall time is needed here, since the work happens in a child process whose CPU time is not this
// thread's.
BENCHMARK(BM_OpensslCmsVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    auto args = RatioReporter::interleaved(argc, argv);
    // The last element of args is not counted as an argument.
    argc = int(args.size()) - 1;
    benchmark::Initialize(&argc, args.data());
    fixture();
    RatioReporter reporter(
        {{".p7m, 100 MB: read and verify / openssl cms -verify", "BM_QuilloraReadAndVerify", "BM_OpensslCmsVerify"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
