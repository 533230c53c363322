// Signing a 50 MB PDF with one field (read, signed, written) against the floor of one plain read,
// SHA-256 and one write of it, with the peak resident memory of each.

#include "pdf/signature_writer.h"

#include "bulky_pdf.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "test_cms_signer.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

const std::filesystem::path& inputPath() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "quillora-bench-50mb.pdf";
        std::mt19937 random(7);
        writeBulkyPdf(p.string(), 50 * 1024 * 1024, 1, random);
        return p;
    }();
    return path;
}

// One plain read of the whole file.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void writeAll(const std::filesystem::path& path, const std::vector<std::span<const std::uint8_t>>& pieces) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& piece : pieces)
        out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
}

class InProcessSigner : public pdf::ExternalSigner {
public:
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> digest) override { return cms.signDigest(digest); }
    TestCmsSigner cms;
};

void BM_ReadHashWriteFloor(benchmark::State& state) {
    const auto out = std::filesystem::temp_directory_path() / "quillora-bench-floor.pdf";
    resetPeak();
    for (auto _ : state) {
        auto bytes = readAll(inputPath());
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
        writeAll(out, {bytes});
    }
    state.counters["peak_MiB"] = peakMiB();
    state.counters["file_MiB"] = double(std::filesystem::file_size(inputPath())) / (1024.0 * 1024.0);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(inputPath())));
}

void BM_SignOneField(benchmark::State& state) {
    static InProcessSigner signer;
    const auto out = std::filesystem::temp_directory_path() / "quillora-bench-signed.pdf";
    pdf::SignatureFieldRequest request;
    request.left = 50;
    request.top = 60;
    request.width = 150;
    request.height = 45;
    request.image = pdf::RgbaImage::fromRgba(300, 90, std::vector<std::uint8_t>(300 * 90 * 4, 200));
    request.signerName = "Mario Rossi";
    std::size_t added = 0;
    resetPeak();
    for (auto _ : state) {
        // The original is written and hashed in place, the update after it as a second piece.
        pdf::SignatureWriter writer{pdf::SharedBytes(readAll(inputPath()))};
        auto prepared = writer.prepare(request);
        const auto cms = signer.sign(prepared.digest());
        writer.add(std::move(prepared), cms);
        std::vector<std::span<const std::uint8_t>> pieces;
        for (const auto& piece : writer.bytes().pieces)
            pieces.push_back(piece.span());
        added = pieces.back().size();
        writeAll(out, pieces);
    }
    state.counters["peak_MiB"] = peakMiB();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(inputPath())));
    state.counters["update_bytes"] = double(added);
}

}  // namespace

BENCHMARK(BM_ReadHashWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);
BENCHMARK(BM_SignOneField)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);

int main(int argc, char** argv) {
    auto args = RatioReporter::interleaved(argc, argv);
    argc = int(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    inputPath();
    RatioReporter reporter({{"signing / floor", "BM_SignOneField", "BM_ReadHashWriteFloor"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
