#include "pdf/revision_changes.h"

#include "pdf/pdf_objects.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

// Keys whose values differ between two dictionaries (references compare by object number).
std::set<std::string> changedKeys(QPDFObjectHandle before, QPDFObjectHandle after) {
    std::set<std::string> keys = before.getKeys();
    const std::set<std::string> more = after.getKeys();
    keys.insert(more.begin(), more.end());
    std::set<std::string> changed;
    for (const std::string& key : keys)
        if (before.getKey(key).unparse() != after.getKey(key).unparse())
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
        if (before.getArrayItem(i).unparse() != after.getArrayItem(i).unparse())
            return what + " changed an entry";
    for (int i = old; i < after.getArrayNItems(); ++i)
        if (!added(after.getArrayItem(i)))
            return what + " gained an entry that is not a signature";
    return std::nullopt;
}

class Comparison {
public:
    Comparison(QPDF& latest, QPDF& revision, const std::set<QPDFObjGen>& failing)
        : latest_(latest), revision_(revision), failing_(failing) {}

    std::optional<std::string> run(std::uint64_t revisionEnd) {
        latestTable_ = latest_.getXRefTable();
        revisionTable_ = revision_.getXRefTable();
        revisionEnd_ = revisionEnd;
        walkRevision();
        for (const auto& [og, entry] : revisionTable_) {
            if (entry.getType() == 0 || !reachable_.contains(og))
                continue;
            const auto found = latestTable_.find(og);
            if (found == latestTable_.end() || found->second.getType() == 0)
                return "object " + objectName(og) + " was removed";
        }
        for (const auto& [og, entry] : latestTable_) {
            if (!(rewrittenAfter(entry, latestTable_, revisionEnd) ||
                  movedSince(og, entry, latestTable_, revisionTable_)) ||
                !reachable_.contains(og))
                continue;
            if (auto change = compare(og))
                return change;
        }
        return std::nullopt;
    }

private:
    // Whether the file's entry for an object now names another place than the revision's did:
    // a later cross-reference section may point an object back at an older body of it, which
    // lies before the revision's end and so was never rewritten after it.
    static bool movedSince(QPDFObjGen og, const QPDFXRefEntry& a, const std::map<QPDFObjGen, QPDFXRefEntry>& latest,
                           const std::map<QPDFObjGen, QPDFXRefEntry>& revision) {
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

    static bool rewrittenAfter(const QPDFXRefEntry& entry, const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                               std::uint64_t end) {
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
        return now != latestTable_.end() && now->second.getType() != 0 &&
               !rewrittenAfter(now->second, latestTable_, revisionEnd_) &&
               !movedSince(og, now->second, latestTable_, revisionTable_);
    }

    // An object as the signed revision reads it; a direct one as it is.
    QPDFObjectHandle inRevision(QPDFObjectHandle node) {
        if (!node.isIndirect())
            return node;
        const QPDFObjGen og = node.getObjGen();
        return unchanged(og) ? latest_.getObject(og) : revision_.getObject(og);
    }

    // Every object of the signed revision that its catalog reaches other than through /DSS: the
    // document as shown. Others (validation data, unused objects) may change.
    void walkRevision() {
        QPDFObjectHandle root = inRevision(revision_.getRoot());
        rootOg_ = root.getObjGen();
        std::deque<QPDFObjectHandle> queue{root};
        while (!queue.empty() && reachable_.size() < maxWalkedObjects) {
            QPDFObjectHandle node = queue.front();
            queue.pop_front();
            if (node.isIndirect()) {
                if (!reachable_.insert(node.getObjGen()).second)
                    continue;
                node = inRevision(node);
            }
            const bool atRoot = node.isIndirect() && node.getObjGen() == rootOg_;
            if (node.isStream())
                node = node.getDict();
            // Numbers, names and strings lead nowhere.
            const auto follow = [&queue](QPDFObjectHandle value) {
                if (value.isIndirect() || value.isDictionary() || value.isArray())
                    queue.push_back(value);
            };
            if (node.isDictionary()) {
                for (auto [key, value] : node.ditems())
                    if (!(atRoot && key == "/DSS"))
                        follow(value);
            } else if (node.isArray()) {
                for (auto item : node.aitems())
                    follow(item);
            }
        }
        QPDFObjectHandle form = root.getKey("/AcroForm");
        if (form.isIndirect())
            formOg_ = form.getObjGen();
        QPDFObjectHandle fields = inRevision(form).getKey("/Fields");
        if (fields.isIndirect())
            fieldsOg_ = fields.getObjGen();
        collectPages(root.getKey("/Pages"), 0);
    }

    // The pages of the revision's page tree (its leaves), each with its annotation array when
    // that is an object of its own.
    void collectPages(QPDFObjectHandle node, int depth) {
        if (depth > 64 || !node.isIndirect() || !treeNodes_.insert(node.getObjGen()).second)
            return;
        const QPDFObjGen og = node.getObjGen();
        node = inRevision(node);
        if (!node.isDictionary())
            return;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (nameValue(node.getKey("/Type")) != "Page" && kids.isArray()) {
            for (auto kid : kids.aitems())
                collectPages(kid, depth + 1);
            return;
        }
        pages_.insert(og);
        auto annots = node.getKey("/Annots");
        if (annots.isIndirect())
            annots_.insert(annots.getObjGen());
    }

    std::optional<std::string> compare(QPDFObjGen og) {
        QPDFObjectHandle before = revision_.getObject(og);
        QPDFObjectHandle after = latest_.getObject(og);
        const std::string what = "object " + objectName(og);
        if (before.unparseResolved() == after.unparseResolved() &&
            (!before.isStream() || sameStreamData(before, after)))
            return std::nullopt;
        if (og == rootOg_)
            return compareCatalog(before, after);
        if (formOg_ && og == *formOg_)
            return compareForm(before, after);
        if (fieldsOg_ && og == *fieldsOg_)
            return grownArray(before, after, "the form's field list", addedField());
        if (pages_.contains(og)) {
            if (!before.isDictionary() || !after.isDictionary() || !onlyKeys(changedKeys(before, after), {"/Annots"}))
                return "a page (" + what + ") changed";
            return grownArray(before.getKey("/Annots"), after.getKey("/Annots"), "a page's annotations", addedWidget());
        }
        if (annots_.contains(og))
            return grownArray(before, after, "a page's annotations", addedWidget());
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
        if (formBefore.unparse() == formAfter.unparse())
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

    QPDF& latest_;
    QPDF& revision_;
    const std::set<QPDFObjGen>& failing_;
    std::map<QPDFObjGen, QPDFXRefEntry> latestTable_;
    std::map<QPDFObjGen, QPDFXRefEntry> revisionTable_;
    std::uint64_t revisionEnd_ = 0;
    std::set<QPDFObjGen> reachable_;
    std::set<QPDFObjGen> treeNodes_;
    QPDFObjGen rootOg_;
    std::optional<QPDFObjGen> formOg_;
    std::optional<QPDFObjGen> fieldsOg_;
    std::set<QPDFObjGen> pages_;
    std::set<QPDFObjGen> annots_;
};

}  // namespace

std::optional<std::string> changeAfterRevision(QPDF& latest, QPDF& revision, std::uint64_t revisionEnd,
                                               const std::set<QPDFObjGen>& failing) {
    try {
        return Comparison(latest, revision, failing).run(revisionEnd);
    } catch (const std::exception& e) {
        return std::string("the later updates cannot be read: ") + e.what();
    }
}

}  // namespace detail

}  // namespace pdf
