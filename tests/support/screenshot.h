#pragma once

// Pictures of screens kept under test-output/, each one checked for texts that cannot be read:
// every visible text of the widget tree, and every text a widget painted itself, is measured in
// the picture (ink against background, the WCAG 2 contrast ratio), and so are the outlines of text
// fields.

#include "test_output.h"
#include "widgets/my_text.h"
#include "widgets/painted_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace contrast {

inline double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double ratio(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Texts drawn faint on purpose; they still reach 3:1. Matched against the widget's object name
// or, for a field's placeholder, the word "placeholder".
struct FaintText {
    const char* name;
    const char* reason;
};
inline constexpr FaintText kFaintTexts[] = {
    {"placeholder", "a field's hint gives way to what is typed and reads lighter than it"},
    {"menu.disabled", "a menu entry that cannot be chosen now reads greyed out"},
    {"otpHint", "the code field's hint gives way to the digits typed over it"},
    {"command.disabled", "a command of the bar that cannot be used now reads greyed out"},
};

// Controls drawn in an inert grey while they cannot be used, and disabled then: their texts are
// not measured while they are disabled (an inactive control needs no contrast).
inline constexpr const char* kInactiveControls[] = {"pref.edit", "pref.back"};

inline bool inactive(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (!w->isEnabled())
            for (const char* name : kInactiveControls)
                if (w->objectName() == QLatin1String(name))
                    return true;
    return false;
}

// Colours the light look fixes that stay below the mark on purpose, each still above 3:1: each is
// held at the ratio it reaches, so it cannot get worse and any other pair still needs the full mark.
struct KeptPair {
    QRgb ink;
    QRgb background;
    double floor;
    const char* reason;
};
inline constexpr KeptPair kKeptPairs[] = {
    {0xFFFFFFFF, 0xFF1E8B3C, 3.8, "white on the brand green marks the main commands, valid signatures and levels"},
    {0xFFFFFFFF, 0xFF2E934A, 3.8, "a green command lightens under the pointer"},
    {0xFFFFFFFF, 0xFF3E9B58, 3.4, "a green command lightens further while pressed"},
    {0xFFED230D, 0xFFFFFFFF, 4.3, "validation errors are drawn in the brand's alert red"},
    {0xFF1E8B3C, 0xFFFFFFFF, 4.3, "the brand green of commands and confirmations on white"},
    {0xFF4FA466, 0xFFFFFFFF, 3.0, "the count beside a tab's title is muted on purpose"},
    {0xFFDC3545, 0xFFFCEFF0, 4.0, "the logout entry is red on its own tinted row"},
    {0xFFDD3C4C, 0xFFFFFFFF, 4.3, "the notifications' Clear is drawn in the warning red"},
    {0xFF6E6F71, 0xFFEEF2F6, 4.4, "a menu entry keeps its grey on the selected row's tint"},
};

inline const KeptPair* keptPair(QRgb ink, QRgb background) {
    const auto distance = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    // The nearest listed ink on that background, the measured ink being blended at glyph edges.
    const KeptPair* best = nullptr;
    for (const KeptPair& k : kKeptPairs)
        if (distance(background, k.background) <= 2 && distance(ink, k.ink) <= 24 &&
            (!best || distance(ink, k.ink) < distance(ink, best->ink)))
            best = &k;
    return best;
}

inline constexpr double kText = 4.5;
inline constexpr double kLarge = 3.0;  // large text, outlines, faint texts

// One measured text or outline.
struct Reading {
    QString screen;
    QString widget;
    double ratio = 0;
    double needed = kText;
    QRgb ink = 0;
    QRgb background = 0;
};

inline Reading reading(double ratio, double needed, QRgb ink, QRgb background) {
    Reading r;
    r.ratio = ratio;
    r.needed = needed;
    r.ink = ink;
    r.background = background;
    return r;
}

inline std::vector<Reading>& programReadings() {
    static std::vector<Reading> all;
    return all;
}

// The worst ten ratios of the program, printed when it ends.
class WorstPrinter : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        auto all = programReadings();
        if (all.empty())
            return;
        std::sort(all.begin(), all.end(), [](const Reading& a, const Reading& b) { return a.ratio < b.ratio; });
        std::printf("Lowest text contrast of the pictures taken:\n");
        for (size_t i = 0; i < std::min<size_t>(10, all.size()); ++i)
            std::printf("  %5.2f (needs %.1f)  %s  %s  ink #%06X on #%06X\n", all[i].ratio, all[i].needed,
                        qPrintable(all[i].screen), qPrintable(all[i].widget), all[i].ink & 0xFFFFFF,
                        all[i].background & 0xFFFFFF);
    }
};
inline const bool kPrinterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WorstPrinter);
    return true;
}();

