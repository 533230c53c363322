// What a signature added after a signed revision may bring, and nothing else. Every object the
// final file shows is either what the signed revision shows, read alike, or cleared here:
//
//  - A later signature's own field, widget and signature dictionary (laterSignature), written in
//    the update it signs, by a signature the file lists (its own bytes hold). What its appearance
//    uses lies in the bytes it signs. A later update may write its field again only with its value,
//    widgets and appearance as it signed them: its own check reads the rest. Its widget may draw
//    anywhere, over the whole page too: the signature vouches for what it shows.
//  - An empty signature field of the signed revision that such a signature fills (filledField):
//    /V, and /AP beside it, set in that signature's update. An appearance set in any other update,
//    a signed field's appearance changed, and a value replaced are changes.
//  - A signature field or widget without its signature that draws nothing (drawnBy): hidden, or
//    with neither a normal appearance nor background or border colours; colours in a box of no
//    area draw nothing, an appearance there is drawn at its own size.
//  - The form's /Fields and a page's /Annots grown at their end by exactly those (added). A
//    widget added to a field the signed revision holds is a change.
//  - The catalog's /DSS, validation data with its streams, and the form's /SigFlags: they show
//    nothing (compareCatalog, growth). Beside /DSS, the catalog's /Extensions: the extension level
//    that validation data declares.
//  - The form's /DR gaining entries, none changed or removed, in the update of a listed signature
//    signed after the revision, what they name written there too (resourcesAdded): a signer adds
//    the font of its appearance; resources show only in an appearance.

#include "pdf/pdf_objects.h"
#include "pdf/revision_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pdf::detail {

namespace {

// A dictionary's own /V, null or not, as a field's value is read.
bool hasValue(QPDFObjectHandle node) {
    if (!node.isDictionary())
        return false;
    auto entries = node.getDictAsMap();
    auto value = entries.find("/V");
    return value != entries.end() && (value->second.isIndirect() || !value->second.isNull());
}

// The field a widget belongs to: itself when it is one (merged, or without a parent field).
QPDFObjectHandle terminalField(QPDFObjectHandle widget) {
    if (widget.getDictAsMap().count("/T") || !widget.getKey("/Parent").isDictionary())
        return widget;
    return widget.getKey("/Parent");
}

// The widgets of a field: itself when it is one too, and its kids.
std::vector<QPDFObjectHandle> widgetsOf(QPDFObjectHandle field) {
    std::vector<QPDFObjectHandle> widgets;
    if (nameValue(field.getKey("/Subtype")) == "Widget" || field.hasKey("/Rect"))
        widgets.push_back(field);
    if (QPDFObjectHandle kids = field.getKey("/Kids"); kids.isArray())
        for (auto kid : kids.aitems())
            widgets.push_back(kid);
    return widgets;
}

// What a widget draws, as the readers that draw most read it: nothing when hidden, or without
// a normal appearance or colours, or with colours alone in a box of no area; an appearance in a
// box of no area is drawn at the appearance's own size.
enum class Drawn { nothing, appearance, colours, appearanceWithoutArea };

Drawn drawnBy(QPDFObjectHandle widget) {
    if (!widget.isDictionary())
        return Drawn::nothing;
    // Flags beyond 32 bits read as none, as poppler reads them.
    constexpr long long hidden = 2;
    if (QPDFObjectHandle flags = widget.getKey("/F"); flags.isInteger() && flags.getIntValue() >= INT32_MIN &&
                                                      flags.getIntValue() <= INT32_MAX &&
                                                      (flags.getIntValue() & hidden))
        return Drawn::nothing;
    // A box's entry that is no number reads as 0, as poppler reads it; a box of another length
    // nobody draws.
    QPDFObjectHandle box = widget.getKey("/Rect");
    if (!box.isArray() || box.getArrayNItems() != 4)
        return Drawn::nothing;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = box.getArrayItem(i);
        n[i] = item.isNumber() && std::isfinite(item.getNumericValue()) ? item.getNumericValue() : 0;
    }
    const bool area = n[0] != n[2] && n[1] != n[3];
    QPDFObjectHandle appearance = widget.getKey("/AP");
    if (appearance.isDictionary() && !appearance.getKey("/N").isNull())
        return area ? Drawn::appearance : Drawn::appearanceWithoutArea;
    QPDFObjectHandle look = widget.getKey("/MK");
    const auto colour = [&](const char* key) {
        QPDFObjectHandle c = look.isDictionary() ? look.getKey(key) : QPDFObjectHandle::newNull();
        return c.isArray() && c.getArrayNItems() > 0;
    };
    return area && (colour("/BG") || colour("/BC")) ? Drawn::colours : Drawn::nothing;
}

