#pragma once

// The comparison of one signed revision with what the whole file shows, shared by the walk
// (revision_changes.cpp) and the rules of what a later signature may add (later_signatures.cpp).

#include "pdf/object_sets.h"
#include "pdf/revision_changes.h"
#include "pdf/shared_bodies.h"
#include "pdf/update_syntax.h"
#include "pdf/xref_sections.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace pdf::detail {

std::string objectName(QPDFObjGen og);
// A value as text that resolves no reference in it: a reference reads "N G R". In an array, a
// whole number and a decimal of its value read alike.
std::string valueText(QPDFObjectHandle value, bool inArray = false);
std::optional<std::string> fieldType(QPDFObjectHandle node,
                                     const std::function<QPDFObjectHandle(QPDFObjectHandle)>& resolve = {});
bool onlyKeys(const std::set<std::string>& changed, std::initializer_list<const char*> allowed);
// An object's own body as text (a stream's, `stream`, its dictionary's), as valueText writes values.
std::string bodyText(QPDFObjectHandle value, bool stream = false);
// Keys whose values differ between two dictionaries (references compare by object number).
std::set<std::string> changedKeys(QPDFObjectHandle before, QPDFObjectHandle after);
bool sameStreamData(std::span<const std::uint8_t> before, QPDFObjectHandle after);
// An array that may only grow at its end: a refusal when it did otherwise, else the entries it
// grew by put in `added`.
std::optional<std::string> grownBy(QPDFObjectHandle before, QPDFObjectHandle after, const std::string& what,
                                   std::vector<QPDFObjectHandle>& added);
bool isSignatureField(QPDFObjectHandle node);
bool isSignatureWidget(QPDFObjectHandle node);

// Bounds on what a hostile file may make us walk.
constexpr std::size_t maxWalkedObjects = 1'000'000;

// What the walk takes from a body, part by part, as a breadth-first walk through objects and their
// direct parts alike; the entries of a body's own /DSS left out where `atRoot`.
template <typename Visit, typename BodyOf>
inline void walkFrom(Body& start, bool startIsRoot, BodyOf bodyOf, Visit visit) {
    struct Next {
        QPDFObjGen og;
        Body* body = nullptr;
        std::size_t part = 0;
        bool atRoot = false;
    };
    std::vector<Next> queue{{QPDFObjGen(), &start, 0, startIsRoot}};
    std::size_t visited = 0;
    for (std::size_t head = 0; head < queue.size() && visited < maxWalkedObjects; ++head) {
        // What was walked is let go of now and then, as a queue would.
        if (head >= 4096 && head * 2 >= queue.size()) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        const Next next = queue[head];
        Body* body = next.body;
        if (!body) {
            if (!visit(next.og))
                continue;
            ++visited;
            body = &bodyOf(next.og);
        }
        for (const Step& step : body->steps(next.body ? next.part : 0)) {
            if (next.atRoot && step.dss)
                continue;
            if (step.part < 0)
                queue.push_back({step.og});
            else
                queue.push_back({QPDFObjGen(), body, static_cast<std::size_t>(step.part)});
        }
    }
}

// What a later signature adds, cleared by a rule and checked once the comparison is through:
// where it lies in the bytes, and what it shows.
struct Addition {
    QPDFObjectHandle node;  // as the final file reads it
    // The end of the bytes the signature it belongs to signs; none for what draws nothing.
    std::optional<std::uint64_t> signedEnd;
    // Objects written in that signature's own update: its field, its value, and its widgets,
    // which may also draw nothing.
    enum class Kind { field, value, widget };
    std::vector<std::pair<QPDFObjectHandle, Kind>> own;
    // Where its own objects lie, as Comparison::ownChange finds: the same for every revision.
    mutable std::optional<std::optional<std::string>> placed;
};

// An entry added to the form's field list or a page's annotations, as the rules read it whatever
// the revision: not a signature's; else, for a widget, the field it belongs to when that is
// another object; else refused; else what it adds.
struct AddedEntry {
    std::optional<std::string> notSignature;
    std::optional<QPDFObjectHandle> otherField;
    std::optional<std::string> refusal;
    Addition addition;
};