// The colours of a box of the picture: the background is the commonest one; the ink the colour
// that stands out most from it once a twentieth of the marked pixels is left aside, so a stray
// pixel of a neighbour or of an edge does not count as the text.
inline std::optional<Reading> measure(const QImage& image, const QRect& box) {
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    if (counts.isEmpty())
        return std::nullopt;
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    std::vector<std::pair<double, QRgb>> marked;
    int total = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = ratio(it.key(), background);
        if (r >= 1.15) {
            marked.insert(marked.end(), it.value(), {r, it.key()});
            total += it.value();
        }
    }
    Reading reading;
    reading.ratio = 1;
    reading.ink = reading.background = background;
    if (!marked.empty()) {
        std::sort(marked.begin(), marked.end(), [](auto& a, auto& b) { return a.first > b.first; });
        const auto& at = marked[std::min<size_t>(marked.size() - 1, std::max(2, total / 20))];
        reading.ratio = at.first;
        reading.ink = at.second;
    }
    return reading;
}

// Walks up from inside a field's top edge: its fill, then its outline, then the surface around.
inline std::optional<Reading> measureOutline(const QImage& image, const QRect& field) {
    const int x = field.left() + field.width() * 3 / 4;
    int y = field.top() + 2;
    if (x < 0 || x >= image.width() || y < 0 || y >= image.height())
        return std::nullopt;
    const QRgb fill = image.pixel(x, y) | 0xFF000000;
    const int end = std::max(0, field.top() - 24);
    while (y > end && ratio(image.pixel(x, y) | 0xFF000000, fill) < 1.1)
        --y;
    if (y <= end)
        return std::nullopt;  // no outline: the field is set apart otherwise
    QRgb outline = image.pixel(x, y) | 0xFF000000;
    for (int k = 1; k <= 2 && y - k >= 0; ++k)
        if (ratio(image.pixel(x, y - k) | 0xFF000000, fill) > ratio(outline, fill))
            outline = image.pixel(x, y - k) | 0xFF000000;
    // The surface: the first colour that holds for three pixels above the line.
    for (int at = y - 1; at - 2 > end; --at) {
        const QRgb c = image.pixel(x, at) | 0xFF000000;
        if (c == outline || ratio(c, outline) < 1.05)
            continue;
        if ((image.pixel(x, at - 1) | 0xFF000000) == c && (image.pixel(x, at - 2) | 0xFF000000) == c)
            return reading(ratio(outline, c), kLarge, outline, c);
    }
    return std::nullopt;
}

// The colours of the runs of a rich text, the label's own text colour where a run has none.
inline QList<QRgb> richInks(const QLabel& label) {
    QTextDocument doc;
    doc.setDefaultFont(label.font());
    doc.setHtml(label.text());
    QList<QRgb> inks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().trimmed().isEmpty())
                continue;
            const QBrush brush = f.charFormat().foreground();
            const QRgb ink = brush.style() == Qt::NoBrush ? label.palette().color(label.foregroundRole()).rgba()
                                                          : brush.color().rgba();
            if (!inks.contains(ink))
                inks.append(ink);
        }
    return inks;
}

// A text colour as drawn on a background (a translucent one laid over it), when at least three
// pixels of the box show it.
inline std::optional<QRgb> drawnInk(const QImage& image, const QRect& box, QRgb ink, QRgb background) {
    const int a = qAlpha(ink);
    const auto mix = [a](int top, int below) { return (top * a + below * (255 - a)) / 255; };
    const QRgb drawn = qRgb(mix(qRed(ink), qRed(background)), mix(qGreen(ink), qGreen(background)),
                            mix(qBlue(ink), qBlue(background)));
    if (drawn == (background | 0xFF000000))
        return std::nullopt;
    int found = 0;
    for (int y = box.top(); y <= box.bottom() && found < 3; ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            found += std::abs(qRed(c) - qRed(drawn)) + std::abs(qGreen(c) - qGreen(drawn)) +
                         std::abs(qBlue(c) - qBlue(drawn)) <=
                     12;
        }
    return found >= 3 ? std::optional<QRgb>(drawn) : std::nullopt;
}

