/*
 * Lays out plain text in a resolved style and paints it line by line. One method splits the text
 * into lines for a given width, and both the height calculation and the painting use it, so the
 * space asked for matches what is drawn. Style and lines are worked out on each call and not
 * stored, so a setter only has to change its value and request a new layout or a repaint.
 */
#include "widgets/my_text.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// The type is written last, so it wins over a type set in the caller's options.
MyText* make(MyTextType type, const QString& text, MyText::Options o, QWidget* parent) {
    o.type = type;
    return new MyText(text, std::move(o), parent);
}

}  // namespace

MyText::MyText(const QString& text, Options options, QWidget* parent)
    : QWidget(parent), text_(text), options_(std::move(options)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The flag sits in a copy of the policy, which must be set again to take effect; layouts then
    // ask for the height at their width.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

MyText* MyText::labelLarge(const QString& t, Options o, QWidget* p) { return make(MyTextType::labelLarge, t, o, p); }
MyText* MyText::labelMedium(const QString& t, Options o, QWidget* p) { return make(MyTextType::labelMedium, t, o, p); }
MyText* MyText::labelSmall(const QString& t, Options o, QWidget* p) { return make(MyTextType::labelSmall, t, o, p); }
MyText* MyText::bodyMedium(const QString& t, Options o, QWidget* p) { return make(MyTextType::bodyMedium, t, o, p); }
MyText* MyText::bodySmall(const QString& t, Options o, QWidget* p) { return make(MyTextType::bodySmall, t, o, p); }
MyText* MyText::titleMedium(const QString& t, Options o, QWidget* p) { return make(MyTextType::titleMedium, t, o, p); }
MyText* MyText::titleSmall(const QString& t, Options o, QWidget* p) { return make(MyTextType::titleSmall, t, o, p); }

void MyText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

// A colour leaves the line breaks and the height alone, so a repaint is enough and the layout is
// not asked again.
void MyText::setColor(QRgb color) {
    options_.color = color;
    update();
}

void MyText::setOptions(Options options) {
    options_ = std::move(options);
    updateGeometry();
    update();
}

TextStyle MyText::style() const { return MyTextStyle::resolve(options_.request()); }

// Line feeds split the text into paragraphs, and each is wrapped on its own unless wrapping is off
// or the width is not positive. The limit on lines and the ellipsis come after that, and trimming
// comes last.
QStringList MyText::lines(int width) const {
    const QFont font = style().font();
    const QFontMetricsF metrics(font);
    QStringList result;
    if (!options_.softWrap || width <= 0) {
        for (const QString& line : text_.split(QLatin1Char('\n')))
            result.append(line);
    } else {
        for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            // Breaks between words where it can, and inside a word only when that word alone is
            // wider than the line.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            const qsizetype before = result.size();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                result.append(paragraph.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            if (result.size() == before)  // an empty paragraph is one empty line, not none
                result.append(QString());
        }
    }
    if (options_.maxLines > 0 && result.size() > options_.maxLines) {
        QString last = result.mid(options_.maxLines - 1).join(QString());
        result = result.mid(0, options_.maxLines - 1);
        result.append(options_.ellipsis ? metrics.elidedText(last, Qt::ElideRight, width) : last);
    } else if (!result.isEmpty() && options_.ellipsis && !options_.fade && width > 0 &&
               metrics.horizontalAdvance(result.last()) > width) {
        // Reached when the line count is within the limit but the last line is too wide, as with
        // wrapping off. With fade the line stays whole, for paintEvent to fade.
        result.last() = metrics.elidedText(result.last(), Qt::ElideRight, width);
    }
    // Trailing spaces would shift right-aligned or centred lines, so they go once the joining
    // above no longer needs them.
    for (QString& line : result) {
        while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QChar::LineSeparator))
            line.chop(1);
    }
    return result;
}

// A lineHeight of 1.5 at size 16 gives 24, whatever the font's own height.
double MyText::lineHeight() const {
    const TextStyle s = style();
    return options_.lineHeight ? s.size * *options_.lineHeight : QFontMetricsF(s.font()).height();
}

// Rounds up so that the last line is not clipped, and counts at least one line.
int MyText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(lineHeight() * qMax<qsizetype>(1, lines(width).size())));
}

QSize MyText::sizeHint() const {
    const QFontMetricsF metrics(style().font());
    qreal widest = 0;
    for (const QString& line : text_.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The widest unwrapped line, rounded up with one pixel to spare, so that the text does not
    // wrap at its own preferred width.
    const int w = static_cast<int>(std::ceil(widest)) + 1;
    return {w, heightForWidth(w)};
}

// Width 0 lets a layout squeeze the text, which then wraps or is cut, but never below one line's
// height.
QSize MyText::minimumSizeHint() const { return {0, static_cast<int>(std::ceil(lineHeight()))}; }

void MyText::paintEvent(QPaintEvent*) {
    const TextStyle s = style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(s.font());
    painter.setPen(s.qcolor());
    const QFontMetricsF metrics(painter.font());
    const QStringList shown = lines(width());
    const qreal step = lineHeight();
    // The room a taller line box adds is shared above and below the glyphs.
    const qreal leading = (step - metrics.height()) / 2;
    qreal y = 0;
    // Without vertical centring the block starts at the top.
    if (options_.textAlign & Qt::AlignVCenter)
        y = (height() - step * shown.size()) / 2;
    for (const QString& line : shown) {
        if (options_.fade && metrics.horizontalAdvance(line) > width()) {
            // The last ellipsis' width of the box fades to transparent.
            const qreal fadeStart = qMax<qreal>(0, width() - metrics.horizontalAdvance(QChar(0x2026)));
            QLinearGradient fade(fadeStart, 0, width(), 0);
            fade.setColorAt(0, s.qcolor());
            QColor clear = s.qcolor();
            clear.setAlpha(0);
            fade.setColorAt(1, clear);
            // Text is drawn with the pen's brush, so a gradient in the pen fades the glyphs
            // themselves.
            painter.setPen(QPen(QBrush(fade), 0));
        } else {
            // An earlier faded line may have left its gradient in the pen.
            painter.setPen(s.qcolor());
        }
        // Only the horizontal alignment is passed on, since y already places the line. A step of
        // 24 with a font height of 18 puts the glyphs 3 pixels down in their line box.
        painter.drawText(QRectF(0, y + leading, width(), metrics.height()),
                         static_cast<int>((options_.textAlign & Qt::AlignHorizontal_Mask) | Qt::AlignTop), line);
        y += step;
    }
}
