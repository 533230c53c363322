#include "pdf/revision_changes.h"

#include "pdf/pdf_objects.h"
#include "pdf/revision_comparison.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>

namespace pdf {

std::vector<std::uint64_t> revisionEnds(std::span<const std::uint8_t> bytes) {
    static constexpr char marker[] = "%%EOF";
    constexpr std::size_t length = sizeof(marker) - 1;
    std::vector<std::uint64_t> ends;
    for (std::size_t i = 0; i + length <= bytes.size(); ++i) {
        const void* percent = std::memchr(bytes.data() + i, '%', bytes.size() - length + 1 - i);
        if (!percent)
            break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(percent) - bytes.data());
        if (std::memcmp(bytes.data() + i, marker, length) != 0)
            continue;
        std::size_t end = i + length;
        if (end < bytes.size() && bytes[end] == '\r')
            ++end;
        if (end < bytes.size() && bytes[end] == '\n')
            ++end;
        // A writer may sign up to the marker or up to its end-of-line: both end the revision.
        for (std::size_t e = i + length; e <= end; ++e)
            ends.push_back(e);
        i = end - 1;
    }
    return ends;
}

bool endsRevision(std::span<const std::uint8_t> bytes, std::uint64_t end) {
    static constexpr char marker[] = "%%EOF";
    constexpr std::size_t length = sizeof(marker) - 1;
    if (end > bytes.size())
        return false;
    const auto at = static_cast<std::size_t>(end);
    const auto markerEndsAt = [&](std::size_t e) {
        return e >= length && std::memcmp(bytes.data() + e - length, marker, length) == 0;
    };
    if (markerEndsAt(at))
        return true;
    // Past the marker's end-of-line: one CR or LF, or CR LF.
    if (at >= 1 && (bytes[at - 1] == '\r' || bytes[at - 1] == '\n') && markerEndsAt(at - 1))
        return true;
    return at >= 2 && bytes[at - 2] == '\r' && bytes[at - 1] == '\n' && markerEndsAt(at - 2);
}

