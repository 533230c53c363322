/*
 * Draws a modal colour picker over a window and reports each pick at once through a callback, with
 * a second callback for how it ended. Clicks and keys both end in pickPrimary, pickShade or close,
 * which change the shared state and call back. That state is the picked colour, the palette row it
 * came from and the row whose shades are on show. Nothing but four undrawn focus stops is a child
 * widget: the same rectangle methods serve painting, hit testing and the focus ring, so they must
 * stay in step. Call open rather than the constructor, as it replaces a picker already shown and
 * starts the entry animation.
 */
#include "widgets/color_picker_dialog.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/text_style.h"
#include "widgets/painted_texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The constructor registers the layer under this key and current() looks it up by the same one, so
// both must use the same string.
constexpr const char* kKind = "quillora.colorPicker";
constexpr int kPad = 16;
constexpr int kSwatch = 40;
constexpr int kGap = 8;
constexpr int kColumns = 6;
constexpr int kShadeColumns = 5;
constexpr int kRingGap = 3;
constexpr int kSwatchRingGap = 5;

// The primary palette of the Material colours, shades 50 to 900.
constexpr std::array<std::array<QRgb, 10>, ColorPickerDialog::kPrimaries> kPalette{{
    {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C},  // red
    {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F},  // pink
    {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C},  // purple
    {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92},
    {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E},  // indigo
    {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1},  // blue
    {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B},
    {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064},  // cyan
    {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40},  // teal
    {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20},  // green
    {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E},
    {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717},  // lime
    {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17},
    {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00},  // amber
    {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100},
    {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C},
    {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723},  // brown
    {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238},
}};
// Index 5, because the rows begin with the extra shade 50: 50, 100, 200, 300, 400, 500.
constexpr int kDefaultShade = 5;  // shade 500

// A text of the string tables, or the English one when the table has none.
QString orEnglish(const QString& translated, const char* english) {
    // The fallback is read as Latin-1, so the English text must stay within that character set.
    return translated.isEmpty() ? QString::fromLatin1(english) : translated;
}

// The colour passed here has no effect, since just the font is taken from the style; callers set
// the pen themselves.
QFont textFont(double size, int weight) { return MyTextStyle::fontStyle(0xFF000000, size, weight).font(); }

// The palette entry and shade of an opaque colour, when it is one of the palette.
std::optional<std::pair<int, int>> findInPalette(QRgb color) {
    // Alpha is ignored by forcing it to full before comparing, as shade() returns opaque colours.
    // The search goes row by row and the first match wins.
    for (int p = 0; p < ColorPickerDialog::kPrimaries; ++p)
        for (int s = 0; s < ColorPickerDialog::kShades; ++s)
            if (ColorPickerDialog::shade(p, s) == (color | 0xFF000000u))
                return std::pair{p, s};
    return std::nullopt;
}

// The palette entry with the shade nearest to color.
int nearest(QRgb color) {
    // The distance is the sum of the channel differences over every shade, not just shade 500.
    // Black, for example, lands on row 16, whose 0x3E2723 is 62 + 39 + 35 = 136 away, ahead of 141
    // for 0x004D40 in row 8.
    int best = 0;
    int distance = INT_MAX;
    for (int p = 0; p < ColorPickerDialog::kPrimaries; ++p)
        for (int s = 0; s < ColorPickerDialog::kShades; ++s) {
            const QRgb c = ColorPickerDialog::shade(p, s);
            const int d = std::abs(qRed(c) - qRed(color)) + std::abs(qGreen(c) - qGreen(color)) +
                          std::abs(qBlue(c) - qBlue(color));
            // Strictly less, so that on a tie the earlier row stays.
            if (d < distance) {
                distance = d;
                best = p;
            }
        }
    return best;
}

// Expects a square box. The disc is inset by 2, so a 40 pixel swatch shows a 36 pixel disc and
// leaves room for the ring.
void paintSwatch(QPainter& painter, const QRect& box, QRgb color, bool selected, QRgb ring) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(color));
    painter.drawEllipse(QRectF(box).adjusted(2, 2, -2, -2));
    if (selected) {
        painter.setBrush(Qt::NoBrush);
        // A pen 3 wide is centred on its path, so with the inset of 1.5 the ring fills the
        // outermost 3 pixels of the box and does not spill into the gap.
        painter.setPen(QPen(argb(ring), 3));
        painter.drawEllipse(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5));
        // A check mark that reads on light and dark shades alike.
        const bool light = qGray(color) > 160;
        // qGray weighs the channels as (11r + 16g + 5b) / 32: 0xFFEB3B gives 214 and a black mark,
        // 0xF44336 gives 125 and a white one.
        painter.setPen(QPen(light ? Qt::black : Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = QRectF(box).center();
        painter.drawPolyline(QPolygonF({c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(8, -6)}));
    }
}

}  // namespace

