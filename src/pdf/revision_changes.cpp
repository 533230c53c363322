#include "pdf/revision_changes.h"

#include "pdf/pdf_objects.h"
#include "pdf/shared_bodies.h"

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
        if (bytes[i] != '%' || std::memcmp(bytes.data() + i, marker, length) != 0)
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

namespace {

// Bounds on what a hostile file may make us walk.
constexpr std::size_t maxWalkedObjects = 1'000'000;

std::string objectName(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()); }

void appendBody(std::string& text, QPDFObjectHandle node);

// A value as text that resolves no reference in it (a reference reads "N G R"), so that comparing
// two values parses no object they name: a revision's form names fonts of tens of thousands of
// entries. A direct null in a dictionary is no entry, as in PDF.
void appendValue(std::string& text, QPDFObjectHandle value) {
    if (value.isIndirect())
        text += objectName(value.getObjGen()) + " R";
    else
        appendBody(text, value);
}

std::string valueText(QPDFObjectHandle value) {
    std::string text;
    appendValue(text, value);
    return text;
}

// An object's own body as text, as `appendValue` writes values: a stream's is its dictionary's.
void appendBody(std::string& text, QPDFObjectHandle node) {
    if (node.isStream()) {
        text += "stream ";
        node = node.getDict();
    }
    if (node.isDictionary()) {
        text += "<<";
        for (auto [key, value] : node.getDictAsMap()) {
            if (value.isIndirect() || !value.isNull()) {
                // Escaped as in a file, so that no key's text runs into the next entry's.
                text += QPDFObjectHandle::newName(key).unparse() + " ";
                appendValue(text, value);
                text += " ";
            }
        }
        text += ">>";
    } else if (node.isArray()) {
        text += "[";
        for (const auto& item : node.getArrayAsVector()) {
            appendValue(text, item);
            text += " ";
        }
        text += "]";
    } else {
        text += node.unparseResolved();
    }
}

std::string bodyText(QPDFObjectHandle object) {
    std::string text;
    appendBody(text, object);
    return text;
}

// Keys whose values differ between two dictionaries (references compare by object number).
std::set<std::string> changedKeys(QPDFObjectHandle before, QPDFObjectHandle after) {
    std::set<std::string> changed;
    for (QPDFObjectHandle side : {before, after})
        for (const auto& [key, value] : side.getDictAsMap())
            if (!changed.contains(key) && valueText(before.getKey(key)) != valueText(after.getKey(key)))
                changed.insert(key);
    return changed;
}

bool onlyKeys(const std::set<std::string>& changed, std::initializer_list<const char*> allowed) {
    for (const std::string& key : changed) {
        bool found = false;
        for (const char* a : allowed)
            found = found || key == a;
        if (!found)
            return false;
    }
    return true;
}

bool sameStreamData(QPDFObjectHandle before, QPDFObjectHandle after) {
    const auto a = before.getRawStreamData();
    const auto b = after.getRawStreamData();
    // An empty buffer may have no storage at all.
    return a->getSize() == b->getSize() &&
           (a->getSize() == 0 || std::memcmp(a->getBuffer(), b->getBuffer(), a->getSize()) == 0);
}

// The field type of a field or widget, inherited along /Parent.
std::optional<std::string> fieldType(QPDFObjectHandle node) {
    std::set<QPDFObjGen> seen;
    for (int depth = 0; depth < 32 && node.isDictionary(); ++depth) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (auto kind = nameValue(node.getKey("/FT")))
            return kind;
        node = node.getKey("/Parent");
    }
    return std::nullopt;
}

bool isSignatureField(QPDFObjectHandle node) { return fieldType(node) == "Sig"; }

bool isSignatureWidget(QPDFObjectHandle node) {
    return node.isDictionary() && nameValue(node.getKey("/Subtype")) == "Widget" && isSignatureField(node);
}

// Whether a field or widget belongs to one of the failing fields: it is one, or one of its
// ancestors or descendants is.
bool reachesAny(QPDFObjectHandle node, const std::set<QPDFObjGen>& failing) {
    if (failing.empty())
        return false;
    const auto failed = [&](QPDFObjectHandle n) { return n.isIndirect() && failing.contains(n.getObjGen()); };
    std::set<QPDFObjGen> seen;
    int steps = 0;
    for (auto n = node; n.isDictionary() && ++steps < 64; n = n.getKey("/Parent")) {
        if (failed(n))
            return true;
        if (n.isIndirect() && !seen.insert(n.getObjGen()).second)
            break;
    }
    seen.clear();
    std::deque<QPDFObjectHandle> queue{node};
    for (steps = 0; !queue.empty() && ++steps < 4096;) {
        QPDFObjectHandle n = queue.front();
        queue.pop_front();
        if (failed(n))
            return true;
        if (n.isIndirect() && !seen.insert(n.getObjGen()).second)
            continue;
        if (auto kids = n.getKey("/Kids"); kids.isArray())
            for (auto kid : kids.aitems())
                if (kid.isDictionary())
                    queue.push_back(kid);
    }
    return false;
}