namespace detail {

Comparison::Comparison(LatestRevision::Impl& latest, std::uint64_t revisionEnd,
                       const std::vector<ListedSignature>& listed)
    : latest_(latest),
      latestTable_(latest.table),
      signedTable_(latest.sections.revision(revisionEnd)),
      finalTable_(latest.sections.latest()),
      revisionEnd_(revisionEnd),
      listed_(listed),
      position_(signedTable_.positionIn(finalTable_)) {}

std::optional<std::string> Comparison::run() {
    auto change = trailerChange();
    if (!change)
        change = repeatedKeyChange();
    if (!change) {
        walkRevision();
        change = numberChange();
    }
    if (!change)
        change = firstChange();
    if (!change)
        change = additionsChange();
    if (!change)
        change = shownChange();
    // What the entries give may be what every reader shows, and a rebuilding reader still finds
    // more in the bytes of an update.
    if (!change)
        change = latest_.updates.faultAfter(revisionEnd_);
    return change;
}

// The final trailer names the very catalog and encryption the signed revision's trailer names:
// another object, even one the revision holds, is another document.
std::optional<std::string> Comparison::trailerChange() const {
    QPDFObjectHandle then = signedTable_.trailer();
    QPDFObjectHandle now = finalTable_.trailer();
    QPDFObjectHandle root = now.getKey("/Root");
    if (valueText(then.getKey("/Root")) != valueText(root))
        return "the document catalog is " + (root.isIndirect() ? "object " + objectName(root.getObjGen()) : "another") +
               " now, not the signed revision's";
    if (valueText(then.getKey("/Encrypt")) != valueText(now.getKey("/Encrypt")))
        return std::string("the trailer names another encryption dictionary than the signed revision's");
    return std::nullopt;
}

// A dictionary written after the revision that names a key twice: one reader takes the first
// value, another the last.
std::optional<std::string> Comparison::repeatedKeyChange() const {
    if (const auto section = latest_.sections.repeatedKeyFrom(revisionEnd_))
        return "the trailer of the cross-reference section at offset " + std::to_string(*section) +
               " names a key twice: readers take different values";
    for (const auto& [og, offset] : latest_.repeatedKeys())
        if (static_cast<std::uint64_t>(offset) >= revisionEnd_)
            return "object " + objectName(og) + " names a key twice: readers take different values";
    return std::nullopt;
}

// What a reader that goes by numbers alone shows: the newest entry of each number the revision
// reaches, whatever its generation, and the last body of a number in the bytes.
std::optional<std::string> Comparison::numberChange() const {
    for (const QPDFObjGen og : reachable_) {
        const auto newest = latest_.finalOf(og).numberNewest;
        if (position_ && newest && *newest >= *position_)
            continue;  // no later section lists the number
        const XrefEntry* then = signedTable_.find(og.getObj());
        const XrefEntry* now = finalTable_.find(og.getObj());
        if (!then || then->type == 0 || (now && *now == *then))
            continue;
        if (!now || now->type == 0)
            return "object " + objectName(og) + " was removed";
        if (now->generation != og.getGen())
            return "object " + objectName(og) + " was written again under generation " +
                   std::to_string(now->generation);
        // A section that lists the number twice: qpdf takes the first entry, a reader that goes
        // by numbers the last.
        if (const auto entry = finalTable_.entryOf(og); entry && !(*entry == *now))
            return "object " + objectName(og) +
                   " is listed twice by a later cross-reference section: readers take different bodies";
    }
    std::optional<ObjectSet> reached;
    const auto shown = [&](int number) {
        if (!reached) {
            reached.emplace();
            for (const QPDFObjGen og : reachable_)
                reached->insert(QPDFObjGen(og.getObj(), 0));
        }
        return reached->contains(QPDFObjGen(number, 0)) || latest_.shownNumber(number);
    };
    for (const auto& [number, offset] : latest_.unlisted()) {
        if (static_cast<std::uint64_t>(offset) < revisionEnd_)
            continue;
        const XrefEntry* now = finalTable_.find(number);
        if ((now && now->type != 0) || shown(number))
            return "a body of object " + std::to_string(number) +
                   " that the cross-reference entries do not list lies at offset " + std::to_string(offset) +
                   ": a reader that rebuilds them shows it";
    }
    // The final file makes a reader rebuild the table, and the signed revision did not: that
    // reader takes the last body of each number in the bytes, within the signed bytes too, where
    // the revision's entries gave an earlier one or none.
    if (!finalTable_.readByRebuild() || signedTable_.readByRebuild())
        return std::nullopt;
    for (const auto& [number, offset] : latest_.sections.lastBodies()) {
        if (static_cast<std::uint64_t>(offset) >= revisionEnd_)
            continue;
        const auto then = signedTable_.offsetOf(number);
        // What the file's entries give now is compared as what a later update wrote.
        if ((then && offset <= *then) || finalTable_.offsetOf(number) == offset)
            continue;
        if (shown(number))
            return "a body of object " + std::to_string(number) + " at offset " + std::to_string(offset) +
                   ", which the signed revision's cross-reference entries do not give, is what a reader that "
                   "rebuilds them shows now";
    }
    return std::nullopt;
}

// The first reachable object, in the order of their numbers, that the revision holds and the
// file no longer does (its entry free or gone, or its body written again as null); else the
// first that a later update rewrote beyond what it may.
std::optional<std::string> Comparison::firstChange() {
    for (const QPDFObjGen og : reachable_) {
        // Held at the revision's own place: not removed.
        if (unchanged(og))
            continue;
        if (!signedTable_.entryOf(og))
            continue;
        const auto found = latestTable_.find(og);
        if (found == latestTable_.end() || found->second.getType() == 0 ||
            (rewritten(og) && latest_.qpdf.getObject(og).isNull() && !then(og).value.isNull()))
            return "object " + objectName(og) + " was removed";
    }
    for (const QPDFObjGen og : reachable_) {
        if (!rewritten(og))
            continue;
        if (auto change = compare(og))
            return change;
    }
    return std::nullopt;
}

// Everything the final catalog reaches is what the signed revision shows, or what a rule cleared.
std::optional<std::string> Comparison::shownChange() const {
    for (const QPDFObjGen og : latest_.shown())
        if (!reachable_.contains(og) && !covered_.contains(og))
            return "object " + objectName(og) + ", which the signed revision does not show, is shown now";
    return std::nullopt;
}

// Whether the file reads another body for the object than the revision does: one written after
// the revision, or an older one a later cross-reference section points it back at.
bool Comparison::rewritten(QPDFObjGen og) const { return rewritten(og, latest_.finalOf(og)); }

bool Comparison::rewritten(QPDFObjGen og, const LatestRevision::Impl::Final& now) const {
    if (!now.held)
        return false;
    if (now.place.type == 0 || static_cast<std::uint64_t>(now.place.offset) >= revisionEnd_)
        return true;
    // No later section lists the number or its object stream's: the revision reads the entries
    // the sections give the whole file.
    if (position_ && now.placeNewest && *now.placeNewest >= *position_)
        return !now.agrees;
    return now.place != signedTable_.placeOf(og);
}

// Whether the revision's object is the very body the file reads for it now: the file's own
// reading of it (shared by every revision compared, each object parsed once) then stands for
// the revision's.
bool Comparison::unchanged(QPDFObjGen og) const {
    const auto& now = latest_.finalOf(og);
    return now.held && !rewritten(og, now);
}

// The object as the signed revision holds it, read from its bytes.
RawObject Comparison::then(QPDFObjGen og) { return latest_.objectAt(og, signedTable_.placeOf(og), signedTable_); }

// An object as the signed revision reads it; a direct one as it is.
QPDFObjectHandle Comparison::inRevision(QPDFObjectHandle node) {
    if (!node.isIndirect())
        return node;
    const QPDFObjGen og = node.getObjGen();
    return unchanged(og) ? latest_.qpdf.getObject(og) : then(og).value;
}

// Whether the signed revision holds the object as a signature field or widget, its parents as
// it reads them.
bool Comparison::signatureFieldThen(QPDFObjectHandle node) {
    if (!node.isDictionary())
        return false;
    const auto resolve = [this](QPDFObjectHandle parent) { return inRevision(parent); };
    return fieldType(node, resolve) == "Sig";
}

// A form, field list or annotation array that is an object new to the signed revision: what it
// holds is judged entry by entry.
void Comparison::coverNew(QPDFObjectHandle value) {
    if (value.isIndirect() && !reachable_.contains(value.getObjGen()))
        covered_.insert(value.getObjGen());
}

// Whether the signed revision shows an object (a direct one is part of what shows it).
bool Comparison::shownThen(QPDFObjectHandle node) const {
    return node.isIndirect() && reachable_.contains(node.getObjGen());
}

// An object's body as the signed revision reads it: the file's when unchanged, else the one at
// the revision's own place.
Body& Comparison::body(QPDFObjGen og) {
    if (unchanged(og))
        return latest_.body(og);
    return latest_.bodyAt(og, signedTable_.placeOf(og), signedTable_);
}

// Every object of the signed revision that its catalog reaches other than through /DSS: the
// document as shown. Others (validation data, unused objects) may change.
void Comparison::walkRevision() {
    QPDFObjectHandle root = signedTable_.trailer().getKey("/Root");
    if (!inRevision(root).isDictionary())
        throw std::runtime_error("the signed revision has no document catalog");
    std::optional<Body> directRoot;
    if (root.isIndirect()) {
        rootOg_ = root.getObjGen();
        reachable_.insert(rootOg_);
    }
    Body& start = root.isIndirect() ? body(rootOg_) : directRoot.emplace(root);
    walkFrom(
        start, true, [this](QPDFObjGen og) -> Body& { return body(og); },
        [this](QPDFObjGen og) { return reachable_.insert(og); });
    root = inRevision(root);
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isIndirect())
        formOg_ = form.getObjGen();
    QPDFObjectHandle fields = inRevision(form).getKey("/Fields");
    if (fields.isIndirect())
        fieldsOg_ = fields.getObjGen();
    if (QPDFObjectHandle pages = root.getKey("/Pages"); pages.isIndirect())
        collectPages(pages.getObjGen(), 0);
}