// Neither index is checked here, so callers must keep them in range. The table holds no alpha,
// hence the OR: shade(0, 5) is 0xFFF44336.
QRgb ColorPickerDialog::shade(int primary, int index) {
    return 0xFF000000u | kPalette[static_cast<std::size_t>(primary)][static_cast<std::size_t>(index)];
}

// Needs a non-null anchor. A picker already open on the window is closed as cancelled first, so
// its onClosed(false) runs before the new one exists.
ColorPickerDialog* ColorPickerDialog::open(QWidget* anchor, QRgb color, Options options) {
    QWidget* window = anchor->window();
    if (ColorPickerDialog* shown = current(window))
        shown->close(false);
    auto* dialog = new ColorPickerDialog(window, color, std::move(options));
    dialog->cover();
    dialog->entry_.go(true);
    return dialog;
}

ColorPickerDialog* ColorPickerDialog::current(const QWidget* anchor) {
    return qobject_cast<ColorPickerDialog*>(openOver(anchor, kKind));
}

// A palette colour sets both the picked row and the row on show. Any other colour sets just the
// row on show, to the nearest one, so that its shades can be offered without marking a shade as
// picked.
ColorPickerDialog::ColorPickerDialog(QWidget* window, QRgb color, Options options)
    : WindowLayer(window, kKind, {[this] { close(false); }, {}}), options_(std::move(options)), color_(color) {
    setObjectName(QStringLiteral("colorPicker"));
    if (const auto found = findInPalette(color)) {
        primary_ = found->first;
        shown_ = found->first;
    } else {
        shown_ = nearest(color);
    }
    // The stops take the keys and draw nothing: the card draws the ring where they are.
    const char* names[stopCount] = {"palette", "shades", "cancel", "ok"};
    // The names follow the order of Stop, because focusedStop turns the index back into that enum.
    // Creation order is also Qt's default tab order, so reordering changes how Tab moves.
    for (int i = 0; i < stopCount; ++i) {
        auto* stop = new QWidget(this);
        stop->setObjectName(QStringLiteral("colorPicker.") + QLatin1String(names[i]));
        stop->setFocusPolicy(Qt::TabFocus);
        // Lets clicks fall through to the dialog, which does the hit testing itself.
        stop->setAttribute(Qt::WA_TransparentForMouseEvents);
        stop->installEventFilter(this);
        stops_[i] = stop;
    }
}

// Choosing a row always resets the shade to 500, whatever shade was picked before. Once closed, or
// with an index out of range, nothing changes and nobody is called.
void ColorPickerDialog::pickPrimary(int primary) {
    if (closed_ || primary < 0 || primary >= kPrimaries)
        return;
    primary_ = primary;
    shown_ = primary;
    color_ = shade(primary, kDefaultShade);
    update();
    // Called after the state is complete, so a listener that looks at the dialog finds the new
    // colour. It also runs when the same colour is picked again.
    if (options_.onColorChanged)
        options_.onColorChanged(color_);
}

void ColorPickerDialog::pickShade(int index) {
    if (closed_ || index < 0 || index >= kShades)
        return;
    // The shade belongs to the row on show, which from now on is also the picked row. This matters
    // when the dialog opened with a colour outside the palette and the two differed.
    primary_ = shown_;
    color_ = shade(shown_, index);
    update();
    if (options_.onColorChanged)
        options_.onColorChanged(color_);
}

// The colours were already reported while picking and nothing is restored here, so on false the
// caller has to put back the old colour if it applied them.
void ColorPickerDialog::close(bool ok) {
    if (closed_)
        return;
    // Set before anything else, so a nested call, for instance from onClosed, returns at once and
    // the callback runs a single time.
    closed_ = true;
    uncover();
    hide();
    // Deferred deletion, because this often runs inside the dialog's own mouse or key handler and
    // options_ is still read below.
    deleteLater();
    if (options_.onClosed)
        options_.onClosed(ok);
}

// In a window lower than the card the top is held at 0, so the heading stays visible and the
// bottom is cut off. The left edge has no such limit.
QRect ColorPickerDialog::cardRect() const {
    return QRect((width() - kWidth) / 2, std::max(0, (height() - kHeight) / 2), kWidth, kHeight);
}

// Lays the palette out row by row in six columns, centred: 6 * 40 + 5 * 8 = 280 wide. Entry 7 is
// column 1 of row 1, so it sits 48 right of the first swatch and at 64 + 48 = 112 below the card's
// top.
QRect ColorPickerDialog::primaryRect(int primary) const {
    const QRect card = cardRect();
    const int left = card.left() + (kWidth - (kColumns * kSwatch + (kColumns - 1) * kGap)) / 2;
    return QRect(left + (primary % kColumns) * (kSwatch + kGap),
                 card.top() + 64 + (primary / kColumns) * (kSwatch + kGap), kSwatch, kSwatch);
}

