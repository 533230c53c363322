#pragma once

// The bytes of each incremental update after a signed revision read as a tokenizer reads them:
// an update must be nothing but the bodies its own cross-reference entries list, at their
// places, with blanks and comments between, then that section, startxref and %%EOF. A reader
// that rebuilds the table reads every other header, trailer or object stream it finds.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace pdf::detail {

class XrefSections;

class UpdateSyntax {
public:
    // The bytes and `sections` (a reading of them) must outlive it.
    UpdateSyntax(std::span<const std::uint8_t> bytes, XrefSections& sections) : bytes_(bytes), sections_(sections) {}

    // The first update from `from` on that is more than that, described; none when there is none.
    // Each update is read once, for every revision it follows.
    std::optional<std::string> faultAfter(std::uint64_t from);

private:
    struct Update {
        std::optional<std::uint64_t> next;  // where the next update starts; none at the end
        std::optional<std::string> fault;
    };
    Update read(std::uint64_t start);

    std::span<const std::uint8_t> bytes_;
    XrefSections& sections_;
    std::map<std::uint64_t, Update> updates_;
};

}  // namespace pdf::detail
