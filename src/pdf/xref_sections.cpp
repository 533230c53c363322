/*
 * Reads cross-reference tables and streams straight from the bytes and joins them into a table for
 * each revision. A revision begins at the last "startxref" before its end; `chainFrom` follows the
 * /Prev links from there, and `section` parses each offset once. `history` gathers the entries by
 * object number, and revisions whose start lies on the whole file's chain share one history, told
 * apart by their position `from_`. That chain is filled by the first call of `history`, so code
 * that uses `chain_` must have a table read first.
 */
#include "pdf/xref_sections.h"

#include "pdf/pdf_objects.h"
#include "pdf/plain_syntax.h"
#include "pdf/revision_changes.h"
#include "pdf/shared_bodies.h"
#include "pdf/xref_cursor.h"

#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

namespace pdf::detail {

using xref::Cursor;
using xref::fail;

namespace {

// The offset after the last "startxref" of the bytes. Where it points, white space may come first,
// as qpdf reads it.
std::optional<std::int64_t> lastStartXref(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view keyword = "startxref";
    // A keyword more than 4096 bytes before the end counts as absent.
    const std::size_t window = std::min<std::size_t>(bytes.size(), 4096);
    const std::string_view tail(reinterpret_cast<const char*>(bytes.data() + bytes.size() - window), window);
    const std::size_t at = tail.rfind(keyword);
    if (at == std::string_view::npos)
        return std::nullopt;
    // The position in the window becomes one in the whole span: with 10000 bytes and the keyword
    // at 4000 of the window, reading goes on at 5904 + 4000 + 9 = 9913.
    Cursor read(bytes, bytes.size() - window + at + keyword.size());
    read.spaces();
    const auto offset = read.number();
    // The caller passes the bytes cut at the revision's end, so an offset into a later update is
    // refused here too.
    if (!offset || *offset <= 0 || static_cast<std::uint64_t>(*offset) >= bytes.size())
        return std::nullopt;
    return *offset;
}

// Whether a value at `at` names a key twice in a dictionary of it.
bool repeatsAKey(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The clamp keeps `subspan` within its range; a position past the end scans no bytes.
    const auto body = Body::scanned(bytes.subspan(std::min(at, bytes.size())));
    return body && body->repeatsAKey();
}

// Whether the entry at `at` is one of 20 bytes: ten digits, five, its type, and a two-byte end of line.
bool regularEntry(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The clamp keeps the unsigned subtraction from wrapping when `at` lies past the end. After
    // this check e[0] to e[19] can be read.
    if (bytes.size() - std::min(at, bytes.size()) < 20)
        return false;
    const auto* e = bytes.data() + at;
    const auto digits = [&](std::size_t from, std::size_t count) {
        return std::all_of(e + from, e + from + count, [](std::uint8_t c) { return isDecimalDigit(c); });
    };
    // Three line ends pass: space and CR, space and LF, or CR and LF.
    const bool end = (e[18] == ' ' && (e[19] == '\r' || e[19] == '\n')) || (e[18] == '\r' && e[19] == '\n');
    return digits(0, 10) && e[10] == ' ' && digits(11, 5) && e[16] == ' ' && (e[17] == 'n' || e[17] == 'f') && end;
}

}  // namespace

const XrefSection& XrefSections::section(std::int64_t offset) {
    // The references handed out stay valid while later sections are added, since a std::map does
    // not move its elements. A section that fails is not stored, so asking again parses it again.
    if (const auto found = sections_.find(offset); found != sections_.end())
        return found->second;
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size())
        fail("a cross-reference section outside the file", offset);
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    XrefSection read = at.word("xref") ? readTable(offset) : readStream(offset);
    return sections_.emplace(offset, std::move(read)).first->second;
}

