/*
 * Reads numbers, dates, names and JSON values out of text, cuts UTF-8 to a byte limit and sends a
 * synthetic tap. The integer helpers share parseInt(), which settles what counts as a number, so
 * each only adds its own fallback. JSONDecoder parses once in its constructor, and lookups then
 * read the stored tree.
 */
#include "core/utils.h"

#include "core/clock.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWindow>

#include <limits>
#include <memory>

namespace {

const QString kDatePattern = QStringLiteral("yyyy-MM-dd");

}  // namespace

QString Utils::getPath(const QString& path) { return QFileInfo(path).path(); }

QString Utils::removeExtensions(const QString& name, const QString& ext) {
    // With an empty ext the suffix would be a bare "." and the loop would eat trailing dots of the
    // name.
    if (name.isEmpty() || ext.isEmpty())
        return name;
    const QString suffix = QLatin1Char('.') + ext;
    QString out = name;
    // Repeats for doubled extensions: "a.pdf.pdf" with "pdf" becomes "a".
    while (out.endsWith(suffix))
        out.chop(suffix.size());
    return out;
}

std::optional<qint64> Utils::parseInt(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign counts only in first place and with something after it: "+5" passes, "+" alone
        // and "5-" do not.
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && t.size() > 1;
        if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    // ok turns false when the digits exceed 64 bits, so "99999999999999999999" passes the loop and
    // still gives nullopt.
    const qint64 value = t.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString Utils::intIncreases(const QString& text) {
    const auto value = parseInt(text);
    // The largest value is returned as it came, since adding 1 would overflow. Otherwise the
    // number is written anew: "007" becomes "8".
    if (!value || *value == std::numeric_limits<qint64>::max())
        return text;
    return QString::number(*value + 1);
}

qint64 Utils::intValue(const QString& text) { return parseInt(text).value_or(0); }

bool Utils::isAfterToday(const QString& text) {
    if (!QDate::fromString(text, kDatePattern).isValid())
        return true;
    // Today is taken in local time. Year, month and day are zero-padded in that order, so
    // comparing the texts compares the dates; equal texts give true.
    const QString today = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).date().toString(kDatePattern);
    return !(today > text);
}

QString Utils::getSplitField(const QString& dn) {
    for (const QString& part : dn.split(QLatin1Char(','))) {
        // Only the test is made in upper case; the value is cut from the original part and keeps
        // its case.
        if (part.toUpper().startsWith(QLatin1String("CN=")))
            return part.mid(3);
    }
    return {};
}

void Utils::simulateClick() {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window && !QGuiApplication::topLevelWindows().isEmpty())
        window = QGuiApplication::topLevelWindows().first();
    if (!window)
        return;
    const QPointF origin(0, 0);
    const QPointF global = window->mapToGlobal(QPoint(0, 0));
    QMouseEvent press(QEvent::MouseButtonPress, origin, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(0);
    QCoreApplication::sendEvent(window, &press);
    // The buttons argument is the state after the event, hence NoButton here and LeftButton on the
    // press.
    QMouseEvent release(QEvent::MouseButtonRelease, origin, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(0);
    QCoreApplication::sendEvent(window, &release);
}

// A bare value such as 42 is valid JSON but leaves both members unset, so every lookup gives
// nullopt.
JSONDecoder::JSONDecoder(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    if (json.is_object())
        jsonObject_ = std::move(json);
    else if (json.is_array())
        jsonList_ = std::move(json);
}

std::optional<QString> JSONDecoder::getStringOrNull(const QString& key) const {
    if (!jsonObject_)
        return std::nullopt;
    const auto it = jsonObject_->find(key.toStdString());
    if (it == jsonObject_->end() || it->is_null())
        return std::nullopt;
    // A string is taken without its quotes; other values are written as JSON, so 12 gives "12" and
    // true gives "true".
    const QString text = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    if (text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return text;
}

QByteArray Utils::utf8Within(const QByteArray& text, qsizetype room, bool fromEnd) {
    if (room <= 0)
        return {};
    if (text.size() <= room)
        return text;
    // Bytes of the form 10xxxxxx continue a character. Both loops step off them: "aé" is 61 C3 A9,
    // so room 2 lands on A9, steps back to C3 and keeps "a". From the end, the start moves forward
    // instead, so the result can be shorter than room but not longer.
    const auto continuation = [&](qsizetype at) { return (uchar(text.at(at)) & 0xc0) == 0x80; };
    if (fromEnd) {
        qsizetype start = text.size() - room;
        while (start < text.size() && continuation(start))
            ++start;
        return text.mid(start);
    }
    qsizetype kept = room;
    while (kept > 0 && continuation(kept))
        --kept;
    return text.left(kept);
}