// The pages of the revision's page tree (its leaves), each with its annotation array when
// that is an object of its own.
void Comparison::collectPages(QPDFObjGen og, int depth) {
    if (depth > 64 || !treeNodes_.insert(og).second)
        return;
    const TreeNode node = body(og).tree();
    if (!node.dictionary)
        return;
    std::optional<std::vector<QPDFObjGen>> kids = node.kids;
    if (node.kidsObject) {
        kids.emplace();
        for (const Step& step : body(*node.kidsObject).steps(0))
            if (step.part < 0)
                kids->push_back(step.og);
    }
    if (!node.page && kids) {
        for (const QPDFObjGen kid : *kids)
            collectPages(kid, depth + 1);
        return;
    }
    pages_.insert(og);
    if (node.annotations)
        annots_.insert(*node.annotations);
}

Role Comparison::roleOf(QPDFObjGen og) const {
    if (og == rootOg_)
        return Role::catalog;
    if (formOg_ && og == *formOg_)
        return Role::form;
    if (fieldsOg_ && og == *fieldsOg_)
        return Role::fieldList;
    if (pages_.contains(og))
        return Role::page;
    if (annots_.contains(og))
        return Role::annotations;
    return Role::other;
}

// What the updates did to an object they rewrote. A plain object's verdict is kept for every
// revision that reads its body at the same place; what a signature may add depends on the
// revision, and so does the type a field takes from its parent.
std::optional<std::string> Comparison::compare(QPDFObjGen og) {
    const Role role = roleOf(og);
    Body& before = body(og);
    if (const auto found = before.verdicts.find(role); found != before.verdicts.end())
        return found->second;
    const RawObject then = this->then(og);
    auto verdict = compare(og, role, then, latest_.qpdf.getObject(og));
    QPDFObjectHandle value = then.value;
    const bool plain =
        role == Role::other &&
        !(value.isDictionary() && !then.data &&
          (value.hasKey("/Parent") || signatureFieldThen(value) || nameValue(value.getKey("/Subtype")) == "Widget"));
    if (plain)
        before.verdicts.insert_or_assign(role, verdict);
    return verdict;
}