struct LatestRevision::Impl {
    Impl(QPDF& latest, std::span<const std::uint8_t> bytes);

    // What the file's own tables say of an object, read once for every revision.
    struct Final {
        bool held = false;  // qpdf's table lists it in use
        Place place;        // where qpdf's table puts its body
        // The sections' reading of the whole file puts it there too.
        bool agrees = false;
        // The newest section (see RevisionTable::sectionOf) that lists its number, and the newest
        // that lists its number or its object stream's: a revision whose own newest section is
        // that one or a newer one reads the same entries of them.
        std::optional<std::size_t> numberNewest;
        std::optional<std::size_t> placeNewest;
        Body* body = nullptr;  // once read
    };
    // Valid until another object is asked for.
    Final& finalOf(QPDFObjGen og);

    // The file's own body of an object, where qpdf's table puts it.
    Body& body(QPDFObjGen og);
    // The body at a place, read once for every revision that puts it there; an empty one where
    // there is none.
    Body& bodyAt(QPDFObjGen og, const Place& place, const RevisionTable& table);
    // The object as a revision holds it at a place, read once for every revision that puts it
    // there; null where there is none.
    RawObject objectAt(QPDFObjGen og, const Place& place, const RevisionTable& table);
    // Every object the final catalog reaches other than through its /DSS: what the file shows.
    const std::set<QPDFObjGen>& shown();
    // Whether the final catalog reaches an object of the number, whatever its generation.
    bool shownNumber(int number);
    // Numbers whose last body in the bytes is not the one the entries give, with its offset.
    const std::map<int, std::int64_t>& unlisted();
    // What the file shows whose body names a key twice, with where that body lies.
    const std::vector<std::pair<QPDFObjGen, std::int64_t>>& repeatedKeys();
    // How the body at a place differs from the file's own: whether it reads alike, and the keys
    // whose values differ when both are dictionaries. Read once for every revision that puts the
    // body there.
    struct Difference {
        bool same = false;
        std::set<std::string> keys;
    };
    const Difference& difference(QPDFObjGen og, const Place& place, const RawObject& before, QPDFObjectHandle after);
    // The entries added to field lists and annotations, by object and whether a widget.
    std::map<std::pair<QPDFObjGen, bool>, AddedEntry> addedEntries;
    // How a form, field list, page or annotation array of a revision grew into the file's, by the
    // body's place and role: what grew is judged entry by entry for each revision.
    struct Growth {
        std::optional<std::string> refusal;
        std::optional<QPDFObjectHandle> cover;  // an array the file holds as an object of its own
        std::vector<QPDFObjectHandle> added;
        // What entries gained by the form's default resources name, and whether each was written
        // in the update of the signature that added them.
        std::vector<std::pair<QPDFObjGen, bool>> resources;
        bool widgets = false;
        std::string where;
    };
    std::map<std::tuple<QPDFObjGen, Place, Role>, Growth> growths;
    // Where a later signature's own object lies (see Comparison::ownChange), for every revision.
    std::map<std::tuple<QPDFObjGen, int, std::uint64_t>, std::optional<std::string>> ownChanges;
    // The verdicts kept on the bodies no longer hold.
    void forgetVerdicts();

    QPDF& qpdf;
    const XrefTable table;
    XrefSections sections;
    UpdateSyntax updates;
    // What the kept verdicts took for listed signatures, and where each signature's bytes end by
    // its field.
    std::vector<ListedSignature> listed;
    std::map<QPDFObjGen, std::uint64_t> listedEnds;

private:
    std::map<std::pair<QPDFObjGen, Place>, Body> bodies_;
    std::map<std::pair<QPDFObjGen, Place>, RawObject> objects_;
    std::map<std::pair<QPDFObjGen, Place>, Difference> differences_;
    std::optional<std::set<QPDFObjGen>> shown_;
    std::optional<ObjectSet> shownNumbers_;
    ObjectMap<Final> finals_;
    std::optional<std::map<int, std::int64_t>> unlisted_;
    std::optional<std::vector<std::pair<QPDFObjGen, std::int64_t>>> repeatedKeys_;
};

