// Signing a PDF of 50 or 100 MB with one field (read as the program reads a document, signed,
// written) against two floors: the buffered one (one plain read of the whole file, SHA-256, one
// write) and the streaming one (read, SHA-256 and write through one 1 MiB buffer), with the peak
// resident memory of each. Run: build/bench/pdf_signing_bench

#include "core/models/document_content.h"
#include "pdf/signature_writer.h"

#include "bulky_pdf.h"
#include "floors.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "test_cms_signer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// Names of this process's own, so that two runs side by side do not write over each other.
std::filesystem::path temporary(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("quillora-bench-" + std::to_string(::getpid()) + "-" + name);
}

// The input of `mb` MB, made once and removed at the end.
const std::filesystem::path& inputPath(std::int64_t mb) {
    // One entry per size, kept for the life of the process. References into a std::map stay valid
    // when later sizes are inserted, so callers may hold the returned path.
    static std::map<std::int64_t, std::filesystem::path> paths;
    // The lookup itself inserts an empty path for a new size; empty therefore means that the file
    // has not been written yet.
    auto& path = paths[mb];
    if (path.empty()) {
        path = temporary(std::to_string(mb) + "mb.pdf");
        // Seeded anew for each size, so the random sequence behind a file does not depend on which
        // sizes were made before it.
        std::mt19937 random(7);
        writeBulkyPdf(path.string(), std::size_t(mb) * 1024 * 1024, 1, random);
    }
    return path;
}

// Writes the pieces back to back in the order given, replacing what the path held; the stream is
// closed on return, within the caller's timed iteration.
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
    const auto out = temporary("floor.pdf");
    const auto& input = inputPath(state.range(0));
    // Comes after inputPath(), so that making the input cannot count towards the peak. The one
    // reset covers all iterations, so the counter is their highest point.
    resetPeak();
    for (auto _ : state)
        bufferedFloor(input.string(), out.string());
    state.counters["peak_MiB"] = peakMiB();
    state.counters["file_MiB"] = double(std::filesystem::file_size(input)) / (1024.0 * 1024.0);
    // Each iteration counts the input's size once, though the bytes are both read and written.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(input)));
    std::filesystem::remove(out);
}

void BM_WholeFileFloor(benchmark::State& state) {
    const auto out = temporary("whole.pdf");
    const auto& input = inputPath(state.range(0));
    for (auto _ : state)
        wholeFileFloor(input.string(), out.string());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(input)));
    std::filesystem::remove(out);
}

void BM_StreamingFloor(benchmark::State& state) {
    const auto out = temporary("streamed.pdf");
    const auto& input = inputPath(state.range(0));
    resetPeak();
    for (auto _ : state)
        streamingFloor(input.string(), out.string());
    state.counters["peak_MiB"] = peakMiB();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(input)));
    std::filesystem::remove(out);
}

void BM_SignOneField(benchmark::State& state) {
    // Static, so the signer is built once and not again for each size and repetition.
    static InProcessSigner signer;
    const auto out = temporary("signed.pdf");
    const auto& input = inputPath(state.range(0));
    pdf::SignatureFieldRequest request;
    request.left = 50;
    request.top = 60;
    request.width = 150;
    request.height = 45;
    // Four bytes a pixel, 300 * 90 * 4 = 108,000, each 200. The picture has the field's
    // proportions: 300 x 90 pixels on 150 x 45.
    request.image = pdf::RgbaImage::fromRgba(300, 90, std::vector<std::uint8_t>(300 * 90 * 4, 200));
    request.signerName = "Mario Rossi";
    std::size_t added = 0;
    resetPeak();
    for (auto _ : state) {
        // Read as a document is read, its digest carried along; the original is written in place,
        // the update after it as a second piece.
        auto read = readHashed(QString::fromStdString(input.string()));
        if (!read) {
            state.SkipWithError("cannot read the input");
            // SkipWithError() only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        // Only the bytes are moved out of the result; its digest is still used below. The view
        // points into this array, so the shared owner travels with it into the writer.
        auto held = std::make_shared<const QByteArray>(std::move(read->bytes));
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(held->constData()),
                                                 std::size_t(held->size()));
        pdf::SignatureWriter writer{pdf::SharedBytes(held, view).withDigest(read->digest)};
        // The order matters: prepare() yields the digest to sign, the digest is read before
        // `prepared` is moved away, and the pieces are collected only once add() has taken the
        // signature.
        auto prepared = writer.prepare(request);
        const auto cms = signer.sign(prepared.digest());
        writer.add(std::move(prepared), cms);
        // Spans own nothing, so the writer has to outlive writeAll(); both are used within the
        // same iteration.
        std::vector<std::span<const std::uint8_t>> pieces;
        for (const auto& piece : writer.bytes().pieces)
            pieces.push_back(piece.span());
        // The last piece is the update, so update_bytes reports what signing appended in the last
        // iteration.
        added = pieces.back().size();
        writeAll(out, pieces);
    }
    state.counters["peak_MiB"] = peakMiB();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(input)));
    state.counters["update_bytes"] = double(added);
    std::filesystem::remove(out);
}

}  // namespace

static void sizes(benchmark::internal::Benchmark* b) {
    // The argument becomes part of the name, as in BM_SignOneField/50, which the pairs in main()
    // rely on. The seven repetitions are the sets whose ratios are compared.
    b->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);
}
BENCHMARK(BM_ReadHashWriteFloor)->Apply(sizes);
BENCHMARK(BM_WholeFileFloor)->Apply(sizes);
BENCHMARK(BM_StreamingFloor)->Apply(sizes);
BENCHMARK(BM_SignOneField)->Apply(sizes);

int main(int argc, char** argv) {
    auto args = RatioReporter::interleaved(argc, argv);
    // The vector ends with a null pointer that is not an argument, hence the minus one. It must
    // stay alive as long as argv points into it.
    argc = int(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    std::vector<RatioReporter::Pair> pairs;
    for (const std::string mb : {"50", "100"}) {
        // Makes both inputs before any benchmark starts, whichever ones a filter selects.
        inputPath(std::stoll(mb));
        pairs.push_back(
            {"signing " + mb + " MB / whole-file floor", "BM_SignOneField/" + mb, "BM_WholeFileFloor/" + mb});
        pairs.push_back(
            {"signing " + mb + " MB / buffered floor", "BM_SignOneField/" + mb, "BM_ReadHashWriteFloor/" + mb});
        pairs.push_back(
            {"signing " + mb + " MB / streaming floor", "BM_SignOneField/" + mb, "BM_StreamingFloor/" + mb});
    }
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The paths are already in the map, so this looks them up and writes nothing new.
    for (const std::int64_t mb : {50, 100})
        std::filesystem::remove(inputPath(mb));
    return 0;
}