bool drawsNothing(QPDFObjectHandle widget) { return drawnBy(widget) == Drawn::nothing; }

// What decides what a field or widget shows and where; a later update may change the others.
bool drawsAlike(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (!a.isDictionary() || !b.isDictionary())
        return false;
    for (const char* key : {"/V", "/AP", "/Rect", "/F", "/Kids", "/Parent", "/FT", "/Subtype", "/MK"})
        if (valueText(a.getKey(key)) != valueText(b.getKey(key)))
            return false;
    return true;
}

// Two dictionaries entry by entry, references unresolved.
bool sameBody(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (!a.isDictionary() || !b.isDictionary())
        return false;
    const auto left = a.getDictAsMap();
    const auto right = b.getDictAsMap();
    return left.size() == right.size() && std::all_of(left.begin(), left.end(), [&](const auto& entry) {
               const auto other = right.find(entry.first);
               return other != right.end() && valueText(entry.second) == valueText(other->second);
           });
}

std::string described(QPDFObjectHandle node) {
    return node.isIndirect() ? "object " + objectName(node.getObjGen()) : std::string("a direct object");
}

}  // namespace

// An entry added to `where`: a field new to the signed revision (or one of its widgets, when
// `widget`), read once for every revision.
std::optional<std::string> Comparison::added(QPDFObjectHandle item, bool widget, const std::string& where) {
    std::optional<AddedEntry> direct;
    const AddedEntry* entry = nullptr;
    if (item.isIndirect()) {
        const auto key = std::pair(item.getObjGen(), widget);
        auto found = latest_.addedEntries.find(key);
        if (found == latest_.addedEntries.end())
            found = latest_.addedEntries.emplace(key, entryOf(item, widget, where)).first;
        entry = &found->second;
    } else {
        entry = &direct.emplace(entryOf(item, widget, where));
    }
    if (entry->notSignature)
        return entry->notSignature;
    if (entry->otherField && shownThen(*entry->otherField))
        return "a widget (" + described(item) + ") was added to a " +
               (hasValue(inRevision(*entry->otherField)) ? "signed field" : "signature field of the signed revision");
    if (entry->refusal)
        return entry->refusal;
    // Signed by a listed signature, which must have signed after the revision.
    if (entry->addition.signedEnd && *entry->addition.signedEnd <= revisionEnd_)
        return where + " gained an entry that is not a signature";
    additions_.push_back(&entry->addition);
    return std::nullopt;
}

AddedEntry Comparison::entryOf(QPDFObjectHandle item, bool widget, const std::string& where) const {
    AddedEntry entry;
    if (widget ? !isSignatureWidget(item) : !isSignatureField(item)) {
        entry.notSignature = where + " gained an entry that is not a signature";
        return entry;
    }
    QPDFObjectHandle field = widget ? terminalField(item) : item;
    if (widget && valueText(field) != valueText(item))
        entry.otherField = field;
    const std::vector<QPDFObjectHandle> widgets = widget ? std::vector{item} : widgetsOf(field);
    entry.addition.node = item;
    if (!hasValue(field)) {
        for (const QPDFObjectHandle& w : widgets) {
            const std::string widget = "a signature widget without its signature (" + described(w) + ")";
            switch (drawnBy(w)) {
                case Drawn::nothing:
                    continue;
                case Drawn::appearance:
                    entry.refusal = widget + " draws on a page";
                    break;
                case Drawn::colours:
                    entry.refusal = widget + " draws its background or border colours on a page";
                    break;
                case Drawn::appearanceWithoutArea:
                    entry.refusal =
                        widget + " has an appearance in a box of no area, which a reader draws at its own size";
                    break;
            }
            break;
        }
        return entry;
    }
    const auto end = field.isIndirect() ? latest_.listedEnds.find(field.getObjGen()) : latest_.listedEnds.end();
    if (end == latest_.listedEnds.end()) {
        entry.refusal = where + " gained an entry that is not a signature";
        return entry;
    }
    using Kind = Addition::Kind;
    entry.addition.signedEnd = end->second;
    entry.addition.own = {{field, Kind::field}, {field.getKey("/V"), Kind::value}};
    for (const QPDFObjectHandle& w : widgets)
        entry.addition.own.emplace_back(w, Kind::widget);
    return entry;
}

