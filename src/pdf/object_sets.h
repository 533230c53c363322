#pragma once

// Sets and maps of objects by number and generation in one block each, without a node per entry:
// the check of later revisions asks them a few hundred thousand times for a file of a few hundred
// signatures, once per revision for each object it shows.

#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pdf::detail {

// Values by object, in the order they were put in; open addressing over the indexes of the values.
template <typename T>
class ObjectMap {
public:
    // The object's value, made as T() when it is new; whether it is.
    std::pair<T*, bool> emplace(QPDFObjGen og) {
        if ((items_.size() + 1) * 2 > slots_.size())
            grow();
        std::size_t at = slotOf(og);
        while (slots_[at] != 0) {
            if (items_[slots_[at] - 1].first == og)
                return {&items_[slots_[at] - 1].second, false};
            at = (at + 1) & (slots_.size() - 1);
        }
        items_.emplace_back(og, T());
        slots_[at] = static_cast<std::uint32_t>(items_.size());
        return {&items_.back().second, true};
    }

    const T* find(QPDFObjGen og) const {
        if (slots_.empty())
            return nullptr;
        for (std::size_t at = slotOf(og); slots_[at] != 0; at = (at + 1) & (slots_.size() - 1))
            if (items_[slots_[at] - 1].first == og)
                return &items_[slots_[at] - 1].second;
        return nullptr;
    }
    T* find(QPDFObjGen og) { return const_cast<T*>(std::as_const(*this).find(og)); }
    bool contains(QPDFObjGen og) const { return find(og) != nullptr; }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // In the order they were put in.
    const std::vector<std::pair<QPDFObjGen, T>>& items() const { return items_; }
    void clear() {
        items_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

private:
    std::size_t slotOf(QPDFObjGen og) const {
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
                                  static_cast<std::uint32_t>(og.getGen());
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            std::size_t at = slotOf(items_[i].first);
            while (slots_[at] != 0)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::vector<std::pair<QPDFObjGen, T>> items_;
    std::vector<std::uint32_t> slots_;  // the index of a value plus one; 0 is free
};

// Objects, in the order of their numbers when asked for in order.
class ObjectSet {
public:
    // Whether the object is new to the set.
    bool insert(QPDFObjGen og) {
        const bool added = map_.emplace(og).second;
        if (added)
            sorted_.clear();
        return added;
    }
    bool contains(QPDFObjGen og) const { return map_.contains(og); }
    std::size_t size() const { return map_.size(); }

    // The objects by number, then generation.
    const std::vector<QPDFObjGen>& inOrder() const {
        if (sorted_.size() != map_.size()) {
            sorted_.clear();
            sorted_.reserve(map_.size());
            for (const auto& item : map_.items())
                sorted_.push_back(item.first);
            std::sort(sorted_.begin(), sorted_.end());
        }
        return sorted_;
    }
    auto begin() const { return inOrder().begin(); }
    auto end() const { return inOrder().end(); }

private:
    struct None {};
    ObjectMap<None> map_;
    mutable std::vector<QPDFObjGen> sorted_;
};

}  // namespace pdf::detail
