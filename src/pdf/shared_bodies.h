#pragma once

// The bodies of objects as the check of later revisions reads them, and the cache through which
// revisions share a body that a later update replaced.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdf::detail {

using XrefTable = std::map<QPDFObjGen, QPDFXRefEntry>;

// Where a cross-reference table puts an object's body, as bytes of the file: two tables that give
// an object the same place give it the same bytes. Type 0 for an object not in use.
struct Place {
    int type = 0;
    long long offset = 0;  // of the body, or of the object stream that holds it
    int stream = 0;
    int index = 0;
    auto operator<=>(const Place&) const = default;
};

Place placeIn(const XrefTable& table, QPDFObjGen og);

// The role an object plays in a revision, which says what a later update may do to it.
enum class Role { catalog, form, fieldList, page, annotations, other };

// What the walk takes from one dictionary or array: an object it refers to, or one of the body's
// direct dictionaries and arrays (by index), and whether it is a body's own /DSS entry.
struct Step {
    QPDFObjGen og;
    int part = -1;
    bool dss = false;
};

// As a node of the page tree: whether a dictionary, whether its /Type is /Page, the objects among
// its /Kids when they are an array, its /Annots when they are an object of their own.
struct TreeNode {
    bool dictionary = false;
    bool page = false;
    std::optional<std::vector<QPDFObjGen>> kids;
    std::optional<QPDFObjGen> annotations;
};

// One body of an object, as what the comparisons ask of it; read as the walk and the page tree
// come to it, in the order a walk of qpdf's objects would read them.
struct Body {
    explicit Body(QPDFObjectHandle object);

    // What the walk takes from part `i`: every entry that names an object, whatever that object
    // reads as (a name of an object the file lacks or holds as null counts too).
    const std::vector<Step>& steps(std::size_t i);
    const TreeNode& tree();
    bool read() const;

    // Sets what another revision needs to read the body as this one did, and lets go of this
    // revision's objects.
    void keep(QPDF& revision, const XrefTable& table, std::uint64_t end, Place place);

    QPDFObjectHandle object;
    // A body's dictionary or array, read when the walk first comes to it, as qpdf reads values then.
    struct Part {
        QPDFObjectHandle node;
        std::optional<std::vector<Step>> steps;
    };
    std::vector<Part> parts;
    std::optional<TreeNode> treeNode;

    // Kept for other revisions: the end of the revision that read it, where that revision put
    // each object it names (which decides how its entries read), and the verdicts on it by role.
    std::uint64_t readEnd = 0;
    std::vector<std::pair<QPDFObjGen, Place>> context;
    bool ownFieldType = true;
    std::map<Role, std::optional<std::string>> verdicts;
};

// Bodies that later updates replaced, by object and place, each as the shortest revision read it
// without a warning: any revision as long that gives the body and every object it names the same
// places reads it alike.
class SharedBodies {
public:
    // The body of `og` that a revision ending at `end`, with this table, reads alike; none when no
    // revision read it so.
    Body* find(QPDFObjGen og, const XrefTable& table, std::uint64_t end);
    // Keeps the bodies a revision read itself, when it read them all without a warning.
    void keep(std::map<QPDFObjGen, Body>& own, QPDF& revision, const XrefTable& table, std::uint64_t end);
    // The verdicts kept on the bodies no longer hold.
    void forgetVerdicts();

private:
    std::map<std::pair<QPDFObjGen, Place>, Body> kept_;
};

}  // namespace pdf::detail