// Takes subsections until the word "trailer", then parses the dictionary after it. An entry of
// unusual length only marks the section irregular, while one without its two numbers and type
// fails the whole section.
XrefSection XrefSections::readTable(std::int64_t offset) {
    XrefSection section;
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    at.word("xref");
    for (;;) {
        at.spaces();
        if (at.word("trailer"))
            break;
        const auto first = at.number(10);
        at.spaces();
        const auto count = at.number(10);
        // The count is held against the bytes left before the loop runs, so 360 bytes allow at
        // most 20 entries. The sum must fit an int because object numbers are stored as one.
        if (!first || !count || *first + *count > INT32_MAX ||
            *count > static_cast<long long>(bytes_.size() - at.at()) / 18)
            fail("a cross-reference subsection that does not read", offset);
        std::optional<std::size_t> previousEntry;
        for (long long i = 0; i < *count; ++i) {
            at.spaces();
            const std::size_t start = at.at();
            // Entries must also follow each other without a gap: starts at 100 and 121 make the
            // section irregular even if both entries are well formed. The previous start is
            // forgotten at each subsection, whose header lies between.
            if (!regularEntry(bytes_, start) || (previousEntry && start != *previousEntry + 20))
                section.irregular = true;
            previousEntry = start;
            const auto f1 = at.number(20);
            at.spaces();
            const auto f2 = at.number(10);
            at.spaces();
            const auto type = at.next();
            if (!f1 || !f2 || !type || (*type != 'n' && *type != 'f') || *f2 > INT32_MAX)
                fail("a cross-reference entry that does not read", offset);
            // qpdf reads an entry as a line, whatever follows its type.
            at.line();
            // In a subsection that starts at 5, a first entry "0000000017 00002 n" becomes number
            // 5, type 1, generation 2, offset 17.
            section.entries.push_back(
                {static_cast<int>(*first + i), XrefEntry{*type == 'n' ? 1 : 0, static_cast<int>(*f2), *f1, 0}});
        }
    }
    // Asked of the bytes, because a parsed dictionary keeps one value for a key and no longer
    // shows the repetition.
    section.repeatedKey = repeatsAKey(bytes_, at.at());
    // The input source has a position of its own, which must be moved to where the cursor stopped
    // before qpdf parses from it.
    input_->seek(static_cast<qpdf_offset_t>(at.at()), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    section.trailer = QPDFObjectHandle::parse(input_, "trailer", tokenizer, empty, nullptr, &context_);
    if (!section.trailer.isDictionary())
        fail("a trailer that is no dictionary", offset);
    // As qpdf reads it, a /Prev of 0 names no section.
    if (auto prev = section.trailer.getKey("/Prev"); prev.isInteger() && prev.getIntValue() != 0)
        section.previous = prev.getIntValue();
    // A hybrid file's stream: its entries count where the table lists the number in use, and over
    // the table's free ones.
    if (auto hidden = section.trailer.getKey("/XRefStm"); hidden.isInteger()) {
        // Three passes fill the list, and the first to give a number keeps it. If the table has 4
        // free and 7 in use and the stream lists both, 4 comes from the stream and 7 from the
        // table. Only the stream's entries are taken; /Prev stays the table's.
        const XrefSection stream = readStream(hidden.getIntValue());
        std::vector<std::pair<int, XrefEntry>> merged;
        std::set<int> listed;
        for (const auto& entry : section.entries)
            if (entry.second.type != 0 && listed.insert(entry.first).second)
                merged.push_back(entry);
        for (const auto& entry : stream.entries)
            if (listed.insert(entry.first).second)
                merged.push_back(entry);
        for (const auto& entry : section.entries)
            if (listed.insert(entry.first).second)
                merged.push_back(entry);
        section.entries = std::move(merged);
    }
    return section;
}

// Decodes the stream at the offset and cuts its data into rows of three fields, numbered by
// /Index. It is also used for the stream a hybrid table names.
XrefSection XrefSections::readStream(std::int64_t offset) {
    XrefSection section;
    section.stream = true;
    // The empty object id accepts whatever number and generation stand there. No revision table is
    // passed, since tables are built from these sections.
    RawObject body = bodyAt(offset, QPDFObjGen());
    if (!body.data || !body.value.isDictionary())
        fail("a cross-reference stream that does not read", offset);
    // Steps over "N G obj" again to find where the dictionary's own bytes start, which the parsed
    // body does not tell.
    Cursor header(bytes_, static_cast<std::size_t>(offset));
    for (int i = 0; i < 2; ++i) {
        header.spaces();
        header.number(10);
    }
    header.spaces();
    header.word("obj");
    section.repeatedKey = repeatsAKey(bytes_, header.at());
    QPDFObjectHandle dict = body.value;
    const std::vector<std::uint8_t> data = decoded(dict, *body.data, nullptr, QPDFObjGen());
    int widths[3] = {0, 0, 0};
    QPDFObjectHandle w = dict.getKey("/W");
    if (!w.isArray() || w.getArrayNItems() != 3)
        fail("a cross-reference stream without its widths", offset);
    // Eight bytes are the most that the 64-bit value in `field` can take.
    for (int i = 0; i < 3; ++i) {
        auto item = w.getArrayItem(i);
        if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > 8)
            fail("a cross-reference stream with widths out of range", offset);
        widths[i] = static_cast<int>(item.getIntValue());
    }
    std::vector<std::pair<long long, long long>> ranges;
    if (QPDFObjectHandle index = dict.getKey("/Index"); index.isArray()) {
        // Pairs of first number and count; an odd item at the end is left out.
        for (int i = 0; i + 1 < index.getArrayNItems(); i += 2)
            ranges.emplace_back(integerIn(index.getArrayItem(i), nullptr),
                                integerIn(index.getArrayItem(i + 1), nullptr));
    } else {
        // Without /Index the rows number the objects from 0 up to /Size.
        ranges.emplace_back(0, integerIn(dict.getKey("/Size"), nullptr));
    }
    const std::size_t row = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
    std::size_t at = 0;
    // Fields are big-endian: width 2 with the bytes 01 2C gives 300. A width of 0 consumes nothing
    // and gives the default. No bounds are checked here, so the rows must be counted against the
    // data first.
    const auto field = [&](int width, long long otherwise) {
        if (width == 0)
            return otherwise;
        long long value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data[at++];
        return value;
    };
    for (const auto& [first, count] : ranges) {
        // Widths 1, 2, 1 make rows of 4 bytes, so 40 bytes left hold at most 10 entries. A row of
        // 0 is refused before it can divide.
        if (first < 0 || count < 0 || first + count > INT32_MAX || row == 0 ||
            static_cast<std::size_t>(count) > (data.size() - at) / row)
            fail("a cross-reference stream shorter than its index", offset);
        for (long long i = 0; i < count; ++i) {
            // All three fields are read before a row can be skipped, so that the next row starts
            // at its own first byte. Without a type field the type is 1. A row of 2, 30, 4 means
            // place 4 in object stream 30.
            const long long type = field(widths[0], 1);
            const long long f2 = field(widths[1], 0);
            const long long f3 = field(widths[2], 0);
            if (type < 0 || type > 2 || f3 > INT32_MAX)
                continue;
            // qpdf reads a free entry of a stream as generation 0, whatever it says.
            XrefEntry entry{static_cast<int>(type), type == 1 ? static_cast<int>(f3) : 0, f2,
                            type == 2 ? static_cast<int>(f3) : 0};
            section.entries.push_back({static_cast<int>(first + i), entry});
        }
    }
    section.trailer = dict;
    if (auto prev = dict.getKey("/Prev"); prev.isInteger() && prev.getIntValue() != 0)
        section.previous = prev.getIntValue();
    return section;
}

