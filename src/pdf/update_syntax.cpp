/*
 * Checks the updates appended to a PDF for places where a reader that follows the cross-reference
 * data and one that rebuilds it by scanning would see different objects. faultAfter walks from
 * update to update and keeps each result by its start offset. read takes one update in two stages:
 * it scans the bytes for whole bodies, the cross-reference section and the end marker, noting each
 * body in a map, and then compares that map with the section's entries in both directions. A fault
 * is returned as text, and the first one ends the walk.
 */
#include "pdf/update_syntax.h"

#include "pdf/plain_syntax.h"
#include "pdf/xref_sections.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pdf::detail {

namespace {

using Kind = PlainLexer::Kind;
using Token = PlainLexer::Token;

bool isKeyword(const Token& t, std::string_view word) {
    return t.kind == Kind::keyword &&
           std::string_view(reinterpret_cast<const char*>(t.text.data()), t.text.size()) == word;
}

// What a body's value says of its stream, from its top dictionary.
struct Head {
    bool dictionary = false;
    std::optional<std::string> type;
    // Either the length itself or the object that holds it. passValue clears both before it sets
    // one, so a repeated /Length counts by its last value.
    std::optional<long long> length;
    std::optional<QPDFObjGen> lengthObject;
};

// Past one whole value whose first token is `first`; false when the bytes are no value.
bool passValue(PlainLexer& lex, const Token& first, Head& head) {
    // The containers still open, outermost first. Tokens count as entries only at depth 1 of a top
    // dictionary; deeper ones are just matched for nesting.
    std::vector<Kind> open;
    head.dictionary = first.kind == Kind::dictionaryOpen;
    // Flips with each entry. In << /Length 12 /Kids [1 2] >> it is false after /Length, true after
    // 12, false after /Kids and true again once the array closes.
    bool key = true;
    std::string name;
    // An entry of the top dictionary, key or value, once it is whole.
    const auto entry = [&](const Token& t) {
        if (key) {
            if (t.kind != Kind::name)
                return false;
            name = PlainLexer::nameOf(t.text);
        } else if (name == "/Type" && t.kind == Kind::name) {
            head.type = PlainLexer::nameOf(t.text);
        } else if (name == "/Length") {
            head.length.reset();
            head.lengthObject.reset();
            if (t.kind == Kind::integer)
                head.length = t.integer;
            else if (t.kind == Kind::reference)
                head.lengthObject = t.reference;
        }
        key = !key;
        return true;
    };
    for (Token t = first;; t = lex.next()) {
        switch (t.kind) {
            case Kind::end:
            case Kind::bad:
                return false;
            case Kind::dictionaryOpen:
            case Kind::arrayOpen:
                // A key has to be a name, so no container may open where a key is due.
                if (open.size() == 1 && head.dictionary && key)
                    return false;
                open.push_back(t.kind);
                continue;
            case Kind::dictionaryClose:
            case Kind::arrayClose: {
                const Kind opened = t.kind == Kind::dictionaryClose ? Kind::dictionaryOpen : Kind::arrayOpen;
                if (open.empty() || open.back() != opened)
                    return false;
                // The last key has no value.
                if (open.size() == 1 && head.dictionary && !key)
                    return false;
                open.pop_back();
                if (open.empty())
                    return true;
                // The closing token stands for the whole nested value, so a /Length that is an
                // array leaves no length.
                if (open.size() == 1 && head.dictionary && !entry(t))
                    return false;
                continue;
            }
            // Other keywords, such as endobj, are no values and mean that the value broke off.
            case Kind::keyword:
                if (!isKeyword(t, "true") && !isKeyword(t, "false") && !isKeyword(t, "null"))
                    return false;
                break;
            default:
                break;
        }
        if (open.empty())
            return true;
        if (open.size() == 1 && head.dictionary && !entry(t))
            return false;
    }
}

// A header as a writer writes it and every reader reads it alike: digits without a sign or a
// leading zero, of numbers in range, with blanks alone between its tokens.
bool plainHeader(std::span<const std::uint8_t> bytes, const Token& number, const Token& generation, std::size_t end) {
    const auto plain = [](const Token& t, std::size_t digits, long long max) {
        // 007 and +7 fail while a lone 0 passes, which generations need; object number 0 is
        // refused separately below.
        return !t.text.empty() && t.text.size() <= digits && isDecimalDigit(t.text[0]) &&
               (t.text.size() == 1 || t.text[0] != '0') && t.integer <= max;
    };
    // The token's text points into `bytes`, so the difference of the addresses is its offset.
    const auto from = static_cast<std::size_t>(number.text.data() - bytes.data());
    return plain(number, 10, INT32_MAX) && number.integer > 0 && plain(generation, 5, 65535) &&
           std::none_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end), [](std::uint8_t c) { return c == '%'; });
}

