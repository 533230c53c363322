/*
 * Parses properties text into a hash and keeps the program's configuration in one object built on
 * first use. The text passes through logicalLines(), which joins continued lines and drops
 * comments; parse() then finds where each key ends while the escapes are still in place, and
 * unescape() resolves key and value separately. A failure to read or parse is logged by the
 * constructor, which leaves the values empty and loaded() false. A reference from instance() must
 * not be kept across resetInstance().
 */
#include "core/environment_properties.h"

#include "core/logger.h"

#include <QFile>

#include <stdexcept>

namespace {

std::unique_ptr<EnvironmentProperties>& slot() {
    static std::unique_ptr<EnvironmentProperties> properties;
    return properties;
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\f'); }

// Joins continued lines into logical lines (the continuation's leading blanks are dropped).
QStringList logicalLines(const QString& text) {
    QString normalised = text;
    // "\r\n" must go first: replacing the single '\r' first would make two line ends out of one,
    // and a continued line would then join the empty line between them instead of the next text.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList out;
    QString current;
    bool continuing = false;
    for (QString line : normalised.split(QLatin1Char('\n'))) {
        if (continuing) {
            qsizetype i = 0;
            while (i < line.size() && isBlank(line.at(i)))
                ++i;
            line = line.mid(i);
        } else {
            qsizetype i = 0;
            while (i < line.size() && isBlank(line.at(i)))
                ++i;
            // Comment marks count only where a new logical line starts; a continuation that begins
            // with '#' is kept as part of the value.
            if (i < line.size() && (line.at(i) == QLatin1Char('#') || line.at(i) == QLatin1Char('!')))
                continue;
        }
        // An odd number of trailing backslashes continues the line.
        qsizetype slashes = 0;
        while (slashes < line.size() && line.at(line.size() - 1 - slashes) == QLatin1Char('\\'))
            ++slashes;
        // Backslashes pair up as escaped backslashes. Two at the end are one literal backslash and
        // the line stops; with three, one is left over, continues the line and is cut off below.
        const bool continues = slashes % 2 == 1;
        current += continues ? line.left(line.size() - 1) : line;
        continuing = continues;
        if (!continues) {
            out << current;
            current.clear();
        }
    }
    // The text ended on a continuation; what was gathered so far still counts as a line.
    if (continuing)
        out << current;
    return out;
}

QString unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A backslash with nothing after it is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const QChar e = s.at(++i);
        switch (e.unicode()) {
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'u': {
                bool ok = false;
                const ushort code = s.mid(i + 1, 4).toUShort(&ok, 16);
                if (!ok || s.mid(i + 1, 4).size() != 4)
                    throw std::runtime_error("malformed \\u escape in a properties text");
                // One escape gives one UTF-16 unit; a character beyond the 16-bit range is written
                // as two escapes, whose units end up side by side here.
                out += QChar(code);
                i += 4;
                break;
            }
            default:
                out += e;  // "\=", "\:", "\\", "\#" and any other character stand for themselves
        }
    }
    return out;
}

}  // namespace

QHash<QString, QString> PropertiesReader::parse(const QString& text) {
    QHash<QString, QString> values;
    for (const QString& line : logicalLines(text)) {
        qsizetype i = 0;
        while (i < line.size() && isBlank(line.at(i)))
            ++i;
        if (i == line.size())
            continue;
        const qsizetype keyStart = i;
        while (i < line.size()) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\\')) {
                // Steps over the escaped character too, so an escaped separator does not end the
                // key: "a\=b=c" gives the key "a=b" and the value "c".
                i += 2;
                continue;
            }
            if (c == QLatin1Char('=') || c == QLatin1Char(':') || isBlank(c))
                break;
            ++i;
        }
        const qsizetype keyEnd = qMin(i, line.size());
        while (i < line.size() && isBlank(line.at(i)))
            ++i;
        // At most one separator is consumed, so "a==b" gives the value "=b". Blanks alone also
        // separate, and a key with nothing after it gets an empty value.
        if (i < line.size() && (line.at(i) == QLatin1Char('=') || line.at(i) == QLatin1Char(':'))) {
            ++i;
            while (i < line.size() && isBlank(line.at(i)))
                ++i;
        }
        // Unescaping comes after the split, so blanks and separators written as escapes survive. A
        // later line with the same key replaces the earlier one.
        values.insert(unescape(line.mid(keyStart, keyEnd - keyStart)), unescape(line.mid(i)));
    }
    return values;
}

EnvironmentProperties& EnvironmentProperties::instance() {
    if (!slot())
        slot().reset(new EnvironmentProperties);
    return *slot();
}

void EnvironmentProperties::resetInstance() { slot().reset(); }

EnvironmentProperties::EnvironmentProperties() {
    const QString override = qEnvironmentVariable("QUILLORA_ENVIRONMENT");
    source_ = override.isEmpty() ? builtInPath() : override;
    try {
        QFile file(source_);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + source_.toStdString() + ": " + file.errorString().toStdString());
        // A named file that cannot be read leaves the configuration empty rather than falling
        // back to the built-in one: a test or local run must never reach the real service.
        values_ = PropertiesReader::parse(QString::fromUtf8(file.readAll()));
        // Reached only after parse() has returned; a malformed escape throws before values_ is
        // assigned, so no partly read configuration is kept.
        loaded_ = true;
    } catch (const std::exception& e) {
        Logger::padded(QStringLiteral("Environment")).severe(QStringLiteral("ENV.PROPERTIES.ERR: ") + errorText(e));
    }
}

// Gives the text untrimmed and tells an empty value from an absent key, which text() treats alike.
std::optional<QString> EnvironmentProperties::value(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

QString EnvironmentProperties::text(const QString& key, const QString& fallback) const {
    const QString v = values_.value(key).trimmed();
    return v.isEmpty() ? fallback : v;
}