// As for the palette but with five columns, 232 wide. Shade 7 is column 2 of row 1: 96 to the
// right and 272 + 48 = 320 down.
QRect ColorPickerDialog::shadeRect(int index) const {
    const QRect card = cardRect();
    const int left = card.left() + (kWidth - (kShadeColumns * kSwatch + (kShadeColumns - 1) * kGap)) / 2;
    return QRect(left + (index % kShadeColumns) * (kSwatch + kGap),
                 card.top() + 272 + (index / kShadeColumns) * (kSwatch + kGap), kSwatch, kSwatch);
}

QRect ColorPickerDialog::okRect() const {
    const QRect card = cardRect();
    return QRect(card.right() - kPad - 80, card.bottom() - kPad - 40, 80, 40);
}

QRect ColorPickerDialog::cancelRect() const { return okRect().translated(-(80 + kGap), 0); }

QRect ColorPickerDialog::currentRect() const {
    const QRect card = cardRect();
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to measure the margin
    // from the card's outer edge.
    return QRect(card.right() + 1 - kPad - 44, card.top() + kPad + 4, 44, 24);
}

std::optional<ColorPickerDialog::Stop> ColorPickerDialog::focusedStop() const {
    const QWidget* focus = QApplication::focusWidget();
    // The check for a focus widget keeps "nothing has the focus" from matching a stop.
    for (int i = 0; i < stopCount; ++i)
        if (focus && stops_[i] == focus)
            return static_cast<Stop>(i);
    return std::nullopt;
}

// Where the keys stand among the shades. When the colour is not in the row on show this is shade
// 500, so arrows and Space still have a starting point.
int ColorPickerDialog::shadeNow() const {
    for (int s = 0; s < kShades; ++s)
        if (primary_ == shown_ && color_ == shade(shown_, s))
            return s;
    return kDefaultShade;
}

QRect ColorPickerDialog::focusRect() const {
    switch (focusedStop().value_or(stopCount)) {
        case palette:
            return primaryRect(shown_);
        case shades:
            return shadeRect(shadeNow());
        case cancel:
            return cancelRect();
        case ok:
            return okRect();
        case stopCount:
            break;
    }
    return {};
}

void ColorPickerDialog::placeStops() {
    // The first and last swatches are opposite corners of a full grid, so uniting them covers all
    // of it.
    stops_[palette]->setGeometry(primaryRect(0).united(primaryRect(kPrimaries - 1)));
    stops_[shades]->setGeometry(shadeRect(0).united(shadeRect(kShades - 1)));
    stops_[cancel]->setGeometry(cancelRect());
    stops_[ok]->setGeometry(okRect());
}

void ColorPickerDialog::resizeEvent(QResizeEvent* event) {
    WindowLayer::resizeEvent(event);
    placeStops();
}

bool ColorPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    // Events of the parent are left to WindowLayer. A focus change of a stop needs a repaint of
    // the whole dialog, since the ring is drawn here and not by the stop.
    if (watched != parentWidget() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        if (event->type() == QEvent::FocusIn)
            ring_.focusIn(static_cast<QFocusEvent*>(event));
        update();
    }
    return WindowLayer::eventFilter(watched, event);
}

// Reaches 0 when the entry is complete; at a progress of 0.25, three quarters of kSlide are still
// left. mouseReleaseEvent undoes the same offset.
double ColorPickerDialog::slideOffset() const { return -kSlide * (1.0 - entry_.progress()); }

// Clamped to the range QPainter takes, whereas the slide uses the progress as it comes.
double ColorPickerDialog::opacity() const { return std::clamp(entry_.progress(), 0.0, 1.0); }

void ColorPickerDialog::paintButton(QPainter& painter, PaintedTexts& texts, const QRect& box,
                                    const QString& text) const {
    painter.setPen(argb(AppTheme::theme().colorScheme.primary));
    painter.setFont(textFont(14, 600));
    texts.draw(painter, box, Qt::AlignCenter, text);
}

