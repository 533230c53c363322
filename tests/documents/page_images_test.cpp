#include "documents/page_images.h"

#include "clean_state.h"
#include "pdf_checks.h"
#include "pdf_samples.h"
#include "run_loop.h"
#include "signed_samples.h"
#include "test_output.h"
#include "test_pictures.h"

#include "core/models/multidoc_document.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<MultidocDocument> pdfDocument(const std::vector<SamplePage>& pages) {
    const auto bytes = makeSamplePdf(pages);
    auto doc = std::make_shared<MultidocDocument>();
    doc->setFilePath(QStringLiteral("/docs/a.pdf"));
    doc->content = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return doc;
}

using PageImagesTest = CleanStateTest;

}  // namespace

TEST_F(PageImagesTest, FitsTheBoxUpTo300DpiAndKeepsThePicture) {
    // A 144 x 72 point page is 600 x 300 pixels at 300 dpi.
    const auto doc = pdfDocument({SamplePage{144, 72, 0, {}}, SamplePage{72, 144, 0, {}}});
    struct Case {
        int page;
        QSize box;
        QSize expected;
    };
    for (const Case& c :
         {Case{1, {100, 100}, {100, 50}}, Case{2, {100, 100}, {50, 100}}, Case{1, {5000, 5000}, {600, 300}}}) {
        const QImage image = runTask(PageImages::instance().pageImage(doc, c.page, c.box));
        EXPECT_EQ(image.size(), c.expected) << c.page << " in " << c.box.width();
    }
    const QImage first = runTask(PageImages::instance().pageImage(doc, 1, {100, 100}));
    EXPECT_EQ(runTask(PageImages::instance().pageImage(doc, 1, {100, 100})).cacheKey(), first.cacheKey());

    // New bytes to show come with a new view name: drawn anew.
    doc->viewName = MultidocDocument::newViewName(doc->fileName);
    EXPECT_NE(runTask(PageImages::instance().pageImage(doc, 1, {100, 100})).cacheKey(), first.cacheKey());
}

TEST_F(PageImagesTest, NothingToDrawGivesANullImage) {
    const auto doc = pdfDocument({SamplePage{}});
    auto empty = std::make_shared<MultidocDocument>();
    auto broken = std::make_shared<MultidocDocument>();
    broken->content = QByteArray("not a pdf");
    EXPECT_TRUE(runTask(PageImages::instance().pageImage(doc, 2, {100, 100})).isNull());
    EXPECT_TRUE(runTask(PageImages::instance().pageImage(doc, 0, {100, 100})).isNull());
    EXPECT_TRUE(runTask(PageImages::instance().pageImage(doc, 1, {0, 100})).isNull());
    EXPECT_TRUE(runTask(PageImages::instance().pageImage(empty, 1, {100, 100})).isNull());
    EXPECT_TRUE(runTask(PageImages::instance().pageImage(broken, 1, {100, 100})).isNull());
}

// A page's picture shows the signatures on it as poppler draws them, on a turned page too.
TEST_F(PageImagesTest, ShowsTheSignaturesOnThePage) {
    const std::vector<SamplePage> pages{{612, 792, 0, {}}, {612, 792, 270, {}}};
    const std::vector<ShownField> fields{{1, 60, 80, 150, 45}, {2, 300, 400, 150, 45}};
    auto doc = std::make_shared<MultidocDocument>();
    doc->setFilePath(QStringLiteral("/docs/signed.pdf"));
    // The pictures at the resolution drawn, so that neither renderer has to scale them.
    doc->content = visiblySignedPdf(pages, fields, 0.5);
    const QString path = keepTestOutput(QStringLiteral("page-images-signed.pdf"), *doc->content);
    for (const ShownField& f : fields) {
        SCOPED_TRACE(f.page);
        // Fitted into 396 x 396: 0.5 pixels a point, either way up.
        const QImage picture = runTask(PageImages::instance().pageImage(doc, f.page, {396, 396}));
        const QString name = QStringLiteral("page-images-signed-p%1").arg(f.page);
        picture.save(testOutputPath(name + QStringLiteral(".png")));
        const QImage poppler = popplerPage(path, f.page, 36, testOutputPath(name + QStringLiteral("-pdftoppm")));
        ASSERT_EQ(picture.size(), poppler.size());
        const QRect field = QRectF(f.x / 2, f.y / 2, f.width / 2, f.height / 2).toAlignedRect();
        const PictureDifference d = alignedDifference(picture, field, poppler, field);
        // A box left blank differs by about 30 on average: the pale yellow ground alone.
        EXPECT_LT(d.mean, 12);
        EXPECT_LT(d.offShare, 0.1);
    }
}