// A signature field or widget of the signed revision that an update changed.
std::optional<std::string> Comparison::filledField(QPDFObjGen og, QPDFObjectHandle before, QPDFObjectHandle after,
                                                   const std::set<std::string>& changed) {
    const std::string what = "object " + objectName(og);
    if (!onlyKeys(changed, {"/V", "/AP"}))
        return "a signature field (" + what + ") changed";
    QPDFObjectHandle field = terminalField(after);
    const bool itself = valueText(field) == valueText(after) ||
                        (after.isIndirect() && field.isIndirect() && field.getObjGen() == after.getObjGen());
    QPDFObjectHandle fieldThen = itself ? before : inRevision(field);
    if (hasValue(fieldThen))
        return changed.contains("/V") ? "a signature field (" + what + ") changed"
                                      : "the appearance of a signed field (" + what + ") changed";
    if (!hasValue(field))
        return "the appearance of a signature field (" + what + ") changed without its signature";
    const auto end = field.isIndirect() ? latest_.listedEnds.find(field.getObjGen()) : latest_.listedEnds.end();
    if (end == latest_.listedEnds.end() || end->second <= revisionEnd_)
        return "a signature field (" + what + ") changed";
    // Changed in the very update of the signature that fills it.
    using Kind = Addition::Kind;
    filled_.push_back(
        {after, end->second, {{after, Kind::field}, {field, Kind::field}, {field.getKey("/V"), Kind::value}}, {}});
    additions_.push_back(&filled_.back());
    return std::nullopt;
}

// Where an object a later signature owns lies: in the update that signature signs, or written
// again later as it signed it there. A widget that draws nothing may lie anywhere.
std::optional<std::string> Comparison::ownChange(const Addition& addition, QPDFObjectHandle object,
                                                 Addition::Kind kind) {
    if (!object.isIndirect())
        return std::nullopt;
    const QPDFObjGen og = object.getObjGen();
    const std::uint64_t end = *addition.signedEnd;
    // The same for every revision the signature was signed after.
    const auto key = std::tuple(og, static_cast<int>(kind), end);
    if (const auto found = latest_.ownChanges.find(key); found != latest_.ownChanges.end())
        return found->second;
    return latest_.ownChanges[key] = ownPlace(og, object, kind, end);
}

std::optional<std::string> Comparison::ownPlace(QPDFObjGen og, QPDFObjectHandle object, Addition::Kind kind,
                                                std::uint64_t end) {
    const std::uint64_t start = latest_.sections.updateStart(end);
    const XrefEntry* now = finalTable_.find(og.getObj());
    if (now && now->type != 0 && now->generation != og.getGen())
        return "object " + objectName(og) + " was written again under generation " + std::to_string(now->generation);
    const auto place = finalTable_.offsetOf(og.getObj());
    const auto inUpdate = [&](std::int64_t offset) {
        return static_cast<std::uint64_t>(offset) >= start && static_cast<std::uint64_t>(offset) < end;
    };
    if ((place && inUpdate(*place)) || (kind == Addition::Kind::widget && drawsNothing(object)))
        return std::nullopt;
    if (place && static_cast<std::uint64_t>(*place) >= end) {
        const XrefEntry* then = latest_.sections.revision(end).find(og.getObj());
        if (then && then->type == 1 && then->generation == og.getGen() && inUpdate(then->offset)) {
            auto signedBody = latest_.sections.bodyAt(then->offset, og, &latest_.sections.revision(end));
            if (kind == Addition::Kind::value
                    ? !signedBody.data && !object.isStream() && sameBody(signedBody.value, object)
                    : drawsAlike(signedBody.value, object))
                return std::nullopt;
            return "object " + objectName(og) + " of a later signature changed after it signed";
        }
    }
    return "object " + objectName(og) + " of a later signature was not written in the update it signs";
}