std::optional<std::string> Comparison::compare(QPDFObjGen og, Role role, RawObject raw, QPDFObjectHandle after) {
    const std::string what = "object " + objectName(og);
    const auto& [same, changed] = latest_.difference(og, signedTable_.placeOf(og), raw, after);
    if (same)
        return std::nullopt;
    QPDFObjectHandle before = raw.value;
    // What the revision names without holding it shows nothing there; written later, it may
    // show anything.
    if (before.isNull())
        return what + ", which the signed revision names but lacks, was written";
    if (raw.data || after.isStream())
        return what + " changed";
    std::set<std::string> keys = changed;
    if (before.isDictionary() && after.isDictionary()) {
        std::erase_if(keys, [&](const std::string& key) { return readsAlike(before.getKey(key), after.getKey(key)); });
        if (keys.empty())
            return std::nullopt;
    }
    if (role == Role::catalog)
        return compareCatalog(before, after, keys);
    if (role != Role::other) {
        // Read once for every revision that reads the body at this place, when that holds.
        const auto key = std::tuple(og, signedTable_.placeOf(og), role);
        auto found = latest_.growths.find(key);
        if (found == latest_.growths.end()) {
            bool shared = false;
            auto grown = growth(og, role, before, after, keys, shared);
            if (!shared)
                return apply(grown);
            found = latest_.growths.emplace(key, std::move(grown)).first;
        }
        return apply(found->second);
    }
    if (before.isDictionary() && after.isDictionary() && signatureFieldThen(before))
        return filledField(og, before, after, keys);
    return what + " changed";
}