// An array that may only grow at its end by entries that pass `added`.
std::optional<std::string> grownArray(QPDFObjectHandle before, QPDFObjectHandle after, const std::string& what,
                                      const std::function<bool(QPDFObjectHandle)>& added) {
    if (before.isNull())
        before = QPDFObjectHandle::newArray();
    if (!before.isArray() || !after.isArray())
        return what + " changed";
    const int old = before.getArrayNItems();
    if (after.getArrayNItems() < old)
        return what + " lost entries";
    for (int i = 0; i < old; ++i)
        if (valueText(before.getArrayItem(i)) != valueText(after.getArrayItem(i)))
            return what + " changed an entry";
    for (int i = old; i < after.getArrayNItems(); ++i)
        if (!added(after.getArrayItem(i)))
            return what + " gained an entry that is not a signature";
    return std::nullopt;
}

}  // namespace

struct LatestRevision::Impl {
    explicit Impl(QPDF& latest) : qpdf(latest), table(latest.getXRefTable()) {}

    // The file's own body of an object.
    Body& body(QPDFObjGen og) {
        auto found = bodies.find(og);
        if (found == bodies.end())
            found = bodies.emplace(og, Body(qpdf.getObject(og))).first;
        return found->second;
    }

    QPDF& qpdf;
    const XrefTable table;
    std::map<QPDFObjGen, Body> bodies;
    SharedBodies kept;
    // What the kept verdicts took for failing signatures.
    std::set<QPDFObjGen> failing;
};

namespace {

class Comparison {
public:
    Comparison(LatestRevision::Impl& latest, QPDF& revision, XrefTable table, std::uint64_t revisionEnd,
               const std::set<QPDFObjGen>& failing)
        : latest_(latest),
          latestTable_(latest.table),
          revision_(revision),
          revisionTable_(std::move(table)),
          revisionEnd_(revisionEnd),
          failing_(failing) {}

    std::optional<std::string> run() {
        walkRevision();
        auto change = firstChange();
        // The revision's own readings, for the revisions compared after it.
        latest_.kept.keep(own_, revision_, revisionTable_, revisionEnd_);
        return change;
    }

private:
    // The first reachable object, in the order of their numbers, that the revision holds and the
    // file no longer does (its entry free or gone, or its body written again as null); else the
    // first that a later update rewrote beyond what it may.
    std::optional<std::string> firstChange() {
        for (const QPDFObjGen og : reachable_) {
            const auto then = revisionTable_.find(og);
            if (then == revisionTable_.end() || then->second.getType() == 0)
                continue;
            const auto found = latestTable_.find(og);
            if (found == latestTable_.end() || found->second.getType() == 0 ||
                (rewritten(og, found->second) && latest_.qpdf.getObject(og).isNull() &&
                 !revision_.getObject(og).isNull()))
                return "object " + objectName(og) + " was removed";
        }
        for (const QPDFObjGen og : reachable_) {
            const auto now = latestTable_.find(og);
            if (now == latestTable_.end() || !rewritten(og, now->second))
                continue;
            if (auto change = compare(og))
                return change;
        }
        return std::nullopt;
    }

    // Whether the file reads another body for the object than the revision does.
    bool rewritten(QPDFObjGen og, const QPDFXRefEntry& now) const {
        return rewrittenAfter(now, latestTable_, revisionEnd_) || movedSince(og, now, latestTable_, revisionTable_);
    }

    // Whether the file's entry for an object now names another place than the revision's did:
    // a later cross-reference section may point an object back at an older body of it, which
    // lies before the revision's end and so was never rewritten after it.
    static bool movedSince(QPDFObjGen og, const QPDFXRefEntry& a, const XrefTable& latest, const XrefTable& revision) {
        const auto then = revision.find(og);
        if (then == revision.end())
            return true;
        const QPDFXRefEntry& b = then->second;
        if (a.getType() != b.getType())
            return true;
        if (a.getType() == 1)
            return a.getOffset() != b.getOffset();
        if (a.getType() != 2)
            return false;
        if (a.getObjStreamNumber() != b.getObjStreamNumber() || a.getObjStreamIndex() != b.getObjStreamIndex())
            return true;
        const QPDFObjGen stream(a.getObjStreamNumber(), 0);
        const auto streamNow = latest.find(stream);
        const auto streamThen = revision.find(stream);
        return streamNow == latest.end() || streamThen == revision.end() || streamNow->second.getType() != 1 ||
               streamThen->second.getType() != 1 || streamNow->second.getOffset() != streamThen->second.getOffset();
    }