// The additions cleared while comparing: each later signature's own objects where they must lie,
// and what its appearance uses within the bytes it signs, the signature signed first checked
// first; what draws nothing is shown by nobody.
std::optional<std::string> Comparison::additionsChange() {
    const auto earlier = [](const Addition* a, const Addition* b) {
        return a->signedEnd.value_or(UINT64_MAX) < b->signedEnd.value_or(UINT64_MAX);
    };
    if (!std::is_sorted(additions_.begin(), additions_.end(), earlier))
        std::stable_sort(additions_.begin(), additions_.end(), earlier);
    for (const Addition* each : additions_) {
        const Addition& addition = *each;
        if (addition.signedEnd) {
            if (!addition.placed) {
                addition.placed.emplace();
                for (const auto& [object, kind] : addition.own)
                    if (auto change = ownChange(addition, object, kind)) {
                        addition.placed = std::move(change);
                        break;
                    }
            }
            if (*addition.placed)
                return *addition.placed;
        }
        const auto own = [&](QPDFObjGen og) {
            return std::any_of(addition.own.begin(), addition.own.end(), [&](const auto& item) {
                return item.first.isIndirect() && item.first.getObjGen() == og;
            });
        };
        std::optional<std::string> change;
        const auto enter = [&](QPDFObjGen og) {
            if (change || reachable_.contains(og) || !covered_.insert(og))
                return false;
            if (addition.signedEnd && !own(og)) {
                const auto place = finalTable_.offsetOf(og.getObj());
                if (place && static_cast<std::uint64_t>(*place) >= *addition.signedEnd)
                    change =
                        "object " + objectName(og) + " of a later signature's appearance was written after it signed";
            }
            return !change;
        };
        QPDFObjectHandle node = addition.node;
        std::optional<Body> direct;
        if (node.isIndirect() && !enter(node.getObjGen()) && change)
            return change;
        Body& start = node.isIndirect() ? latest_.body(node.getObjGen()) : direct.emplace(node);
        walkFrom(
            start, false, [this](QPDFObjGen og) -> Body& { return latest_.body(og); }, enter);
        if (change)
            return change;
    }
    return std::nullopt;
}

// The form's default resources, in a listed later signature's own update, gained entries and
// changed or lost none: two levels deep, as a category of resources and its names.
std::optional<std::string> Comparison::resourcesAdded(QPDFObjGen form, QPDFObjectHandle before, QPDFObjectHandle after,
                                                      LatestRevision::Impl::Growth& g) {
    static const std::string refused = "the form's default resources changed";
    const Place place = latest_.finalOf(form.isIndirect() ? form : rootOg_).place;
    if (place.type == 0)
        return refused;
    const auto offset = static_cast<std::uint64_t>(place.offset);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> update;
    for (const ListedSignature& signature : listed_) {
        const std::uint64_t start = latest_.sections.updateStart(signature.signedEnd);
        if (signature.signedEnd > revisionEnd_ && start <= offset && offset < signature.signedEnd)
            update.emplace(start, signature.signedEnd);
    }
    if (!update)
        return refused;
    QPDFObjectHandle then = inRevision(before.getKey("/DR"));
    QPDFObjectHandle now = after.getKey("/DR");
    if (then.isNull())
        then = QPDFObjectHandle::newDictionary();
    if (!then.isDictionary() || !now.isDictionary())
        return refused;
    std::vector<QPDFObjectHandle> gained;
    for (const auto& [category, value] : then.getDictAsMap()) {
        QPDFObjectHandle grown = now.getKey(category);
        if (valueText(value) == valueText(grown))
            continue;
        QPDFObjectHandle names = inRevision(value);
        if (!names.isDictionary() || !grown.isDictionary())
            return refused;
        for (const auto& [name, item] : names.getDictAsMap())
            if (valueText(item) != valueText(grown.getKey(name)))
                return refused;
        for (const auto& [name, item] : grown.getDictAsMap())
            if (!names.hasKey(name))
                gained.push_back(item);
    }
    for (const auto& [category, value] : now.getDictAsMap())
        if (!then.hasKey(category))
            gained.push_back(value);
    // What the signed revision shows is compared as it is; the rest must be new in that update.
    ObjectSet seen;
    for (const QPDFObjectHandle& value : gained) {
        Body direct(value);
        walkFrom(
            direct, false, [this](QPDFObjGen og) -> Body& { return latest_.body(og); },
            [&](QPDFObjGen og) {
                if (reachable_.contains(og) || !seen.insert(og))
                    return false;
                const auto at = finalTable_.offsetOf(og.getObj());
                g.resources.emplace_back(og, at && static_cast<std::uint64_t>(*at) >= update->first &&
                                                 static_cast<std::uint64_t>(*at) < update->second);
                return true;
            });
    }
    return std::nullopt;
}

}  // namespace pdf::detail