LatestRevision::Impl::Growth Comparison::growth(QPDFObjGen og, Role role, QPDFObjectHandle before,
                                                QPDFObjectHandle after, const std::set<std::string>& changed,
                                                bool& shared) {
    LatestRevision::Impl::Growth g;
    // The array the body holds: itself, or under a key, where a reference resolves in the revision.
    QPDFObjectHandle then = before;
    QPDFObjectHandle now = after;
    g.widgets = role == Role::page || role == Role::annotations;
    g.where = g.widgets ? "a page's annotations" : "the form's field list";
    if (role == Role::page || role == Role::form) {
        const char* key = role == Role::page ? "/Annots" : "/Fields";
        const bool resources = role == Role::form && changed.contains("/DR");
        const bool fits =
            before.isDictionary() && after.isDictionary() &&
            onlyKeys(changed, role == Role::page ? std::initializer_list<const char*>{"/Annots"}
                              : resources        ? std::initializer_list<const char*>{"/Fields", "/SigFlags", "/DR"}
                                                 : std::initializer_list<const char*>{"/Fields", "/SigFlags"});
        shared = true;
        if (!fits) {
            g.refusal = role == Role::page ? "a page (object " + objectName(og) + ") changed" : "the form changed";
            return g;
        }
        // Which signature's update may add them depends on the revision.
        if (resources) {
            shared = false;
            if ((g.refusal = resourcesAdded(og, before, after, g)))
                return g;
        }
        then = before.getKey(key);
        now = after.getKey(key);
        if (now.isIndirect())
            g.cover = now;
        shared = shared && !then.isIndirect();
        then = inRevision(then);
    } else {
        shared = true;
    }
    g.refusal = grownBy(then, now, g.where, g.added);
    return g;
}

std::optional<std::string> Comparison::apply(const LatestRevision::Impl::Growth& g) {
    if (g.refusal)
        return g.refusal;
    if (g.cover)
        coverNew(*g.cover);
    for (const auto& [og, written] : g.resources) {
        if (reachable_.contains(og))
            continue;
        if (!written)
            return "the form's default resources name object " + objectName(og) +
                   ", which the signature that added them did not write";
        covered_.insert(og);
    }
    for (const QPDFObjectHandle& item : g.added)
        if (auto refused = added(item, g.widgets, g.where))
            return refused;
    return std::nullopt;
}

std::optional<std::string> Comparison::compareCatalog(QPDFObjectHandle before, QPDFObjectHandle after,
                                                      const std::set<std::string>& changed) {
    // An extension level is declared beside the validation data it comes with.
    if (!after.isDictionary() ||
        !(onlyKeys(changed, {"/AcroForm", "/DSS"}) ||
          (changed.contains("/DSS") && onlyKeys(changed, {"/AcroForm", "/DSS", "/Extensions"}))))
        return "the document catalog changed";
    QPDFObjectHandle formBefore = before.getKey("/AcroForm");
    QPDFObjectHandle formAfter = after.getKey("/AcroForm");
    if (valueText(formBefore) == valueText(formAfter))
        return std::nullopt;
    // A form that is another object now: compared whole, as the form.
    formBefore = inRevision(formBefore);
    if (formBefore.isNull())
        formBefore = QPDFObjectHandle::newDictionary();
    coverNew(formAfter);
    const auto formChanged = formBefore.isDictionary() && formAfter.isDictionary() ? changedKeys(formBefore, formAfter)
                                                                                   : std::set<std::string>();
    bool shared = false;
    return apply(growth(QPDFObjGen(), Role::form, formBefore, formAfter, formChanged, shared));
}

}  // namespace detail

}  // namespace pdf
