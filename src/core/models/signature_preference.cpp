/*
 * Composes the picture of a signature appearance: an uploaded picture, or the signer name drawn as
 * one, with the expanded text template placed around it. picturePartOf() picks the picture bytes,
 * renderComplete() lays out and draws the text with them, and the callers take the result as PNG
 * bytes or as a raster. The setters fill fields that the drawing reads, so they must run before
 * it. Composing failures are logged and leave the earlier field values, or the bare picture part,
 * as the result.
 */
#include "core/models/signature_preference.h"

#include "core/clock.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/date_pattern.h"
#include "core/models/signature_fonts.h"
#include "core/models/signer_settings.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const QString kBlankPicture = QStringLiteral(":/brand/assets/icon/empty-image.png");
constexpr int kNameFontSize = 100;
constexpr int kNameMarginX = 60;
constexpr int kNameMarginY = 30;
// Pixels at or below this alpha do not count as ink, so faint antialiasing traces do not widen the
// cropped box.
constexpr int kInkAlpha = 8;
constexpr int kInkPadding = 2;
// A paragraph without width limit: wide enough for any line a template produces.
constexpr qreal kUnlimitedWidth = 1.0e7;

const Logger& logger() {
    static const Logger log(QStringLiteral("SignPreference "));
    return log;
}

// A composing failure: logged with the error and where it was caught, never passed on.
void logSevere(const QString& message, const std::exception& e) {
    logger().severe(message + errorText(e), std::nullopt, currentStackTrace());
}

bool englishInterface() { return SignerSettings::instance().selectedLanguage == LanguageTypes::english; }

QLocale interfaceLocale() { return languageLocale(SignerSettings::instance().selectedLanguage); }

int roundHalfAway(qreal v) { return static_cast<int>(std::round(v)); }

// One laid-out text paragraph: its lines, the width of the widest and the total height.
struct Paragraph {
    // QTextLayout cannot be copied; holding it by pointer lets a Paragraph be returned and moved
    // into a vector.
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
};

QFont drawingFont(const QString& family, int pixelSize) {
    QFont font(family);
    // Qt rejects pixel sizes of zero or less, so the size is raised to at least 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Lays text out left to right from its start; lines past maxLines are neither laid out nor drawn.
Paragraph layOut(const QString& text, const QFont& font, qreal maxWidth, int maxLines) {
    Paragraph p;
    p.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    // With a real limit, a line breaks between words, or inside a word that is too long on its
    // own.
    option.setWrapMode(maxWidth >= kUnlimitedWidth ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.layout->setTextOption(option);
    p.layout->setCacheEnabled(true);
    p.layout->beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = p.layout->createLine();
        if (!line.isValid())
            break;
        // The width must be set before height and natural width are read, because setting it is
        // what fills the line with text.
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, p.height));
        p.height += line.height();
        p.width = std::max(p.width, line.naturalTextWidth());
    }
    p.layout->endLayout();
    return p;
}

QImage newCanvas(int width, int height) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("empty canvas " + std::to_string(width) + "x" + std::to_string(height));
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        throw std::runtime_error("cannot allocate a canvas of " + std::to_string(width) + "x" + std::to_string(height));
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is painted
    // over it.
    canvas.fill(Qt::transparent);
    return canvas;
}

void preparePainter(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

QByteArray encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("PNG encoding failed");
    return bytes;
}

QImage decodePicture(const QByteArray& bytes) {
    QImage picture;
    if (bytes.isEmpty() || !picture.loadFromData(bytes))
        throw std::runtime_error("the picture cannot be decoded");
    return picture;
}

QByteArray blankPicture() {
    QFile file(kBlankPicture);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing asset " + kBlankPicture.toStdString());
    return file.readAll();
}

// One value of an integer text modulo 2^32, as a 32-bit ARGB colour.
std::optional<quint32> parseInteger(const QString& raw) {
    QString s = raw.trimmed();
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // A bare sign or a bare "0x" has no digits and gives no value.
    if (s.isEmpty())
        return std::nullopt;
    quint32 value = 0;  // unsigned arithmetic wraps, which is exactly the masking
    for (const QChar c : s) {
        // isDigit() also accepts digits of other scripts, hence the bound of 128; anything that is
        // not a digit of the base ends the parse with no value.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * static_cast<quint32>(base) + static_cast<quint32>(digit);
    }
    // Negative texts wrap to the same bits: "-16777216" becomes 4294967296 - 16777216 =
    // 4278190080, which is 0xFF000000, opaque black.
    return negative ? 0u - value : value;
}

}  // namespace

