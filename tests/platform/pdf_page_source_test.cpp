#include "platform/pdf_page_source.h"

#include "core/byte_view.h"

#include "pdf_checks.h"
#include "pdf_samples.h"
#include "test_output.h"
#include "test_pictures.h"

#include <QFile>
#include <QTransform>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double kPageW = 612, kPageH = 792;
// The widget on the unrotated page, PDF user space: 120 x 60 points.
constexpr double kLeft = 200, kBottom = 400, kRight = 320, kTop = 460;

enum class Look { plain, turnedByMatrix, states, stateBesideStream, none };

// Green left half, magenta right half, as the field shows upright.
const char* const kUpright = "0 0.6 0 rg 0 0 60 60 re f 0.6 0 0.6 rg 60 0 60 60 re f";

QPDFObjectHandle formXObject(QPDF& q, const std::string& bbox, const std::string& content,
                             const std::string& matrix = {}) {
    auto stream = QPDFObjectHandle::newStream(&q, content);
    stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox " + bbox +
                                               (matrix.empty() ? "" : " /Matrix " + matrix) + " >>"));
    return stream;
}

// A page with one widget drawn as `look` and a square annotation that the engine draws itself.
QByteArray widgetPdf(int rotate, int flags, Look look, int pages = 1, int widgetPage = 0) {
    std::vector<SamplePage> sample(static_cast<std::size_t>(pages), SamplePage{kPageW, kPageH, rotate, {}});
    const auto bytes = makeSamplePdf(
        sample, customised([&](QPDF& q) {
            auto widget = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [" +
                                                  std::to_string(kLeft) + " " + std::to_string(kBottom) + " " +
                                                  std::to_string(kRight) + " " + std::to_string(kTop) + "] >>");
            widget.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
            const std::string box = "[0 0 120 60]";
            if (look == Look::plain || look == Look::stateBesideStream) {
                widget.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", formXObject(q, box, kUpright)}}));
                // As poppler writes its signatures: a state named though the appearance has none.
                if (look == Look::stateBesideStream)
                    widget.replaceKey("/AS", QPDFObjectHandle::newName("/N"));
            } else if (look == Look::turnedByMatrix) {
                // Drawn in the field's own turned space; the matrix stands it upright on the page.
                widget.replaceKey("/MK", QPDFObjectHandle::parse("<< /R 90 >>"));
                const auto n = formXObject(q, "[0 0 60 120]", "0 0.6 0 rg 0 60 60 60 re f 0.6 0 0.6 rg 0 0 60 60 re f",
                                           "[0 1 -1 0 120 0]");
                widget.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", n}}));
            } else if (look == Look::states) {
                const auto off = formXObject(q, box, "1 0 0 rg 0 0 120 60 re f");
                widget.replaceKey("/AP", QPDFObjectHandle::newDictionary(
                                             {{"/N", QPDFObjectHandle::newDictionary(
                                                         {{"/Off", off}, {"/On", formXObject(q, box, kUpright)}})}}));
                widget.replaceKey("/AS", QPDFObjectHandle::newName("/On"));
            }
            auto square =
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [400 100 460 160] /F 4 /C [0 0 1] >>");
            square.replaceKey("/AP", QPDFObjectHandle::newDictionary(
                                         {{"/N", formXObject(q, "[0 0 60 60]", "0 0 1 rg 0 0 60 60 re f")}}));
            auto page = q.getAllPages().at(static_cast<std::size_t>(widgetPage));
            auto annots = QPDFObjectHandle::newArray();
            annots.appendItem(q.makeIndirectObject(widget));
            annots.appendItem(q.makeIndirectObject(square));
            page.replaceKey("/Annots", annots);
            auto field = annots.getArrayItem(0);
            field.replaceKey("/P", page);
            auto form = QPDFObjectHandle::newDictionary({{"/Fields", QPDFObjectHandle::newArray({field})}});
            q.getRoot().replaceKey("/AcroForm", form);
        }));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A rectangle of the unrotated page (PDF user space) in the pixels of the page as shown.
QRect shownRect(int rotate, double l, double b, double r, double t, double scale) {
    const QRectF upright(l, kPageH - t, r - l, t - b);
    QTransform turn;
    switch (rotate) {
        case 90:
            turn = QTransform(0, 1, -1, 0, kPageH, 0);
            break;
        case 180:
            turn = QTransform(-1, 0, 0, -1, kPageW, kPageH);
            break;
        case 270:
            turn = QTransform(0, -1, 1, 0, 0, kPageW);
            break;
        default:
            break;
    }
    const QRectF shown = turn.mapRect(upright);
    return QRectF(shown.topLeft() * scale, shown.size() * scale).toAlignedRect();
}

double shareOf(const QImage& image, const QRect& area, bool (*is)(QColor)) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += is(image.pixelColor(x, y)) ? 1 : 0;
    return double(n) / (area.width() * area.height());
}

bool isGreen(QColor c) { return c.green() > 130 && c.red() < 40 && c.blue() < 40; }
bool isMagenta(QColor c) { return c.red() > 130 && c.blue() > 130 && c.green() < 40; }
bool isBlue(QColor c) { return c.blue() > 200 && c.red() < 40 && c.green() < 40; }

}  // namespace