struct Found {
    int number = 0;
    int generation = 0;
    std::size_t gap = 0;  // where the blanks before it start
    bool objectStream = false;
    // Set once an entry of the update's own section leads to this body.
    bool listed = false;
};

}  // namespace

// A walk that meets an offset read before takes the kept result. It comes to an end because `next`
// lies behind the update just read and is empty at the end of the file.
std::optional<std::string> UpdateSyntax::faultAfter(std::uint64_t from) {
    for (std::optional<std::uint64_t> at = from; at;) {
        auto found = updates_.find(*at);
        if (found == updates_.end())
            found = updates_.emplace(*at, read(*at)).first;
        if (found->second.fault)
            return found->second.fault;
        at = found->second.next;
    }
    return std::nullopt;
}

UpdateSyntax::Update UpdateSyntax::read(std::uint64_t start) {
    const auto at = [](std::size_t offset) { return std::to_string(offset); };
    const auto fault = [](std::string text) { return Update{std::nullopt, std::move(text)}; };
    const auto stray = [&](std::size_t offset) {
        return fault("bytes at offset " + at(offset) +
                     " of a later update are no body its entries list: a reader that rebuilds the table reads them");
    };
    PlainLexer lex(bytes_, static_cast<std::size_t>(start), true);
    std::map<std::size_t, Found> bodies;
    std::set<int> numbers;
    // Moves to the end of each body. An entry may point anywhere from here to the next body's
    // first digit.
    std::size_t gap = static_cast<std::size_t>(start);
    std::optional<std::size_t> last;  // the body just read
    std::optional<std::size_t> section;
    Token t = lex.next();
    for (;; t = lex.next()) {
        const std::size_t from = lex.start();
        if (t.kind == Kind::end) {
            // Reaching the end without a body is no fault and ends the walk; bodies that no
            // section follows are one.
            if (bodies.empty())
                return {};
            return stray(bodies.begin()->first);
        }
        if (isKeyword(t, "xref")) {
            section = from;
            // The end of the data is none of the accepted tokens, so it stops this loop too.
            for (t = lex.next(); !isKeyword(t, "trailer"); t = lex.next())
                if (t.kind != Kind::integer && !isKeyword(t, "n") && !isKeyword(t, "f"))
                    return stray(lex.start());
            Head head;
            if (!passValue(lex, lex.next(), head) || !head.dictionary)
                return stray(lex.start());
            t = lex.next();
            if (!isKeyword(t, "startxref"))
                return stray(lex.start());
            break;
        }
        if (isKeyword(t, "startxref") && last) {
            // The body just read is the update's cross-reference stream.
            section = *last;
            break;
        }
        if (isKeyword(t, "trailer"))
            return fault("a trailer at offset " + at(from) +
                         " of a later update lies outside its cross-reference table: a reader that rebuilds the "
                         "table takes its catalog");
        if (t.kind != Kind::integer)
            return stray(from);
        const Token number = t;
        const Token generation = lex.next();
        // A second token that is no integer is tested as the keyword itself and fails there,
        // without reading further.
        const Token keyword = generation.kind == Kind::integer ? lex.next() : generation;
        if (!isKeyword(keyword, "obj"))
            return stray(from);
        if (!plainHeader(bytes_, number, generation, lex.at()))
            return fault("a body header at offset " + at(from) +
                         " of a later update is spelt so that its entries cannot name it: a reader that rebuilds "
                         "the table reads it");
        const int n = static_cast<int>(number.integer);
        // The number alone counts, so two generations of one object in the same update are refused
        // as well.
        if (!numbers.insert(n).second)
            return fault("object " + std::to_string(n) + " is written twice in the later update at offset " +
                         at(static_cast<std::size_t>(start)) + ": readers take different bodies");
        Head head;
        if (!passValue(lex, lex.next(), head))
            return stray(lex.start());
        t = lex.next();
        const bool stream = isKeyword(t, "stream");
        if (stream) {
            // The data starts behind the line break after the keyword, be it CR LF or one of the
            // two alone.
            std::size_t data = lex.at();
            if (data < bytes_.size() && bytes_[data] == '\r')
                ++data;
            if (data < bytes_.size() && bytes_[data] == '\n')
                ++data;
            std::optional<long long> length = head.length;
            // A length held by another object is looked up in the file's latest revision. One that
            // cannot be read or is no integer leaves `length` empty and is reported below.
            if (head.lengthObject) {
                try {
                    auto value = sections_.objectIn(sections_.latest(), *head.lengthObject).value;
                    if (value.isInteger())
                        length = value.getIntValue();
                } catch (const std::exception&) {
                    // read as no length below
                }
            }
            // The length is compared with the bytes left instead of being added to `data`, so a
            // huge value cannot overflow.
            if (!head.dictionary || !length || *length < 0 ||
                static_cast<std::uint64_t>(*length) > bytes_.size() - data)
                return fault("the length of the stream at offset " + at(from) + " of a later update does not read");
            // Stream data is no sequence of tokens, so a new lexer starts behind it. Finding
            // endstream there confirms the length.
            lex = PlainLexer(bytes_, data + static_cast<std::size_t>(*length), true);
            if (!isKeyword(lex.next(), "endstream"))
                return stray(lex.start());
            t = lex.next();
        }
        if (!isKeyword(t, "endobj"))
            return stray(lex.start());
        // The key is the offset of the header's first digit, the place an entry has to lead to.
        bodies[from] = {n, static_cast<int>(generation.integer), gap, stream && head.type == "/ObjStm", false};
        last = from;
        gap = lex.at();
    }
    // startxref, the section's offset, and the marker that ends the update.
    const std::size_t sectionGap = last && *section == *last ? bodies[*last].gap : gap;
    const Token offset = lex.next();
    std::size_t end = lex.at();
    while (end < bytes_.size() && isWhiteSpace(bytes_[end]))
        ++end;
    static constexpr std::string_view marker = "%%EOF";
    // Something other than an integer, or a negative one, becomes the file's size. That lies
    // behind the section and so fails the comparison below.
    std::size_t named = offset.kind == Kind::integer && offset.integer >= 0
                            ? static_cast<std::size_t>(std::min<long long>(offset.integer, bytes_.size()))
                            : bytes_.size();
    const std::size_t nameStart = named;
    // The offset may point into the blanks before the section, but not before them. With the last
    // endobj ending at 4998 and the section at 5000, the values 4998 to 5000 pass.
    while (named < *section && isWhiteSpace(bytes_[named]))
        ++named;
    if (named != *section || nameStart < sectionGap || bytes_.size() - end < marker.size() ||
        std::memcmp(bytes_.data() + end, marker.data(), marker.size()) != 0)
        return stray(lex.start());
    end += marker.size();
    // One line break after the marker still belongs to this update; the next one starts right
    // behind it.
    if (end < bytes_.size() && bytes_[end] == '\r')
        ++end;
    if (end < bytes_.size() && bytes_[end] == '\n')
        ++end;

    const XrefSection* read = nullptr;
    try {
        read = &sections_.sectionAt(static_cast<std::int64_t>(*section));
    } catch (const std::exception& e) {
        return fault("the cross-reference section at offset " + at(*section) +
                     " of a later update does not read: " + e.what());
    }
    // A section outside this chain is never reached by following the file's last section, while a
    // scan would still find the bodies next to it.
    const auto& chain = sections_.chain();
    if (std::find(chain.begin(), chain.end(), static_cast<std::int64_t>(*section)) == chain.end())
        return fault("the cross-reference section at offset " + at(*section) +
                     " is not in the chain the file's last section starts: a reader that rebuilds the table reads "
                     "the bodies of its update");
    // Every entry names a body at the top level: of this update, or one an earlier section lists.
    const RevisionTable& before = sections_.revision(start);
    std::set<std::pair<int, std::int64_t>> held;
    for (const auto& [n, entry] : read->entries) {
        // For type 2 `offset` is the number of the object stream that holds the object. The pairs
        // are kept for the last check.
        if (entry.type == 2)
            held.emplace(n, entry.offset);
        if (entry.type != 1)
            continue;
        const auto listed = [&, n = n, &entry = entry] {
            // An entry may point back before this update only if the table in force until then
            // already had the object at that offset.
            if (static_cast<std::uint64_t>(entry.offset) < start)
                return before.lists(n, entry.offset);
            // A negative offset becomes a huge number through the cast and is refused here too.
            if (static_cast<std::uint64_t>(entry.offset) >= bytes_.size())
                return false;
            auto place = static_cast<std::size_t>(entry.offset);
            // With the body before ending at 300 and the header at 302, offsets 300, 301 and 302
            // lead to the same body, whose number and generation must then match the entry.
            while (place < bytes_.size() && isWhiteSpace(bytes_[place]))
                ++place;
            const auto body = bodies.find(place);
            if (body == bodies.end() || body->second.number != n || body->second.generation != entry.generation ||
                static_cast<std::size_t>(entry.offset) < body->second.gap)
                return false;
            body->second.listed = true;
            return true;
        };
        if (!listed())
            return fault("the cross-reference section at offset " + at(*section) + " lists object " +
                         std::to_string(n) + " at offset " + std::to_string(entry.offset) +
                         ", where no body of it starts at the top level of an update");
    }
    // A table's trailer can name an additional cross-reference stream. Like the section's own
    // body, that one may be missing from the entries.
    std::optional<std::size_t> hybrid;
    if (auto stream = QPDFObjectHandle(read->trailer).getKey("/XRefStm"); !read->stream && stream.isInteger())
        hybrid = static_cast<std::size_t>(std::max<long long>(stream.getIntValue(), 0));
    // The opposite direction: a body that no entry names is skipped by a reader using the table
    // but found by a scan.
    for (const auto& [place, body] : bodies) {
        if (body.listed || place == *section || (hybrid && place == *hybrid))
            continue;
        return fault("the body of object " + std::to_string(body.number) + " at offset " + at(place) +
                     " of a later update is one its entries do not list: a reader that rebuilds the table reads it");
    }
    // What an object stream of the update holds, its entries place there.
    for (const auto& [place, body] : bodies) {
        if (!body.objectStream)
            continue;
        std::vector<int> objects;
        try {
            objects = sections_.heldBy(static_cast<std::int64_t>(place), body.number);
        } catch (const std::exception&) {
            return fault("the object stream at offset " + at(place) + " of a later update does not read");
        }
        // If stream 40 holds objects 12 and 13, the section needs type 2 entries that place both
        // of them in 40.
        for (const int object : objects)
            if (!held.contains({object, body.number}))
                return fault("object stream " + std::to_string(body.number) + " at offset " + at(place) +
                             " of a later update holds object " + std::to_string(object) +
                             ", which its entries do not place there: a reader that rebuilds the table reads it");
    }
    // Without bytes behind the marker there is no next offset, and faultAfter stops.
    return {end < bytes_.size() ? std::optional<std::uint64_t>(end) : std::nullopt, std::nullopt};
}

}  // namespace pdf::detail
