#include "screenshot.h"
#include "theme/theme_roles.h"
#include "theme_fixture.h"
#include "widgets/my_text.h"
#include "widgets/painted_texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A page of one colour with children placed on it.
std::unique_ptr<QWidget> page(QRgb color) {
    auto w = std::make_unique<QWidget>();
    w->resize(320, 120);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(color));
    w->setPalette(p);
    return w;
}

std::vector<contrast::Reading> read(QWidget& w) { return contrast::readScreen(w, w.grab().toImage(), "case"); }

// The ink and background come from the pixels, and big or bold text needs less.
TEST_F(ThemeTest, ContrastCheckMeasuresTextsFromThePixels) {
    const struct {
        QRgb ink, background;
        double size;
        int weight;
        double needed;
        bool reads;
    } cases[] = {
        {0xFF191C1E, 0xFFFFFFFF, 14, 400, 4.5, true},
        {0xFFFFFFFF, 0xFFE1E3E5, 14, 600, 4.5, false},  // white on light grey
        {0xFF235789, 0xFF1B1B1C, 16, 600, 4.5, false},  // dark blue on a dark card
        {0xFF767676, 0xFFFFFFFF, 24, 400, 3.0, true},
        {0xFF949494, 0xFFFFFFFF, 20, 700, 3.0, true},
        {0xFF949494, 0xFFFFFFFF, 18, 700, 4.5, false},
        {0xFF585857, 0xFFFFFFFF, 10, 800, 4.5, true},  // small glyphs read in their own colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.ink << " on " << c.background << std::dec << " " << c.size);
        auto w = page(c.background);
        MyText::Options o;
        o.color = c.ink;
        o.fontSize = c.size;
        o.fontWeight = c.weight;
        o.trueWeight = true;
        auto* t = new MyText(QStringLiteral("Salva il documento"), o, w.get());
        t->setGeometry(10, 10, 300, 40);
        const auto readings = read(*w);
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].background | 0xFF000000, c.background | 0xFF000000);
        EXPECT_NEAR(readings[0].ratio, ThemeRoles::contrast(c.ink, c.background), 0.05);
        EXPECT_EQ(readings[0].needed, c.needed);
        EXPECT_EQ(readings[0].ratio >= readings[0].needed, c.reads);
    }
}

// A rich text's runs are measured one by one; a field's hint needs 3:1 and its outline is
// measured against the surface around; a text under another widget is not seen.
TEST_F(ThemeTest, ContrastCheckFindsRunsHintsOutlinesAndSkipsCoveredTexts) {
    auto w = page(0xFF1B1B1C);
    auto* rich = new QLabel(QStringLiteral("Firme <span style=\"font-weight:700;color:#235789\">(3)</span>"), w.get());
    rich->setTextFormat(Qt::RichText);
    QPalette p = rich->palette();
    p.setColor(QPalette::WindowText, QColor(0xE0, 0xE3, 0xE2));
    rich->setPalette(p);
    rich->setGeometry(10, 5, 200, 24);
    auto* field = new QLineEdit(w.get());
    field->setPlaceholderText(QStringLiteral("Codice OTP"));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #000000; background: #1b1b1c; color: #888888; }"));
    field->setGeometry(10, 50, 200, 36);
    auto* hidden = new MyText(QStringLiteral("sotto"), {}, w.get());
    hidden->setGeometry(230, 50, 60, 30);
    auto* cover = new QWidget(w.get());
    cover->setGeometry(225, 45, 80, 50);
    cover->setAutoFillBackground(true);
    w->show();

    const auto readings = read(*w);
    const auto find = [&](const char* what) {
        std::vector<contrast::Reading> found;
        for (const auto& r : readings)
            if (r.widget.contains(QLatin1String(what)))
                found.push_back(r);
        return found;
    };
    const auto runs = find("QLabel");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GE(std::max(runs[0].ratio, runs[1].ratio), 4.5);
    EXPECT_LT(std::min(runs[0].ratio, runs[1].ratio), 2.5);
    const auto fieldReadings = find("QLineEdit");
    ASSERT_EQ(fieldReadings.size(), 2u);
    for (const auto& r : fieldReadings)
        EXPECT_EQ(r.needed, 3.0) << qPrintable(r.widget);
    const auto outline = find("outline");
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_LT(outline[0].ratio, 1.5);
    EXPECT_TRUE(find("sotto").empty());
}

// Paints its one line itself, at the painter's opacity given.
class PaintingWidget final : public QWidget {
public:
    PaintingWidget(QString text, QRgb ink, double opacity, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), ink_(ink), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        PaintedTexts texts(this);
        QPainter p(this);
        p.setOpacity(opacity_);
        p.setPen(QColor::fromRgba(ink_));
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        texts.draw(p, rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QRgb ink_;
    double opacity_;
};

// A text a widget paints itself is read like a label, unless caught while its widget fades; a
// text in an overlay that lets the pointer through is read though the widget below takes the taps.
TEST_F(ThemeTest, ContrastCheckReadsPaintedTextsAndOverlays) {
    auto w = page(0xFFFFFFFF);
    (new PaintingWidget(QStringLiteral("Contratto.pdf"), 0xFFB0B0B0, 1, w.get()))->setGeometry(10, 5, 200, 30);
    (new PaintingWidget(QStringLiteral("Allegato.pdf"), 0xFFB0B0B0, 0.5, w.get()))->setGeometry(10, 45, 200, 30);
    auto* below = new QWidget(w.get());
    below->setGeometry(0, 85, 320, 35);
    below->setAutoFillBackground(true);
    auto* overlay = new QWidget(w.get());
    overlay->setGeometry(0, 85, 320, 35);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    (new MyText(QStringLiteral("sopra"), {}, overlay))->setGeometry(10, 2, 100, 30);
    w->show();

    const auto readings = read(*w);
    const auto count = [&](const char* what) {
        return std::count_if(readings.begin(), readings.end(),
                             [&](const contrast::Reading& r) { return r.widget.contains(QLatin1String(what)); });
    };
    const auto painted = std::find_if(readings.begin(), readings.end(), [](const contrast::Reading& r) {
        return r.widget.contains(QLatin1String("Contratto"));
    });
    ASSERT_NE(painted, readings.end());
    EXPECT_LT(painted->ratio, painted->needed);  // #B0B0B0 on white reads about 2:1
    EXPECT_EQ(count("Allegato"), 0);
    EXPECT_EQ(count("sopra"), 1);
}

}  // namespace
