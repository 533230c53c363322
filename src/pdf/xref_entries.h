#pragma once

// Whether the cross-reference entries of later updates name the objects they point at.

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pdf::detail {

class RevisionTable;

// The object number and generation of the "N G obj" that starts at `offset` (after white
// space), none when the bytes there start no object.
std::optional<QPDFObjGen> objectHeaderAt(std::span<const std::uint8_t> bytes, std::int64_t offset);

// The cross-reference entries of the whole file `bytes`, read without repair as `latest`: each
// is checked once, for however many signed revisions.
class EntryPlaces {
public:
    EntryPlaces(QPDF& latest, std::span<const std::uint8_t> bytes);

    // Checks every entry that a signed revision, whose table is `signedTable`, does not hold as
    // it is: an object at an offset must start there with its own "N G obj", one in an object
    // stream must be the one that stream's index lists at that place, each in its own bytes.
    // Another reader would show other objects than qpdf reads: describes the first entry that
    // fails, none when all hold. `whole` is the whole file's table as its sections read it, which
    // says which entries a revision may hold as they are.
    std::optional<std::string> misplacedAfter(const RevisionTable& signedTable, const RevisionTable& whole);

private:
    std::optional<std::string> check(QPDFObjGen og, const QPDFXRefEntry& entry);

    struct Listed {
        std::size_t section;  // that gives the entry, from the newest
        QPDFObjGen og;
        QPDFXRefEntry entry;
    };

    QPDF& latest_;
    std::span<const std::uint8_t> bytes_;
    const std::map<QPDFObjGen, QPDFXRefEntry> table_;
    std::map<int, std::optional<std::vector<int>>> indexes_;
    // The entries in use, the newest sections' first; how many of them were checked, and the
    // ones that failed.
    std::optional<std::vector<Listed>> listed_;
    std::size_t checked_ = 0;
    std::map<QPDFObjGen, std::pair<std::size_t, std::string>> failed_;
};

}  // namespace pdf::detail
