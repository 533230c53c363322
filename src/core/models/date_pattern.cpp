/*
 * Walks a date pattern once from left to right, copying quoted text and other characters, and
 * hands each run of one repeated ASCII letter to field. There the letter picks the part of the
 * date and the run's length picks the digits or the short or long name. Names and the am/pm text
 * come from the locale, numbers do not.
 */
#include "core/models/date_pattern.h"

namespace {

// The width is a minimum and never cuts: 7 at width 2 gives "07", 2024 at width 1 stays "2024".
QString padded(int value, qsizetype width) { return QStringLiteral("%1").arg(value, int(width), 10, QLatin1Char('0')); }

QString field(QChar letter, qsizetype count, const QDateTime& time, const QLocale& locale) {
    const QDate date = time.date();
    const QTime clock = time.time();
    switch (letter.unicode()) {
        case 'y':
            // Only a run of exactly two shortens the year: 2005 gives "05" for "yy" but "2005" for
            // "y" or "yyyy".
            return count == 2 ? padded(date.year() % 100, 2) : padded(date.year(), count);
        case 'M':
        case 'L':
            if (count >= 4)
                return locale.standaloneMonthName(date.month(), QLocale::LongFormat);
            if (count == 3)
                return locale.standaloneMonthName(date.month(), QLocale::ShortFormat);
            return padded(date.month(), count);
        case 'd':
            return padded(date.day(), count);
        case 'E':
            return locale.dayName(date.dayOfWeek(), count >= 4 ? QLocale::LongFormat : QLocale::ShortFormat);
        case 'H':
            return padded(clock.hour(), count);
        case 'k':
            // Counts 1 to 24, so midnight is 24, where 'H' gives 0.
            return padded(clock.hour() == 0 ? 24 : clock.hour(), count);
        case 'h':
            // Counts 1 to 12: hours 0 and 12 both give 12 and 15 gives 3, while 'K' below gives 0
            // for the first two.
            return padded(clock.hour() % 12 == 0 ? 12 : clock.hour() % 12, count);
        case 'K':
            return padded(clock.hour() % 12, count);
        case 'm':
            return padded(clock.minute(), count);
        case 's':
            return padded(clock.second(), count);
        // Padding to three digits first keeps the place value: 45 ms is "045", so "S" gives "0",
        // "SS" gives "04" (cut, not rounded) and "SSSS" gives "0450".
        case 'S':
            // Fractions of a second, as many digits as letters.
            return padded(clock.msec(), 3).left(count).leftJustified(count, QLatin1Char('0'));
        case 'a':
            return clock.hour() < 12 ? locale.amText() : locale.pmText();
        default:
            // Letters without a meaning here come back unchanged, the whole run of them.
            return QString(count, letter);
    }
}

}  // namespace

QString formatDatePattern(const QDateTime& time, const QString& pattern, const QLocale& locale) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                out += c;
                i += 2;
                continue;
            }
            // Quoted literal up to the closing quote (or the end); '' inside gives one quote.
            ++i;
            // For example, "h 'o''clock'" at 15:00 gives "3 o'clock".
            while (i < n) {
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern.at(i++);
            }
            continue;
        }
        if (!c.isLetter() || c.unicode() > 127) {
            out += c;
            ++i;
            continue;
        }
        // A run ends where the letter changes, so "ddMM" is two fields even without a separator.
        qsizetype run = 1;
        while (i + run < n && pattern.at(i + run) == c)
            ++run;
        out += field(c, run, time, locale);
        i += run;
    }
    return out;
}