// The offsets come newest first. An offset met twice fails, as in 900, 500, 900, where following
// /Prev would not end.
std::vector<std::int64_t> XrefSections::chainFrom(std::int64_t newest) {
    std::vector<std::int64_t> chain;
    std::set<std::int64_t> seen;
    for (std::optional<std::int64_t> at = newest; at; at = section(*at).previous) {
        if (!seen.insert(*at).second)
            fail("a loop of cross-reference sections", *at);
        chain.push_back(*at);
    }
    return chain;
}

// The entries along the chain of sections that starts at `newest`: the whole file's, from where
// that chain joins it, or its own.
const RevisionTable::History& XrefSections::history(std::int64_t newest, std::size_t& from) {
    // An empty chain means not read yet: `chainFrom` returns at least its starting offset.
    if (chain_.empty()) {
        const auto start = lastStartXref(bytes_);
        if (!start)
            throw std::runtime_error("no cross-reference section");
        chain_ = chainFrom(*start);
    }
    // With the chain 900, 500, 100, a revision that starts at 500 gets `from` 1 and shares the
    // history kept under 900. One that starts elsewhere gets a history of its own, counted from 0.
    const auto joins = std::find(chain_.begin(), chain_.end(), newest);
    const bool joined = joins != chain_.end();
    from = joined ? static_cast<std::size_t>(joins - chain_.begin()) : 0;
    const std::int64_t top = joined ? chain_.front() : newest;
    auto found = histories_.find(top);
    if (found == histories_.end()) {
        const std::vector<std::int64_t> chain = joined ? chain_ : chainFrom(newest);
        RevisionTable::History made;
        // Going from the newest section down leaves each number's items ordered newest first, with
        // those of one section in the order it lists them.
        for (std::size_t i = 0; i < chain.size(); ++i)
            for (const auto& [number, entry] : section(chain[i]).entries)
                made[number].push_back({i, entry});
        found = histories_.emplace(top, std::move(made)).first;
    }
    return found->second;
}