    static bool rewrittenAfter(const QPDFXRefEntry& entry, const XrefTable& table, std::uint64_t end) {
        if (entry.getType() == 1)
            return static_cast<std::uint64_t>(entry.getOffset()) >= end;
        if (entry.getType() == 2) {
            const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
            return stream == table.end() || stream->second.getType() != 1 ||
                   static_cast<std::uint64_t>(stream->second.getOffset()) >= end;
        }
        return false;
    }

    // Whether the revision's object is the very body the file reads for it now: the same entry,
    // never rewritten after the revision. The file's own reading of it (shared by every revision
    // compared, each object parsed once) then stands for the revision's.
    bool unchanged(QPDFObjGen og) const {
        const auto now = latestTable_.find(og);
        return now != latestTable_.end() && now->second.getType() != 0 && !rewritten(og, now->second);
    }

    // Whether the revision has read all so far without a warning: only then does a body another
    // revision read stand for its own reading.
    bool clean() const { return !revision_.anyWarnings(); }

    // An object as the signed revision reads it; a direct one as it is.
    QPDFObjectHandle inRevision(QPDFObjectHandle node) {
        if (!node.isIndirect())
            return node;
        const QPDFObjGen og = node.getObjGen();
        return unchanged(og) ? latest_.qpdf.getObject(og) : revision_.getObject(og);
    }

    // An object's body as the signed revision reads it: the file's when unchanged, else one that
    // a revision read alike, else the revision's own reading.
    Body& body(QPDFObjGen og) {
        if (unchanged(og))
            return latest_.body(og);
        if (const auto found = read_.find(og); found != read_.end())
            return *found->second;
        if (Body* kept = clean() ? latest_.kept.find(og, revisionTable_, revisionEnd_) : nullptr)
            return *(read_[og] = kept);
        return *(read_[og] = &own_.emplace(og, Body(revision_.getObject(og))).first->second);
    }

