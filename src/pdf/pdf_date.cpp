/*
 * Turns UTC milliseconds since the epoch into PDF date text and reads such text back. The text
 * holds whole seconds, so a round trip drops the milliseconds. Reading moves one cursor through
 * the text from left to right, and the result counts as a date only if that cursor reaches the
 * end.
 */
#include "pdf/pdf_date.h"

#include <chrono>
#include <cstdio>

namespace pdf {

namespace {

// Plain division rounds toward zero and would put times before 1970 in the wrong second: -1 / 1000
// is 0, but this gives -1, which formats as 23:59:59 on 31 December 1969.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string formatPdfDate(std::int64_t utcMs) {
    using namespace std::chrono;
    const sys_seconds seconds{std::chrono::seconds(floorDiv(utcMs, 1000))};
    const auto day = floor<days>(seconds);
    const year_month_day ymd{day};
    const hh_mm_ss time{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "D:%04d%02u%02u%02d%02d%02d+00'00'", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<std::int64_t> parsePdfDate(std::string_view text) {
    if (text.starts_with("D:"))
        text.remove_prefix(2);
    std::size_t p = 0;
    // Takes exactly n digits or nothing. On failure neither p nor out changes, so a missing part
    // keeps its default: "D:2024" reads as 1 January 2024, 00:00:00.
    auto digits = [&](std::size_t n, int& out) {
        if (p + n > text.size())
            return false;
        int value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            char c = text[p + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        out = value;
        p += n;
        return true;
    };
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (!digits(4, year))
        return std::nullopt;
    // Each later part is optional, but only in order.
    if (digits(2, month) && digits(2, day) && digits(2, hour) && digits(2, minute))
        digits(2, second);
    int offsetMinutes = 0;
    if (p < text.size()) {
        // A half-written part ends up here too: in "D:20241" the month does not read, and the
        // left-over 1 is refused as a sign.
        char sign = text[p++];
        if (sign == '+' || sign == '-') {
            int oh = 0, om = 0;
            if (!digits(2, oh))
                return std::nullopt;
            if (p < text.size() && text[p] == '\'')
                ++p;
            if (digits(2, om) && p < text.size() && text[p] == '\'')
                ++p;
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (sign == '-' ? -1 : 1);
        } else if (sign != 'Z') {
            return std::nullopt;
        } else {
            // "Z" may be followed by a redundant "00'00'"
            int ignored = 0;
            if (digits(2, ignored) && p < text.size() && text[p] == '\'')
                ++p;
            if (digits(2, ignored) && p < text.size() && text[p] == '\'')
                ++p;
        }
    }
    if (p != text.size())
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses dates the calendar lacks, such as 30 February or month 0.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 00:30 at +01'00' is
    // 23:30 UTC of the day before.
    return duration_cast<milliseconds>((local - minutes(offsetMinutes)).time_since_epoch()).count();
}

}  // namespace pdf
