// What a user waits for when a document opens in the page view: the file read, the document
// loaded and the first page drawn at 150 dpi, side by side with QtPdf alone doing the same (read,
// load from a buffer, the size of every page as any layout of the pages needs, render the first
// page). Four documents: 200 and 2,000 small pages, 50 MB with 3 pages, and one page with five
// signatures whose pictures the page view draws and QtPdf alone does not. Five sets of each, in
// random order, so that both sides meet the same load. Run: build/bench/page_view_bench.

#include "platform/pdfview/pdf_page_renderer.h"

#include "bulky_pdf.h"
#include "ratio_reporter.h"
#include "signed_samples.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <random>
#include <stdexcept>
#include <string>

namespace {

QTemporaryDir* g_dir = nullptr;

QString path(const char* name) { return g_dir->filePath(QString::fromLatin1(name)); }

QByteArray readFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    return f.readAll();
}

// Letter size at 150 dpi.
const QSize kFirstPageSize(1275, 1650);

void pageView(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        PdfPageRenderer renderer;
        bool done = false;
        QImage image;
        QObject::connect(&renderer, &PdfPageRenderer::opened, &renderer, [&](const std::vector<PdfViewPage>&) {
            renderer.setQueue({{0, kFirstPageSize, {}, true}});
        });
        QObject::connect(&renderer, &PdfPageRenderer::failed, &renderer, [&](const QString&) { done = true; });
        QObject::connect(&renderer, &PdfPageRenderer::rendered, &renderer,
                         [&](const PdfRenderRequest&, const QImage& rendered) {
                             image = rendered;
                             done = true;
                         });
        renderer.open(readFile(path(name)));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (image.isNull())
            state.SkipWithError("the first page was not drawn");
    }
}

void qtPdfAlone(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(readFile(path(name)));
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        double total = 0;  // read, so that the sizes are not optimised away
        for (int i = 0; i < document.pageCount(); ++i)
            total += document.pagePointSize(i).width();
        benchmark::DoNotOptimize(total);
        if (document.pageCount() < 1 || document.render(0, kFirstPageSize, options).isNull())
            state.SkipWithError("QtPdf did not draw the first page");
    }
}

void BM_Pages200_PageView(benchmark::State& state) { pageView(state, "pages200.pdf"); }
void BM_Pages200_QtPdf(benchmark::State& state) { qtPdfAlone(state, "pages200.pdf"); }
void BM_Pages2000_PageView(benchmark::State& state) { pageView(state, "pages2000.pdf"); }
void BM_Pages2000_QtPdf(benchmark::State& state) { qtPdfAlone(state, "pages2000.pdf"); }
void BM_Bulky50MB_PageView(benchmark::State& state) { pageView(state, "bulky50.pdf"); }
void BM_Bulky50MB_QtPdf(benchmark::State& state) { qtPdfAlone(state, "bulky50.pdf"); }
void BM_FiveSigned_PageView(benchmark::State& state) { pageView(state, "signed5.pdf"); }
void BM_FiveSigned_QtPdf(benchmark::State& state) { qtPdfAlone(state, "signed5.pdf"); }

void sets(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
}
BENCHMARK(BM_Pages200_PageView)->Apply(sets);
BENCHMARK(BM_Pages200_QtPdf)->Apply(sets);
BENCHMARK(BM_Pages2000_PageView)->Apply(sets);
BENCHMARK(BM_Pages2000_QtPdf)->Apply(sets);
BENCHMARK(BM_Bulky50MB_PageView)->Apply(sets);
BENCHMARK(BM_Bulky50MB_QtPdf)->Apply(sets);
BENCHMARK(BM_FiveSigned_PageView)->Apply(sets);
BENCHMARK(BM_FiveSigned_QtPdf)->Apply(sets);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    std::mt19937 random(7);
    writeBulkyPdf(path("pages200.pdf").toStdString(), 4096, 200, random);
    writeBulkyPdf(path("pages2000.pdf").toStdString(), 4096, 2000, random);
    writeBulkyPdf(path("bulky50.pdf").toStdString(), 50u * 1024 * 1024, 3, random);
    {
        std::vector<ShownField> fields;
        for (int i = 0; i < 5; ++i)
            fields.push_back({1, 60, 80 + 130.0 * i, 150, 45});
        QFile signed5(path("signed5.pdf"));
        if (!signed5.open(QIODevice::WriteOnly) || signed5.write(visiblySignedPdf({SamplePage{}}, fields)) < 0)
            return 1;
    }
    auto args = RatioReporter::interleaved(argc, argv);
    argc = int(args.size()) - 1;
    benchmark::Initialize(&argc, args.data());
    RatioReporter reporter({{"200 pages: page view / QtPdf", "BM_Pages200_PageView", "BM_Pages200_QtPdf"},
                            {"2,000 pages: page view / QtPdf", "BM_Pages2000_PageView", "BM_Pages2000_QtPdf"},
                            {"50 MB: page view / QtPdf", "BM_Bulky50MB_PageView", "BM_Bulky50MB_QtPdf"},
                            {"5 signed widgets: page view / QtPdf", "BM_FiveSigned_PageView", "BM_FiveSigned_QtPdf"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