// A missing or unknown name and "EMPTY" all select LEFT. "TOP" sets the ratio to 1/6, while "top"
// does not match and gives LEFT with 0.25. The ratio is reset here, so one measured by
// refreshRation() is lost.
void SignaturePreference::setLayout(const std::optional<QString>& layoutName) {
    const auto chosen = signatureLayoutFromName(layoutName.value_or(QString()));
    layout = chosen && *chosen != SignatureLayout::EMPTY ? *chosen : SignatureLayout::LEFT;
    ratio = initialRatio(layout);
}

// Absent or blank text means the default colour; other text that is not an integer throws
// std::invalid_argument.
quint32 SignaturePreference::parseColor(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return kDefaultColor;
    const auto value = parseInteger(*text);
    if (!value)
        throw std::invalid_argument("colour is not an integer: \"" + text->toStdString() + "\"");
    return *value;
}

void SignaturePreference::setColor(const std::optional<QString>& text, const std::optional<QString>& graphic) {
    // Both texts are parsed before either field is assigned, so a throw leaves the old pair of
    // colours intact.
    const quint32 t = parseColor(text);
    const quint32 g = parseColor(graphic);
    textColor = t;
    graphicColor = g;
}

void SignaturePreference::setSignerName(const std::optional<QString>& stored, const std::optional<QString>& givenName,
                                        const std::optional<QString>& surnameText) {
    // Both parts are stored even when a stored signer name wins below, because the text template
    // inserts them separately.
    name = givenName.value_or(QString());
    surname = surnameText.value_or(QString());
    signerName = stored && !stored->isEmpty() ? *stored : name + QLatin1Char(' ') + surname;
}

// The arguments are taken by value so that they live in the coroutine's own frame. Without base64
// the current image and key stay, and the complete image is still composed anew.
QCoro::Task<> SignaturePreference::initImage(std::optional<QString> key, std::optional<QString> base64) {
    try {
        if (base64) {
            auto decoded = QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Malformed base64 ends the call before any field is changed.
            if (!decoded)
                co_return;
            image = *decoded;
            imgKey = key.value_or(QString());
        }
        // The ratio is measured on completeImage, so composing has to come first.
        completeImage = co_await createCompleteSignatureImage(layout);
        co_await refreshRation();
    } catch (...) {
        // The preference keeps what was set before the failure.
    }
}

// Measures height / width of the composed picture: 512 x 128 gives 0.25. If completeImage cannot
// be decoded, the error is logged and the previous ratio stays.
QCoro::Task<> SignaturePreference::refreshRation() {
    try {
        const QImage picture = decodePicture(completeImage);
        ratio = static_cast<double>(picture.height()) / picture.width();
    } catch (const std::exception& e) {
        logSevere(QStringLiteral("IMAGE.INIT.RATIO.ERROR: "), e);
    }
    co_return;
}