void ColorPickerDialog::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    const ThemeRecord& theme = AppTheme::theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    // Filled before the translation, so the veil fades in but stays in place while the card
    // slides.
    painter.fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
    painter.translate(0, slideOffset());

    const QRect card = cardRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 12, 12);
    painter.fillPath(path, argb(theme.cardColor));

    LocaleService& locale = LocaleService::instance();
    painter.setPen(argb(theme.colorScheme.onSurface));
    painter.setFont(textFont(18, 600));
    const QRect current = currentRect();
    texts.draw(painter, QRect(card.left() + kPad, card.top() + kPad, current.left() - kGap - card.left() - kPad, 32),
               Qt::AlignLeft | Qt::AlignVCenter,
               orEnglish(locale.translate(QStringLiteral("color.picker.heading")), "Select color"));
    // The colour as it stands, also one the palette does not hold; outlined, so that a light one
    // shows on the card.
    painter.setPen(QPen(argb(theme.colorScheme.outline), 1));
    painter.setBrush(argb(color_ | 0xFF000000u));
    painter.drawRoundedRect(QRectF(current).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    for (int p = 0; p < kPrimaries; ++p)
        paintSwatch(painter, primaryRect(p), shade(p, kDefaultShade), primary_ == p, theme.colorScheme.onSurface);

    painter.setPen(argb(theme.colorScheme.onSurface));
    painter.setFont(textFont(15, 500));
    texts.draw(painter, QRect(card.left() + kPad, card.top() + 228, kWidth - 2 * kPad, 32),
               Qt::AlignLeft | Qt::AlignVCenter,
               orEnglish(locale.translate(QStringLiteral("color.picker.subheading")), "Select color shade"));
    for (int s = 0; s < kShades; ++s)
        paintSwatch(painter, shadeRect(s), shade(shown_, s), primary_ == shown_ && color_ == shade(shown_, s),
                    theme.colorScheme.onSurface);

    paintButton(painter, texts, cancelRect(),
                orEnglish(locale.translate(QStringLiteral("color.picker.cancel")), "Cancel"));
    paintButton(painter, texts, okRect(), orEnglish(locale.translate(QStringLiteral("color.picker.ok")), "OK"));

    if (const auto stop = focusedStop(); stop && ring_.shown(stops_[*stop])) {
        // Around a swatch it keeps clear of the mark of the colour picked.
        const bool swatch = *stop == palette || *stop == shades;
        const int gap = swatch ? kSwatchRingGap : kRingGap;
        const QRect box = focusRect().adjusted(-gap, -gap, gap, gap);
        // Half the width makes the ring a circle around a swatch: 40 + 2 * 5 = 50 wide, radius 25.
        // Buttons get a rounded rectangle instead.
        FocusRing::paint(painter, QRectF(box), swatch ? box.width() / 2.0 : 8);
    }
}

// Accepting keeps the press from passing to the widget beneath and makes the release arrive here,
// where the click is acted on.
void ColorPickerDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ColorPickerDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The rectangles describe the card at rest, so the slide is taken out of the position first.
    // With an offset of -20, a click at y 280 is tested as 300.
    const QPoint at = event->position().toPoint() - QPoint(0, static_cast<int>(std::lround(slideOffset())));
    // A release on the veil cancels. One inside the card that hits no swatch or button does
    // nothing.
    if (!cardRect().contains(at)) {
        close(false);
        return;
    }
    for (int p = 0; p < kPrimaries; ++p)
        if (primaryRect(p).contains(at))
            return pickPrimary(p);
    for (int s = 0; s < kShades; ++s)
        if (shadeRect(s).contains(at))
            return pickShade(s);
    if (okRect().contains(at))
        close(true);
    else if (cancelRect().contains(at))
        close(false);
}

void ColorPickerDialog::keyPressEvent(QKeyEvent* event) {
    // Accepted even for keys not handled below, so that they do not travel on to the window
    // underneath. A focused stop, being a plain QWidget, ignores its keys and they arrive here.
    event->accept();
    const Stop stop = focusedStop().value_or(palette);
    const int key = event->key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter confirms from the palette and the shades too, and also when no stop has the
            // focus; just the cancel stop turns it into a cancel.
            close(stop != cancel);
            return;
        case Qt::Key_Space:
            // As a tap on what holds the keys.
            if (stop == cancel || stop == ok)
                close(stop == ok);
            else if (primary_ != shown_ && stop == shades)
                pickShade(shadeNow());
            else if (primary_ != shown_)
                pickPrimary(shown_);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            break;
        default:
            return;
    }
    if (stop == cancel || stop == ok)
        return;
    // The arrows go through the palette or the shades as they are laid out, each step picked at
    // once as a tap picks it; Left and Right go round.
    const bool inShades = stop == shades;
    const int count = inShades ? kShades : kPrimaries;
    const int columns = inShades ? kShadeColumns : kColumns;
    const int now = inShades ? shadeNow() : shown_;
    int next = now;
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        next = (now + (key == Qt::Key_Right ? 1 : count - 1)) % count;
    else
        next = now + (key == Qt::Key_Down ? columns : -columns);
    // Up and Down stop at the edges instead of wrapping: Up from entry 3 gives -3 and Down from
    // shade 7 gives 12, and both are dropped.
    if (next < 0 || next >= count)
        return;
    if (inShades)
        pickShade(next);
    else
        pickPrimary(next);
}
