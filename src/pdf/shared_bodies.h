#pragma once

// The bodies of objects as the check of later revisions reads them: what the walk takes from each,
// read from its bytes once for every revision that gives it the same place.

#include "pdf/xref_sections.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pdf::detail {

using XrefTable = std::map<QPDFObjGen, QPDFXRefEntry>;

// Where qpdf's table puts an object's body.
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
// its /Kids when they are a direct array or the object that holds them, its /Annots when they
// are an object of their own.
struct TreeNode {
    bool dictionary = false;
    bool page = false;
    std::optional<std::vector<QPDFObjGen>> kids;
    std::optional<QPDFObjGen> kidsObject;
    std::optional<QPDFObjGen> annotations;
};

// One body of an object, as what the comparisons ask of it. Read from its bytes without parsing
// its numbers, or, where those read in a way the scan does not follow, from qpdf's reading.
struct Body {
    Body() = default;
    explicit Body(QPDFObjectHandle object);
    // The body whose bytes start just after its "N G obj" (or at its place in its object
    // stream); none when they do not read as plain syntax.
    static std::optional<Body> scanned(std::span<const std::uint8_t> bytes);

    // What the walk takes from part `i`: every entry that names an object, whatever that object
    // reads as (a name of an object the file lacks or holds as null counts too).
    const std::vector<Step>& steps(std::size_t i);
    const TreeNode& tree();
    // Whether a dictionary of the scanned body names a key twice: readers differ on which value counts.
    bool repeatsAKey() const { return repeatedKey_; }

    // The verdicts on the body by role, for every revision that reads it here.
    std::map<Role, std::optional<std::string>> verdicts;

private:
    // A dictionary or array of the body: from qpdf's reading, its steps taken when the walk first
    // comes to it; from the scan, all at once.
    struct Part {
        QPDFObjectHandle node;
        std::optional<std::vector<Step>> steps;
    };
    QPDFObjectHandle object_;
    std::vector<Part> parts_;
    std::optional<TreeNode> tree_;
    bool repeatedKey_ = false;
};

}  // namespace pdf::detail
