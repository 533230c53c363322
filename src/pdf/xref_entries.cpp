/*
 * Checks that the cross-reference entries of the whole file point at the objects they name. An
 * entry with an offset must find that object's header in the bytes; an entry in an object stream
 * must find the stream's header there and its own number at the given place of the stream's index.
 * EntryPlaces sorts the entries by section once and checks them as far as a revision needs, so
 * later calls reuse earlier results. A failure is reported for a revision only if that revision's
 * table does not have the same entry. Problems come back as text, and no value means none was
 * found.
 */
#include "pdf/xref_entries.h"

#include "pdf/plain_syntax.h"
#include "pdf/xref_cursor.h"
#include "pdf/xref_sections.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <map>
#include <vector>

namespace pdf::detail {

namespace {

std::string objectName(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()); }

// The object numbers an object stream's index lists, in order, when the index is sound: as many
// pairs as /N says, each number once, the offsets rising and inside the stream's data.
std::optional<std::vector<int>> streamIndex(QPDF& qpdf, int number) {
    // Goes through qpdf's reading of the whole file, so decryption and filters are already dealt
    // with when the data arrives.
    QPDFObjectHandle stream = qpdf.getObjectByID(number, 0);
    if (!stream.isStream())
        return std::nullopt;
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/N").isInteger() || !dict.getKey("/First").isInteger())
        return std::nullopt;
    const long long count = dict.getKey("/N").getIntValue();
    const long long first = dict.getKey("/First").getIntValue();
    const auto data = stream.getStreamData(qpdf_dl_generalized);
    const auto size = static_cast<long long>(data->getSize());
    // Each object needs at least one byte of its own, so a count above the data's size cannot be
    // sound; this also bounds the loop below.
    if (count < 0 || first < 0 || first > size || count > size)
        return std::nullopt;
    const std::span<const std::uint8_t> header(data->getBuffer(), static_cast<std::size_t>(first));
    xref::Cursor read(header, 0);
    std::vector<int> numbers;
    std::map<int, bool> seen;
    long long previous = -1;
    for (long long i = 0; i < count; ++i) {
        read.spaces();
        const auto object = read.number(12);
        read.spaces();
        const auto offset = read.number(12);
        // With 60 bytes of data and /First 10, places 0 and 25 pass, while 50 fails because 10 +
        // 50 reaches the end. A place equal to the one before fails too, so no two objects share a
        // start.
        if (!object || !offset || *offset <= previous || first + *offset >= size || *object > INT32_MAX ||
            seen[static_cast<int>(*object)])
            return std::nullopt;
        seen[static_cast<int>(*object)] = true;
        previous = *offset;
        numbers.push_back(static_cast<int>(*object));
    }
    return numbers;
}

}  // namespace

// Blanks before the number are accepted, and so is "12 0obj", but number and generation need a
// blank between them. "12 0 object" is refused, since the keyword must end there or at the end of
// the bytes.
std::optional<QPDFObjGen> objectHeaderAt(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size())
        return std::nullopt;
    xref::Cursor read(bytes, static_cast<std::size_t>(offset));
    read.spaces();
    const auto number = read.number(12);
    if (!number || !read.spaces())
        return std::nullopt;
    const auto generation = read.number(12);
    read.spaces();
    if (!generation || !read.word("obj") || (read.at() < bytes.size() && !endsToken(bytes[read.at()])) ||
        *number > INT32_MAX || *generation > INT32_MAX)
        return std::nullopt;
    return QPDFObjGen(static_cast<int>(*number), static_cast<int>(*generation));
}

EntryPlaces::EntryPlaces(QPDF& latest, std::span<const std::uint8_t> bytes)
    : latest_(latest), bytes_(bytes), table_(latest.getXRefTable()) {}