class Comparison {
public:
    Comparison(LatestRevision::Impl& latest, std::uint64_t revisionEnd, const std::vector<ListedSignature>& listed);

    std::optional<std::string> run();

private:
    // revision_changes.cpp: the walk and the comparison of what the signed revision shows.
    std::optional<std::string> trailerChange() const;
    std::optional<std::string> repeatedKeyChange() const;
    std::optional<std::string> numberChange() const;
    std::optional<std::string> firstChange();
    std::optional<std::string> shownChange() const;
    bool rewritten(QPDFObjGen og) const;
    bool rewritten(QPDFObjGen og, const LatestRevision::Impl::Final& now) const;
    bool unchanged(QPDFObjGen og) const;
    RawObject then(QPDFObjGen og);
    QPDFObjectHandle inRevision(QPDFObjectHandle node);
    bool signatureFieldThen(QPDFObjectHandle node);
    Body& body(QPDFObjGen og);
    void walkRevision();
    void collectPages(QPDFObjGen og, int depth);
    Role roleOf(QPDFObjGen og) const;
    std::optional<std::string> compare(QPDFObjGen og);
    std::optional<std::string> compare(QPDFObjGen og, Role role, RawObject before, QPDFObjectHandle after);
    // What the body grew by, when its role is one that may grow and what grew holds no reference
    // the revision resolves otherwise than the file.
    // `shared` when it is the same for every revision that reads the body at its place.
    LatestRevision::Impl::Growth growth(QPDFObjGen og, Role role, QPDFObjectHandle before, QPDFObjectHandle after,
                                        const std::set<std::string>& changed, bool& shared);
    // The growth's verdict for this revision: each entry it grew by as the rules read it.
    std::optional<std::string> apply(const LatestRevision::Impl::Growth& growth);
    std::optional<std::string> compareCatalog(QPDFObjectHandle before, QPDFObjectHandle after,
                                              const std::set<std::string>& changed);
    // Whether two values read alike, each side's references resolved in its own reading: a
    // dictionary entry whose value is null, or an object that is null, is no entry.
    bool readsAlike(QPDFObjectHandle before, QPDFObjectHandle after, int depth = 0, bool inArray = false);
    bool shownThen(QPDFObjectHandle node) const;
    void coverNew(QPDFObjectHandle value);

    // later_signatures.cpp: what a later signature may add.
    std::optional<std::string> added(QPDFObjectHandle item, bool widget, const std::string& where);
    AddedEntry entryOf(QPDFObjectHandle item, bool widget, const std::string& where) const;
    std::optional<std::string> filledField(QPDFObjGen og, QPDFObjectHandle before, QPDFObjectHandle after,
                                           const std::set<std::string>& changed);
    std::optional<std::string> additionsChange();
    std::optional<std::string> resourcesAdded(QPDFObjGen form, QPDFObjectHandle before, QPDFObjectHandle after,
                                              LatestRevision::Impl::Growth& growth);
    std::optional<std::string> ownChange(const Addition& addition, QPDFObjectHandle object, Addition::Kind kind);
    std::optional<std::string> ownPlace(QPDFObjGen og, QPDFObjectHandle object, Addition::Kind kind, std::uint64_t end);

    LatestRevision::Impl& latest_;
    const XrefTable& latestTable_;
    const RevisionTable& signedTable_;
    const RevisionTable& finalTable_;
    const std::uint64_t revisionEnd_;
    const std::vector<ListedSignature>& listed_;
    // Where the signed revision's newest section lies in the chain of the whole file's, when it does.
    const std::optional<std::size_t> position_;
    ObjectSet reachable_;
    std::set<QPDFObjGen> treeNodes_;
    QPDFObjGen rootOg_;
    std::optional<QPDFObjGen> formOg_;
    std::optional<QPDFObjGen> fieldsOg_;
    std::set<QPDFObjGen> pages_;
    std::set<QPDFObjGen> annots_;
    std::vector<const Addition*> additions_;
    // The additions of fields the signed revision holds, which depend on the revision.
    std::deque<Addition> filled_;
    // What the additions reach beyond what the signed revision shows.
    ObjectSet covered_;
};

}  // namespace pdf::detail