// Expands the template's placeholders one after another and splits the result into the rows to
// draw. Later replacements also see text inserted by earlier ones, so a "%b" inside the reason
// breaks the line as well.
QStringList SignaturePreference::parseWetSignatureTextAndSplit() const {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
    const QString dateText = formatDatePattern(now, date, interfaceLocale());

    QString result = text;
    result.replace(QLatin1String("%n"), name);
    result.replace(QLatin1String("%s"), surname);
    result.replace(QLatin1String("%d"), dateText);

    QString reason;
    // Three cases: the word "empty" inserts nothing, other text is inserted as it stands, and an
    // unset reason shows a prompt in the interface language.
    if (!reasonText.isEmpty() && reasonText.trimmed() == QLatin1String("empty"))
        reason = QString();
    else if (!reasonText.isEmpty())
        reason = reasonText;
    else
        reason = englishInterface() ? QStringLiteral("<reason for signing>") : QStringLiteral("<motivo della firma>");
    result.replace(QLatin1String("%r"), reason);
    result.replace(QLatin1String("%b"), QLatin1String("\n"));

    // split() would turn an empty text into one empty row; returning here gives no rows at all.
    if (result.isEmpty())
        return {};
    // The pair is replaced first; replacing '\r' on its own first would turn one "\r\n" into two
    // breaks.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = result.split(QLatin1Char('\n'));
    // A closing break adds no row: "A%bB%b" gives "A" and "B". Only one is dropped, so further
    // blank rows at the end remain.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Draws the signer name on a canvas larger than its text box, finds the box of visible pixels and
// returns that part as PNG.
QByteArray SignaturePreference::renderBuilt() const {
    const QFont font = drawingFont(SignatureFonts::instance().family(fontFamily), kNameFontSize);
    const Paragraph p = layOut(signerName, font, kUnlimitedWidth, 1);
    const int width = roundHalfAway(p.width + 2 * kNameMarginX);
    const int height = roundHalfAway(p.height + 2 * kNameMarginY);

    QImage canvas = newCanvas(width, height);
    {
        // The block ends the painter before the canvas pixels are read.
        QPainter painter(&canvas);
        preparePainter(painter);
        painter.setPen(QColor::fromRgba(graphicColor));
        p.layout->draw(&painter, QPointF(kNameMarginX, kNameMarginY));
    }

    // Script fonts reach far outside their advance box, hence the generous margins; the ink box
    // is what remains, with a little air around it.
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        // The canvas format stores 32 bits a pixel, which allows the cast; constScanLine() avoids
        // detaching the image.
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) > kInkAlpha) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // With no ink, as for a blank name or a fully transparent colour, the box was never set, so
    // the whole canvas is returned instead of a crop.
    if (maxX < 0)
        return encodePng(canvas);

    // The padding must not leave the canvas: ink from 61 to 200 gives 59 to 202, a crop 144 wide,
    // while ink starting at 1 is held at 0.
    const int left = std::clamp(minX - kInkPadding, 0, width - 1);
    const int top = std::clamp(minY - kInkPadding, 0, height - 1);
    const int right = std::clamp(maxX + kInkPadding, 0, width - 1);
    const int bottom = std::clamp(maxY + kInkPadding, 0, height - 1);
    QImage cropped = newCanvas(right - left + 1, bottom - top + 1);
    {
        QPainter painter(&cropped);
        // The negative offset moves the box's top left corner to the origin; what falls outside
        // the crop is cut off.
        painter.drawImage(QPoint(-left, -top), canvas);
    }
    return encodePng(cropped);
}

// A failed rendering is logged and the previous builtImage stays.
QCoro::Task<> SignaturePreference::createBuiltSignatureImage() {
    try {
        builtImage = renderBuilt();
    } catch (const std::exception& e) {
        logSevere(QStringLiteral("BUILT.IMAGE.ERROR: "), e);
    }
    co_return;
}

// TEXT takes the blank picture, otherwise an uploaded image goes before the drawn name. The name
// is drawn anew on each such call, so changes to name, font or colour take effect, and builtImage
// is updated as a side effect.
QByteArray SignaturePreference::picturePartOf(SignatureLayout target) {
    if (target == SignatureLayout::TEXT)
        return blankPicture();
    if (!image.isEmpty())
        return image;
    builtImage = renderBuilt();
    return builtImage;
}

