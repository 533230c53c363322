#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// "D:YYYYMMDDHHmmSS+00'00'" for a UTC time in milliseconds since the epoch.
std::string formatPdfDate(std::int64_t utcMs);

// Milliseconds since the epoch (UTC) of a PDF date ("D:" optional, later parts optional, offset
// "+HH'mm'", "-HH'mm'" or "Z"); absent when the text is not a valid date.
std::optional<std::int64_t> parsePdfDate(std::string_view text);

}  // namespace pdf
