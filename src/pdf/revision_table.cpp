// A revision's table read from the entries of its chain of sections, newest first: as a reader
// that ignores generations reads it, and as qpdf does.

#include "pdf/xref_sections.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pdf::detail {

std::span<const RevisionTable::Item> RevisionTable::itemsOf(int number) const {
    if (!history_)
        return {};
    const auto found = history_->find(number);
    if (found == history_->end())
        return {};
    const auto& items = found->second;
    const auto first = std::lower_bound(items.begin(), items.end(), from_,
                                        [](const Item& item, std::size_t from) { return item.section < from; });
    return {first, items.end()};
}

const XrefEntry* RevisionTable::find(int number) const {
    const auto items = itemsOf(number);
    if (items.empty())
        return nullptr;
    // A section that lists the number more than once: the last of them.
    std::size_t last = 0;
    while (last + 1 < items.size() && items[last + 1].section == items.front().section)
        ++last;
    return &items[last].entry;
}

bool RevisionTable::lists(int number, std::int64_t offset) const {
    const auto items = itemsOf(number);
    return std::any_of(items.begin(), items.end(),
                       [&](const Item& item) { return item.entry.type == 1 && item.entry.offset == offset; });
}

std::optional<std::size_t> RevisionTable::newestOf(int number) const {
    const auto items = itemsOf(number);
    if (items.empty())
        return std::nullopt;
    return items.front().section;
}

// As qpdf fills its table, newest section first: the first entry in use of a number and
// generation counts, and a free entry takes the number away from every older section unless a
// newer one already gave that generation.
std::optional<std::pair<XrefEntry, std::size_t>> RevisionTable::qpdfItem(QPDFObjGen og) const {
    // The generations newer entries in use gave: a few, kept without allocating.
    std::array<int, 8> few{};
    std::size_t fewCount = 0;
    std::vector<int> more;
    const auto given = [&](int generation) {
        return std::find(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(fewCount), generation) !=
                   few.begin() + static_cast<std::ptrdiff_t>(fewCount) ||
               std::find(more.begin(), more.end(), generation) != more.end();
    };
    for (const Item& item : itemsOf(og.getObj())) {
        const XrefEntry& e = item.entry;
        const int generation = e.type == 2 ? 0 : e.generation;
        if (e.type == 0) {
            if (!given(generation))
                return std::nullopt;
            continue;
        }
        if (generation == og.getGen())
            return std::pair(e, item.section);
        if (given(generation))
            continue;
        if (fewCount < few.size())
            few[fewCount++] = generation;
        else
            more.push_back(generation);
    }
    return std::nullopt;
}

std::optional<XrefEntry> RevisionTable::entryOf(QPDFObjGen og) const {
    if (auto item = qpdfItem(og))
        return item->first;
    return std::nullopt;
}

std::optional<std::size_t> RevisionTable::sectionOf(QPDFObjGen og) const {
    if (auto item = qpdfItem(og))
        return item->second;
    return std::nullopt;
}

std::optional<std::size_t> RevisionTable::positionIn(const RevisionTable& whole) const {
    if (!history_ || history_ != whole.history_)
        return std::nullopt;
    return from_;
}

Place RevisionTable::placeOf(QPDFObjGen og) const {
    const auto entry = entryOf(og);
    if (!entry)
        return {};
    if (entry->type == 1)
        return {1, entry->offset, 0, 0};
    if (entry->offset > INT32_MAX)
        return {};
    const auto stream = entryOf(QPDFObjGen(static_cast<int>(entry->offset), 0));
    if (!stream || stream->type != 1)
        return {};
    return {2, stream->offset, static_cast<int>(entry->offset), entry->index};
}

std::optional<std::int64_t> RevisionTable::offsetOf(int number) const {
    const XrefEntry* entry = find(number);
    if (entry && entry->type == 2 && entry->offset <= INT32_MAX)
        entry = find(static_cast<int>(entry->offset));
    if (!entry || entry->type != 1)
        return std::nullopt;
    return entry->offset;
}

}  // namespace pdf::detail