// Places picture and text in one of two arrangements, stacked for TOP, BOTTOM and TEXT or side by
// side for LEFT and RIGHT, and sizes the canvas to hold both. FULL is the picture alone, without
// text. Throws when the picture cannot be decoded or the canvas cannot be made.
QImage SignaturePreference::renderComplete(SignatureLayout target, const QByteArray& picturePart) {
    const QImage picture = decodePicture(picturePart);
    if (target == SignatureLayout::FULL)
        return picture;
    const qreal pw = picture.width();
    const qreal ph = picture.height();

    const QStringList texts = parseWetSignatureTextAndSplit();
    // A single row may wrap once; with several rows each gets one line, and what does not fit in
    // it is not drawn. This matters only side by side, as stacked text has no width limit.
    const int maxLines = texts.size() <= 1 ? 2 : 1;
    const bool sideBySide =
        target != SignatureLayout::TOP && target != SignatureLayout::BOTTOM && target != SignatureLayout::TEXT;
    const int pixelSize = fontSize * (sideBySide ? 10 : 5);
    const QFont font = drawingFont(SignatureFonts::instance().textFamily(), pixelSize);
    // The limit grows with font size and picture width, with 512 as the least width counted: at
    // font size 12 a picture 600 wide allows 600 * 12 / 3 = 2400, one 300 wide 4 * 512 = 2048.
    const qreal maxWidth = !sideBySide ? kUnlimitedWidth : pw >= 512 ? pw * fontSize / 3.0 : fontSize / 3.0 * 512.0;

    std::vector<Paragraph> lines;
    qreal tw = 0;
    qreal th = 0;
    for (const QString& t : texts) {
        lines.push_back(layOut(t, font, maxWidth, maxLines));
        tw = std::max(tw, lines.back().width);
        th += lines.back().height;
    }

    QPointF picturePos;
    std::vector<QPointF> linePos;
    int width = 0;
    int height = 0;
    if (!sideBySide) {
        // The wider part sets the canvas width and the other is centred: a picture 512 wide under
        // text 700 wide starts at x = 94.
        width = tw <= pw ? static_cast<int>(pw) : roundHalfAway(tw);
        height = roundHalfAway(ph + th);
        picturePos.setX(tw > pw ? (tw - pw) / 2 : 0);
        // BOTTOM puts the text at the top and the picture below it; TOP and TEXT start the text
        // under the picture.
        qreal y = target == SignatureLayout::BOTTOM ? 0 : ph;
        picturePos.setY(target == SignatureLayout::BOTTOM ? th : 0);
        for (const Paragraph& p : lines) {
            // Both branches centre the row on the canvas: with pw 600, tw 400 and a row 300 wide,
            // x = 50 + 100 = 150.
            const qreal x = tw < pw ? (tw - p.width) / 2 + (pw - tw) / 2 : (tw - p.width) / 2;
            linePos.emplace_back(x, y);
            y += p.height;
        }
    } else {
        // The lower part is centred against the taller one: ph 200 and th 120 start the text at y
        // = 40.
        qreal y = ph >= th ? (ph - th) / 2 : 0;
        picturePos.setY(ph >= th ? 0 : (th - ph) / 2);
        picturePos.setX(target == SignatureLayout::RIGHT ? tw : 0);
        for (const Paragraph& p : lines) {
            // For RIGHT the rows end at the picture's left edge, so shorter ones are indented;
            // otherwise they all start at its right edge.
            linePos.emplace_back(target == SignatureLayout::RIGHT ? tw - p.width : pw, y);
            y += p.height;
        }
        width = roundHalfAway(pw + tw);
        height = ph >= th ? static_cast<int>(ph) : roundHalfAway(th);
    }

    QImage canvas = newCanvas(width, height);
    {
        QPainter painter(&canvas);
        preparePainter(painter);
        painter.drawImage(picturePos, picture);
        painter.setPen(QColor::fromRgba(textColor));
        // linePos was filled in the order of lines, so one index serves both.
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i].layout->draw(&painter, linePos[i]);
    }
    return canvas;
}

// Nothing is awaited inside; the drawing runs in one go on the calling thread.
QCoro::Task<QByteArray> SignaturePreference::createCompleteSignatureImage(SignatureLayout target) {
    co_return completeSignatureImage(target);
}

// picturePart is an output that callers fall back on when no image is returned. That happens after
// a logged failure, and for FULL when drawFull is false.
std::optional<QImage> SignaturePreference::drawComplete(SignatureLayout target, QByteArray& picturePart,
                                                        bool drawFull) {
    // EMPTY is never drawn by the program; it is drawn as LEFT, the layout it defaults to.
    if (target == SignatureLayout::EMPTY)
        target = SignatureLayout::LEFT;
    try {
        // Assigned before drawing, so the bytes are still available if renderComplete() throws.
        picturePart = picturePartOf(target);
        // FULL needs no composing, so a caller that wants bytes gets the picture's own, without
        // decoding and encoding them again.
        if (target == SignatureLayout::FULL && !drawFull)
            return std::nullopt;
        return renderComplete(target, picturePart);
    } catch (const std::exception& e) {
        logSevere(QStringLiteral("COMPLETE.IMAGE.ERROR: "), e);
    }
    return std::nullopt;
}

// Returns the PNG of the drawn image, or the picture part when nothing was drawn or encoding
// failed. The result is empty if even the picture part could not be obtained.
QByteArray SignaturePreference::completeSignatureImage(SignatureLayout target) {
    QByteArray picturePart;
    const std::optional<QImage> drawn = drawComplete(target, picturePart, false);
    try {
        return drawn ? encodePng(*drawn) : picturePart;
    } catch (const std::exception& e) {
        logSevere(QStringLiteral("COMPLETE.IMAGE.ERROR: "), e);
    }
    return picturePart;
}

// Skips the PNG step and asks for FULL to be drawn too, since the caller needs pixels.
QImage SignaturePreference::completeSignatureRaster(SignatureLayout target) {
    QByteArray picturePart;
    const std::optional<QImage> drawn = drawComplete(target, picturePart, true);
    // After a failed drawing the picture part alone is decoded; bytes that cannot be decoded give
    // a null image, which the caller has to expect.
    return drawn ? *drawn : QImage::fromData(picturePart);
}