// A rich text in several colours: each run's colour as found among the pixels, against the box's
// background.
inline std::vector<Reading> measureRuns(const QImage& image, const QRect& box, const QList<QRgb>& inks) {
    std::vector<Reading> out;
    const auto whole = measure(image, box);
    if (!whole)
        return out;
    for (const QRgb ink : inks)
        if (const auto drawn = drawnInk(image, box, ink, whole->background))
            out.push_back(reading(ratio(*drawn, whole->background), kText, *drawn, whole->background));
    return out;
}

inline QString describe(const QWidget* w, const QString& text) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    QString shown = text.simplified();
    if (shown.size() > 40)
        shown = shown.left(39) + QChar(0x2026);
    return name + QStringLiteral(" \"") + shown + QLatin1Char('"');
}

inline double pixelSize(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72;
}

inline bool isLarge(double px, int weight) { return px >= 24 || (px >= 18.66 && weight >= QFont::Bold); }

inline bool faint(const QWidget* w, const char* kind = nullptr) {
    for (const FaintText& f : kFaintTexts)
        if (w->objectName() == QLatin1String(f.name) || (kind && qstrcmp(kind, f.name) == 0))
            return true;
    return false;
}

// Whether a is painted over b: of their nearest common ancestor's children, a's branch is later.
inline bool paintedAbove(const QWidget* a, const QWidget* b) {
    for (const QWidget* x = a; x->parentWidget(); x = x->parentWidget())
        for (const QWidget* y = b; y->parentWidget(); y = y->parentWidget())
            if (x->parentWidget() == y->parentWidget()) {
                const QObjectList& children = x->parentWidget()->children();
                return children.indexOf(x) > children.indexOf(y);
            }
    return true;
}

// A widget's box in the picture, cut to what its parents show; empty where it is covered by a
// widget that is not its own.
inline QRect shownBox(const QWidget* root, const QWidget* w, const QRect& local) {
    QRect box(w->mapTo(root, local.topLeft()), local.size());
    for (const QWidget* p = w; p && p != root; p = p->parentWidget())
        box &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    box &= root->rect();
    if (box.isEmpty())
        return {};
    // The widget found there lets pointer-transparent overlays through, so it may lie below w.
    const QWidget* top = root->childAt(box.center());
    if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w) && paintedAbove(top, w))
        return {};
    return box;
}

// Every text and field outline shown in the picture of root.
inline std::vector<Reading> readScreen(const QWidget& root, const QImage& picture, const QString& screen) {
    std::vector<Reading> out;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const double dpr = picture.devicePixelRatio();
    // A text whose colour is known is read in that colour where the picture shows it: the edges
    // of small glyphs blend into the background and would read fainter than the text is.
    const auto add = [&](const QWidget* w, const QRect& local, const QString& text, const QFont& font, double px,
                         bool faintText, bool outline = false, std::optional<QRgb> ink = std::nullopt) {
        if (!outline && text.trimmed().isEmpty())
            return;
        QRect box = shownBox(&root, w, local);
        if (box.isEmpty())
            return;
        box = QRectF(QPointF(box.topLeft()) * dpr, QSizeF(box.size()) * dpr).toAlignedRect() & image.rect();
        auto found = outline ? measureOutline(image, box) : measure(image, box);
        if (!found)
            return;
        if (ink)
            if (const auto drawn = drawnInk(image, box, *ink, found->background)) {
                found->ink = *drawn;
                found->ratio = ratio(*drawn, found->background);
            }
        found->screen = screen;
        found->widget = outline ? describe(w, QStringLiteral("outline")) : describe(w, text);
        if (!outline)
            found->needed = faintText || isLarge(px, font.weight()) ? kLarge : kText;
        out.push_back(*found);
    };
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&root));
    for (const QWidget* w : widgets) {
        if ((w != &root && !w->isVisibleTo(&root)) || inactive(w))
            continue;
        // A text caught in its widget's fade is a moment of the animation, not what is read.
        for (const PaintedText& t : PaintedTexts::of(w))
            if (t.opacity >= 1)
                add(w, t.box.toAlignedRect(), t.text, t.font, pixelSize(t.font), faint(w), false, t.ink);
        const double px = pixelSize(w->font());
        if (const auto* t = qobject_cast<const MyText*>(w)) {
            const TextStyle s = t->style();
            add(w, w->rect(), t->text(), s.font(), s.size, faint(w), false, s.color);
        } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
            const bool rich =
                l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
            const QList<QRgb> inks = rich ? richInks(*l) : QList<QRgb>();
            if (inks.size() < 2) {
                add(w, l->contentsRect(), l->text(), l->font(), px, faint(w), false,
                    inks.isEmpty() ? l->palette().color(l->foregroundRole()).rgba() : inks.first());
                continue;
            }
            QRect box = shownBox(&root, w, l->contentsRect());
            if (box.isEmpty())
                continue;
            box = QRectF(QPointF(box.topLeft()) * dpr, QSizeF(box.size()) * dpr).toAlignedRect() & image.rect();
            for (Reading r : measureRuns(image, box, inks)) {
                r.screen = screen;
                r.widget = describe(w, QTextDocumentFragment::fromHtml(l->text()).toPlainText());
                r.needed = faint(w) || isLarge(px, l->font().weight()) ? kLarge : kText;
                out.push_back(r);
            }
        } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            // The text inside the field's outline, which is read on its own below.
            const QRect inside = e->rect().adjusted(3, 3, -3, -3);
            if (!e->text().isEmpty())
                add(w, inside, e->text(), e->font(), px, faint(w));
            else
                add(w, inside, e->placeholderText(), e->font(), px, true);
            if (e->isEnabled() && !e->isReadOnly())
                add(w, e->rect(), {}, e->font(), px, true, true);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(w, tabs->tabRect(i), tabs->tabText(i), tabs->font(), px, faint(w));
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(b);
            QRect box = b->rect();
            if (qobject_cast<const QRadioButton*>(w))
                box = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
            else if (qobject_cast<const QCheckBox*>(w))
                box = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
            add(w, box, b->text(), b->font(), px, faint(w));
        }
    }
    return out;
}