    // Every object of the signed revision that its catalog reaches other than through /DSS: the
    // document as shown. Others (validation data, unused objects) may change. The walk goes
    // breadth first through objects and their direct parts alike.
    void walkRevision() {
        QPDFObjectHandle root = inRevision(revision_.getRoot());
        rootOg_ = root.getObjGen();
        struct Next {
            QPDFObjGen og;
            Body* body = nullptr;
            std::size_t part = 0;
        };
        std::deque<Next> queue;
        const auto follow = [&queue](Body& body, std::size_t part, bool atRoot) {
            for (const Step& step : body.steps(part)) {
                if (atRoot && step.dss)
                    continue;
                if (step.part < 0)
                    queue.push_back({step.og});
                else
                    queue.push_back({QPDFObjGen(), &body, static_cast<std::size_t>(step.part)});
            }
        };
        std::optional<Body> directRoot;
        if (root.isIndirect())
            queue.push_back({rootOg_});
        else
            follow(directRoot.emplace(root), 0, false);
        while (!queue.empty() && reachable_.size() < maxWalkedObjects) {
            const Next next = queue.front();
            queue.pop_front();
            if (next.body)
                follow(*next.body, next.part, false);
            else if (reachable_.insert(next.og).second)
                follow(body(next.og), 0, next.og == rootOg_);
        }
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
    void collectPages(QPDFObjGen og, int depth) {
        if (depth > 64 || !treeNodes_.insert(og).second)
            return;
        const TreeNode& node = body(og).tree();
        if (!node.dictionary)
            return;
        if (!node.page && node.kids) {
            for (const QPDFObjGen kid : *node.kids)
                collectPages(kid, depth + 1);
            return;
        }
        pages_.insert(og);
        if (node.annotations)
            annots_.insert(*node.annotations);
    }

    Role roleOf(QPDFObjGen og) const {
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

    // What the updates did to an object they rewrote, once for all revisions that read its body
    // alike. A field type from a parent depends on more than the body names: a verdict that looked
    // at one is the revision's own.
    std::optional<std::string> compare(QPDFObjGen og) {
        const Role role = roleOf(og);
        Body& before = body(og);
        if (const auto found = before.verdicts.find(role); found != before.verdicts.end() && clean())
            return found->second;
        auto verdict = compare(og, role, revision_.getObject(og), latest_.qpdf.getObject(og));
        if (clean() && (role != Role::other || before.ownFieldType))
            before.verdicts.insert_or_assign(role, verdict);
        return verdict;
    }

    std::optional<std::string> compare(QPDFObjGen og, Role role, QPDFObjectHandle before, QPDFObjectHandle after) {
        const std::string what = "object " + objectName(og);
        if (bodyText(before) == bodyText(after) && (!before.isStream() || sameStreamData(before, after)))
            return std::nullopt;
        // What the revision names without holding it shows nothing there; written later, it may
        // show anything.
        if (before.isNull())
            return what + ", which the signed revision names but lacks, was written";
        switch (role) {
            case Role::catalog:
                return compareCatalog(before, after);
            case Role::form:
                return compareForm(before, after);
            case Role::fieldList:
                return grownArray(before, after, "the form's field list", addedField());
            case Role::page:
                if (!before.isDictionary() || !after.isDictionary() ||
                    !onlyKeys(changedKeys(before, after), {"/Annots"}))
                    return "a page (" + what + ") changed";
                return grownArray(before.getKey("/Annots"), after.getKey("/Annots"), "a page's annotations",
                                  addedWidget());
            case Role::annotations:
                return grownArray(before, after, "a page's annotations", addedWidget());
            case Role::other:
                break;
        }
        if (!before.isStream() && before.isDictionary() && after.isDictionary() &&
            (isSignatureField(before) || isSignatureWidget(before))) {
            // An empty signature field signed later: its value and appearance only, by a
            // signature that verifies.
            const auto changed = changedKeys(before, after);
            if (onlyKeys(changed, {"/V", "/AP"}) && (!changed.contains("/V") || !before.hasKey("/V")) &&
                !reachesAny(after, failing_))
                return std::nullopt;
            return "a signature field (" + what + ") changed";
        }
        return what + " changed";
    }

    std::optional<std::string> compareCatalog(QPDFObjectHandle before, QPDFObjectHandle after) {
        if (!after.isDictionary() || !onlyKeys(changedKeys(before, after), {"/AcroForm", "/DSS"}))
            return "the document catalog changed";
        QPDFObjectHandle formBefore = before.getKey("/AcroForm");
        QPDFObjectHandle formAfter = after.getKey("/AcroForm");
        if (valueText(formBefore) == valueText(formAfter))
            return std::nullopt;
        // A form that is another object now: compared whole, as the form.
        if (formBefore.isNull())
            formBefore = QPDFObjectHandle::newDictionary();
        return compareForm(formBefore, formAfter);
    }

    std::optional<std::string> compareForm(QPDFObjectHandle before, QPDFObjectHandle after) {
        if (!before.isDictionary() || !after.isDictionary() ||
            !onlyKeys(changedKeys(before, after), {"/Fields", "/SigFlags"}))
            return "the form changed";
        return grownArray(before.getKey("/Fields"), after.getKey("/Fields"), "the form's field list", addedField());
    }

    // What a later update may add: signature fields and widgets whose signature verifies.
    std::function<bool(QPDFObjectHandle)> addedField() const {
        return [this](QPDFObjectHandle node) { return isSignatureField(node) && !reachesAny(node, failing_); };
    }
    std::function<bool(QPDFObjectHandle)> addedWidget() const {
        return [this](QPDFObjectHandle node) { return isSignatureWidget(node) && !reachesAny(node, failing_); };
    }

    LatestRevision::Impl& latest_;
    const XrefTable& latestTable_;
    QPDF& revision_;
    const XrefTable revisionTable_;
    const std::uint64_t revisionEnd_;
    const std::set<QPDFObjGen>& failing_;
    // The bodies read for this revision: kept ones, or its own.
    std::map<QPDFObjGen, Body*> read_;
    std::map<QPDFObjGen, Body> own_;
    std::set<QPDFObjGen> reachable_;
    std::set<QPDFObjGen> treeNodes_;
    QPDFObjGen rootOg_;
    std::optional<QPDFObjGen> formOg_;
    std::optional<QPDFObjGen> fieldsOg_;
    std::set<QPDFObjGen> pages_;
    std::set<QPDFObjGen> annots_;
};

}  // namespace

LatestRevision::LatestRevision(QPDF& latest) : impl_(std::make_unique<Impl>(latest)) {}
LatestRevision::~LatestRevision() = default;

std::optional<std::string> LatestRevision::changeAfterRevision(QPDF& revision,
                                                               std::map<QPDFObjGen, QPDFXRefEntry> table,
                                                               std::uint64_t revisionEnd,
                                                               const std::set<QPDFObjGen>& failing) {
    // Verdicts kept under other failing signatures do not hold.
    if (failing != impl_->failing) {
        impl_->failing = failing;
        impl_->kept.forgetVerdicts();
    }
    try {
        return Comparison(*impl_, revision, std::move(table), revisionEnd, failing).run();
    } catch (const std::exception& e) {
        return std::string("the later updates cannot be read: ") + e.what();
    }
}

}  // namespace detail

}  // namespace pdf