const RevisionTable& XrefSections::revision(std::uint64_t end) {
    if (const auto found = revisions_.find(end); found != revisions_.end())
        return found->second;
    const auto start =
        lastStartXref(bytes_.first(static_cast<std::size_t>(std::min<std::uint64_t>(end, bytes_.size()))));
    if (!start)
        throw std::runtime_error("no cross-reference section before offset " + std::to_string(end));
    RevisionTable table;
    // This must come before the lines below: it fills `chain_` and sets `from_`, which they read.
    // The pointer stays good because histories are kept in a std::map and not removed.
    table.history_ = &history(*start, table.from_);
    table.trailer_ = section(*start).trailer;
    // A `from_` of 0 means either the newest section of the file or a chain that does not join, so
    // the offset itself is compared.
    if (table.from_ < chain_.size() && chain_[table.from_] == *start) {
        if (chainRebuilt_.empty())
            chainRebuilt_ = rebuiltAlong(chain_);
        table.rebuilt_ = chainRebuilt_[table.from_];
    } else {
        table.rebuilt_ = rebuiltAlong(chainFrom(*start)).front();
    }
    return revisions_.emplace(end, std::move(table)).first->second;
}

// For each position of a chain, newest first, whether the chain from there on makes a reader that
// goes by the entries rebuild them: a table it cannot read, or a stream whose /Prev chain reaches
// a table.
std::vector<bool> XrefSections::rebuiltAlong(const std::vector<std::int64_t>& chain) {
    // Walks from the oldest section up, since each answer depends on the older ones, and once true
    // it stays true for all newer positions. A stream over a regular table gives true for the
    // stream and false for the table.
    std::vector<bool> rebuilt(chain.size());
    bool table = false;
    bool older = false;
    for (std::size_t i = chain.size(); i-- > 0;) {
        const XrefSection& s = section(chain[i]);
        older = older || s.irregular || (s.stream && table);
        table = table || !s.stream;
        rebuilt[i] = older;
    }
    return rebuilt;
}

std::optional<std::int64_t> XrefSections::repeatedKeyFrom(std::uint64_t end) {
    if (!repeatedKeys_) {
        // Called for its effect: it makes sure `chain_` is filled.
        latest();
        repeatedKeys_.emplace();
        for (const std::int64_t offset : chain_)
            if (section(offset).repeatedKey)
                repeatedKeys_->push_back(offset);
    }
    // Newest first, so the first match is the newest. With 900 and 300 listed, an `end` of 500
    // gives 900 and an `end` of 950 gives none.
    for (const std::int64_t offset : *repeatedKeys_)
        if (static_cast<std::uint64_t>(offset) >= end)
            return offset;
    return std::nullopt;
}

std::uint64_t XrefSections::updateStart(std::uint64_t end) {
    if (!ends_)
        ends_ = revisionEnds(bytes_);
    // The marker this revision ends with, then the end of the revision before it.
    std::uint64_t marker = end >= 5 ? end - 5 : 0;
    // The marker may be followed by up to two bytes, such as a line end. `end` must not exceed the
    // size of the bytes, as the comparison reads right up to it.
    for (std::uint64_t back = 0; back <= 2 && end >= 5 + back; ++back)
        if (std::memcmp(bytes_.data() + end - 5 - back, "%%EOF", 5) == 0) {
            marker = end - 5 - back;
            break;
        }
    // Searching from the marker leaves out the revision's own end. With ends 1000 and 2500 and one
    // line feed after the last marker, the marker is at 2494 and the result is 1000; for the first
    // revision it is 0. The ends must be in ascending order.
    const auto before = std::upper_bound(ends_->begin(), ends_->end(), marker);
    return before == ends_->begin() ? 0 : *std::prev(before);
}

}  // namespace pdf::detail