// The tables must be readings of the same file on each call, because the sorted list and the
// results are kept from the first one on.
std::optional<std::string> EntryPlaces::misplacedAfter(const RevisionTable& signedTable, const RevisionTable& whole) {
    if (!listed_) {
        listed_.emplace();
        // Free entries point at no body and are left out. An entry no section is found for counts
        // as section 0, the newest, so it is checked for each revision older than that.
        for (const auto& [og, entry] : table_)
            if (entry.getType() != 0)
                listed_->push_back({whole.sectionOf(og).value_or(0), og, entry});
        std::stable_sort(listed_->begin(), listed_->end(),
                         [](const Listed& a, const Listed& b) { return a.section < b.section; });
    }
    // A revision whose chain joins the whole file's holds as they are the entries of the sections
    // from its newest on; any other revision may hold none.
    const auto newest = signedTable.positionIn(whole);
    // Lower sections are newer. With entries in sections 0, 0, 1, 2 and a revision whose newest
    // section is 1, the limit is 2: just the two entries added after it.
    const auto limit =
        static_cast<std::size_t>(newest ? std::partition_point(listed_->begin(), listed_->end(),
                                                               [&](const Listed& l) { return l.section < *newest; }) -
                                              listed_->begin()
                                        : static_cast<std::ptrdiff_t>(listed_->size()));
    // checked_ only moves forward, so an entry is checked once however many revisions ask. An
    // older revision raises the limit and checks the rest; a newer one finds its part done.
    for (; checked_ < limit; ++checked_) {
        const Listed& l = (*listed_)[checked_];
        if (auto wrong = check(l.og, l.entry))
            failed_.emplace(l.og, std::pair(checked_, *wrong));
    }
    // For an object in a stream, XrefEntry keeps the stream's number in its offset field, hence
    // the comparison of the two.
    const auto same = [](const QPDFXRefEntry& a, const std::optional<XrefEntry>& b) {
        if (!b || a.getType() != b->type)
            return false;
        if (a.getType() == 1)
            return a.getOffset() == b->offset;
        return a.getObjStreamNumber() == b->offset && a.getObjStreamIndex() == b->index;
    };
    // failed_ may hold entries found for an older revision, so the limit applies here again. An
    // entry the signed revision already has in the same form is no change made after it and is
    // passed over.
    for (const auto& [og, failure] : failed_)
        if (failure.first < limit && !same((*listed_)[failure.first].entry, signedTable.entryOf(og)))
            return failure.second;
    return std::nullopt;
}

std::optional<std::string> EntryPlaces::check(QPDFObjGen og, const QPDFXRefEntry& entry) {
    const auto placed = [this](QPDFObjGen object, const QPDFXRefEntry& place) -> std::optional<std::string> {
        const auto found = objectHeaderAt(bytes_, place.getOffset());
        if (found == object)
            return std::nullopt;
        return "the cross-reference entry of object " + objectName(object) + " points at " +
               (found ? "object " + objectName(*found) : "bytes that start no object") + " (offset " +
               std::to_string(place.getOffset()) + ")";
    };
    if (entry.getType() == 1)
        return placed(og, entry);
    const int stream = entry.getObjStreamNumber();
    const auto streamEntry = table_.find(QPDFObjGen(stream, 0));
    // The stream must itself lie at an offset: one inside another object stream, free or missing
    // from the table cannot hold objects.
    if (streamEntry == table_.end() || streamEntry->second.getType() != 1)
        return "object " + objectName(og) + " lies in object stream " + std::to_string(stream) +
               ", which is no object of its own";
    // The stream's header is checked before its index, so an index is not taken from a stream
    // whose entry points elsewhere.
    if (auto wrong = placed(streamEntry->first, streamEntry->second))
        return wrong;
    auto index = indexes_.find(stream);
    // An index that does not read is kept as well, as an empty optional, and is not parsed again
    // for the stream's other objects.
    if (index == indexes_.end())
        index = indexes_.emplace(stream, streamIndex(latest_, stream)).first;
    const int at = entry.getObjStreamIndex();
    if (!index->second)
        return "the index of object stream " + std::to_string(stream) + " does not read";
    // Objects in a stream have generation 0. If the index lists 11 and 12, an entry for object 12
    // must name place 1; place 0 or 2 is reported.
    if (og.getGen() != 0 || at < 0 || static_cast<std::size_t>(at) >= index->second->size() ||
        (*index->second)[static_cast<std::size_t>(at)] != og.getObj())
        return "the cross-reference entry of object " + objectName(og) + " names place " + std::to_string(at) +
               " of object stream " + std::to_string(stream) + ", which holds another object";
    return std::nullopt;
}

}  // namespace pdf::detail