// Checks a picture: each text reads at 4.5:1 (3:1 large, faint by design, or an outline).
inline void expectReadable(const QWidget& root, const QImage& picture, const QString& screen) {
    const auto readings = readScreen(root, picture, screen);
    auto& all = programReadings();
    all.insert(all.end(), readings.begin(), readings.end());
    std::optional<Reading> worst;
    for (Reading r : readings) {
        if (r.ratio < r.needed)
            if (const KeptPair* kept = keptPair(r.ink, r.background))
                r.needed = std::min(r.needed, kept->floor);
        EXPECT_GE(r.ratio, r.needed) << qPrintable(screen) << ": " << qPrintable(r.widget) << " reads at " << r.ratio
                                     << ":1, ink #" << std::hex << (r.ink & 0xFFFFFF) << " on #"
                                     << (r.background & 0xFFFFFF) << std::dec;
        if (!worst || r.ratio < worst->ratio)
            worst = r;
    }
    // The screen's worst reading beside its picture, for a person comparing runs.
    if (worst) {
        const QString record = QStringLiteral("contrast/") + screen + QStringLiteral(".txt");
        QDir().mkpath(QFileInfo(testOutputPath(record)).absolutePath());
        keepTestOutput(
            record,
            QStringLiteral("%1\t%2\t%3\n").arg(screen).arg(worst->ratio, 0, 'f', 2).arg(worst->widget).toUtf8());
    }
}

}  // namespace contrast

// Keeps a picture of a widget at path (a file name is put under test-output/) and checks that
// its texts can be read.
inline void keepScreenshot(const QWidget& widget, const QImage& shot, const QString& path) {
    const QString file = QFileInfo(path).isAbsolute() ? path : testOutputPath(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    EXPECT_FALSE(shot.isNull()) << file.toStdString();
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    // The screen is named by its place under test-output/, so that the road's steps of each case and
    // look keep records of their own.
    const QFileInfo info(file);
    QString screen = QDir(testOutputPath(QString()))
                         .relativeFilePath(info.absolutePath() + QLatin1Char('/') + info.completeBaseName());
    if (screen.startsWith(QLatin1String("..")))
        screen = info.completeBaseName();
    contrast::expectReadable(widget, shot, screen);
}

// The same for the widget as it grabs itself; returns the picture for further checks.
inline QImage keepScreenshot(QWidget& widget, const QString& path) {
    const QImage shot = widget.grab().toImage();
    keepScreenshot(widget, shot, path);
    return shot;
}