// Widget appearances are drawn where poppler draws them, for each way a file asks them to be
// shown or kept out of sight, on pages turned and not.
TEST(PdfPageSource, DrawsWidgetAppearancesAsPopplerDoes) {
    struct Case {
        const char* name;
        int rotate;
        int flags;
        Look look;
        bool drawn;
    };
    const Case cases[] = {
        {"plain", 0, 0, Look::plain, true},
        {"page-90", 90, 0, Look::plain, true},
        {"page-180", 180, 0, Look::plain, true},
        {"field-turned", 0, 0, Look::turnedByMatrix, true},
        {"field-turned-page-270", 270, 0, Look::turnedByMatrix, true},
        {"print", 0, 4, Look::plain, true},
        {"invisible-flag", 0, 1, Look::plain, true},
        {"state-on", 0, 0, Look::states, true},
        {"state-beside-stream", 0, 0, Look::stateBesideStream, true},
        {"hidden", 0, 2, Look::plain, false},
        {"hidden-print", 90, 6, Look::plain, false},
        {"no-view", 0, 32, Look::plain, false},
        {"no-appearance", 0, 0, Look::none, false},
    };
    const double scale = 2;  // 144 dpi
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = widgetPdf(c.rotate, c.flags, c.look);
        const QString name = QStringLiteral("page-source-%1").arg(QLatin1String(c.name));
        const QString path = keepTestOutput(name + QStringLiteral(".pdf"), bytes);

        PdfPageSource source;
        ASSERT_TRUE(source.load(bytes));
        source.prepareWidgets();
        EXPECT_EQ(source.drawsWidgets(0), c.drawn);
        const bool sideways = c.rotate % 180 != 0;
        const QSize shown(int((sideways ? kPageH : kPageW) * scale), int((sideways ? kPageW : kPageH) * scale));
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        const QImage ours = source.render(0, shown, options);
        ours.save(testOutputPath(name + QStringLiteral("-ours.png")));
        const QImage poppler = popplerPage(path, 1, 72 * scale, testOutputPath(name + QStringLiteral("-pdftoppm")));
        ASSERT_EQ(ours.size(), shown);
        ASSERT_EQ(poppler.size(), shown);

        const QRect field = shownRect(c.rotate, kLeft, kBottom, kRight, kTop, scale);
        const PictureDifference d = pictureDifference(ours, poppler, field.adjusted(-4, -4, 4, 4));
        EXPECT_LT(d.mean, 2.0);
        EXPECT_LT(d.offShare, 0.02);
        EXPECT_EQ(shareOf(ours, field, isGreen) > 0.4, c.drawn);
        EXPECT_EQ(shareOf(ours, field, isMagenta) > 0.4, c.drawn);
        // Green stays on the field's left as it stands on the unrotated page.
        if (c.drawn) {
            const int w = field.width() / 2, h = field.height() / 2;
            const QRect green = c.rotate == 90    ? QRect(field.x(), field.y(), field.width(), h)
                                : c.rotate == 180 ? QRect(field.x() + w, field.y(), w, field.height())
                                : c.rotate == 270 ? QRect(field.x(), field.y() + h, field.width(), h)
                                                  : QRect(field.x(), field.y(), w, field.height());
            EXPECT_GT(shareOf(ours, green, isGreen), 0.8);
        }
        // The square annotation is drawn by the engine on the copy as well.
        const QRect square = shownRect(c.rotate, 400, 100, 460, 160, scale);
        EXPECT_GT(shareOf(ours, square, isBlue), 0.8);
        EXPECT_LT(pictureDifference(ours, poppler, square.adjusted(-4, -4, 4, 4)).mean, 2.0);
    }
}

// Only pages with widgets to draw get the copy, and without the annotations flag nothing of the
// widget shows, as the viewer's setting says.
TEST(PdfPageSource, CopiesOnlyPagesWithWidgetsToDraw) {
    const QByteArray bytes = widgetPdf(0, 0, Look::plain, 3, 1);
    PdfPageSource all;
    ASSERT_TRUE(all.load(bytes));
    all.prepareWidgets();
    EXPECT_FALSE(all.drawsWidgets(0));
    EXPECT_TRUE(all.drawsWidgets(1));
    EXPECT_FALSE(all.drawsWidgets(2));

    PdfPageSource onePage;
    ASSERT_TRUE(onePage.load(bytes));
    onePage.prepareWidgets(0);
    EXPECT_FALSE(onePage.drawsWidgets(1));
    onePage.prepareWidgets(1);
    EXPECT_TRUE(onePage.drawsWidgets(1));

    const QRect field = shownRect(0, kLeft, kBottom, kRight, kTop, 1);
    const QSize size{int(kPageW), int(kPageH)};
    QPdfDocumentRenderOptions withAnnotations;
    withAnnotations.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    EXPECT_GT(shareOf(all.render(1, size, withAnnotations), field, isGreen), 0.4);
    EXPECT_EQ(shareOf(all.render(1, size, {}), field, isGreen), 0.0);
    EXPECT_EQ(shareOf(all.render(0, size, withAnnotations), field, isGreen), 0.0);

    // The view prepares its first page alone; another page is looked at when it is first drawn.
    PdfPageSource firstOnly;
    ASSERT_TRUE(firstOnly.load(bytes));
    firstOnly.prepareWidgets(0);
    EXPECT_FALSE(firstOnly.drawsWidgets(1));
    EXPECT_GT(shareOf(firstOnly.render(1, size, withAnnotations), field, isGreen), 0.4);
    EXPECT_TRUE(firstOnly.drawsWidgets(1));
}

// What qpdf cannot read is shown as the engine draws it, and what neither can read fails to load.
TEST(PdfPageSource, FallsBackToTheEngineAlone) {
    EXPECT_TRUE(pdf::FlattenedWidgets::of({}).pages.empty());
    QByteArray noise(4096, 'x');
    EXPECT_TRUE(pdf::FlattenedWidgets::of(byteSpan(noise)).pages.empty());
    PdfPageSource source;
    EXPECT_FALSE(source.load(noise));
    source.prepareWidgets();
    EXPECT_FALSE(source.drawsWidgets(0));
}
