#pragma once

// Whether the cross-reference entries of later updates name the objects they point at.

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pdf::detail {

// The object number and generation of the "N G obj" that starts at `offset` (after white
// space), none when the bytes there start no object.
std::optional<QPDFObjGen> objectHeaderAt(std::span<const std::uint8_t> bytes, std::int64_t offset);

// Checks every entry of `latest` (the whole file `bytes`, read without repair) that the signed
// revision `revision` does not hold as it is: an object at an offset must start there with its own
// "N G obj", one in an object stream must be the one that stream's index lists at that place,
// each in its own bytes. Another reader would show other objects than qpdf reads: describes the
// first entry that fails, none when all hold.
std::optional<std::string> misplacedEntry(QPDF& latest, QPDF& revision, std::span<const std::uint8_t> bytes);

}  // namespace pdf::detail
