// How the comparison of revisions reads values: as text that resolves no reference in them, key
// by key, and arrays that may only grow at their end.

#include "pdf/pdf_objects.h"
#include "pdf/revision_comparison.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

namespace pdf::detail {

namespace {

void appendBody(std::string& text, QPDFObjectHandle node, bool inArray = false);

// A value as text that resolves no reference in it (a reference reads "N G R"), so that comparing
// two values parses no object they name: a revision's form names fonts of tens of thousands of
// entries. A direct null in a dictionary is no entry, as in PDF.
void appendValue(std::string& text, QPDFObjectHandle value, bool inArray = false) {
    if (value.isIndirect())
        text += objectName(value.getObjGen()) + " R";
    else
        appendBody(text, value, inArray);
}

// An object's own body as text, as `appendValue` writes values: a stream's is its dictionary's.
void appendBody(std::string& text, QPDFObjectHandle node, bool inArray) {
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
            appendValue(text, item, true);
            text += " ";
        }
        text += "]";
    } else if (node.isReal()) {
        // A number by its value: a writer may write a box's 612 again as 612.000000. Elsewhere a
        // decimal stays apart from the whole number of its value: readers take 2.0 for no flags
        // and 90.0 for no turn where they ask for a whole number.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, node.getNumericValue());
        text.append(digits, written.ptr);
        if (!inArray)
            text += 'r';
    } else {
        text += node.unparseResolved();
    }
}

std::string ownBodyText(QPDFObjectHandle object) {
    std::string text;
    appendBody(text, object);
    return text;
}

}  // namespace

// A stream's body read from the bytes is its dictionary, as `appendBody` writes a stream's.
std::string bodyText(QPDFObjectHandle value, bool stream) { return (stream ? "stream " : "") + ownBodyText(value); }

std::set<std::string> changedKeys(QPDFObjectHandle before, QPDFObjectHandle after) {
    std::set<std::string> changed;
    for (QPDFObjectHandle side : {before, after})
        for (const auto& [key, value] : side.getDictAsMap())
            if (!changed.contains(key) && valueText(before.getKey(key)) != valueText(after.getKey(key)))
                changed.insert(key);
    return changed;
}

bool sameStreamData(std::span<const std::uint8_t> before, QPDFObjectHandle after) {
    const auto b = after.getRawStreamData();
    // An empty buffer may have no storage at all.
    return before.size() == b->getSize() &&
           (before.empty() || std::memcmp(before.data(), b->getBuffer(), before.size()) == 0);
}

std::optional<std::string> grownBy(QPDFObjectHandle before, QPDFObjectHandle after, const std::string& what,
                                   std::vector<QPDFObjectHandle>& added) {
    if (before.isNull())
        before = QPDFObjectHandle::newArray();
    if (!before.isArray() || !after.isArray())
        return what + " changed";
    const int old = before.getArrayNItems();
    if (after.getArrayNItems() < old)
        return what + " lost entries";
    for (int i = 0; i < old; ++i) {
        QPDFObjectHandle a = before.getArrayItem(i);
        QPDFObjectHandle b = after.getArrayItem(i);
        // References compare by object (the usual entry: a field or an annotation), other values
        // by their text.
        const bool same = a.isIndirect() || b.isIndirect()
                              ? a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen()
                              : valueText(a, true) == valueText(b, true);
        if (!same)
            return what + " changed an entry";
    }
    for (int i = old; i < after.getArrayNItems(); ++i)
        added.push_back(after.getArrayItem(i));
    return std::nullopt;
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

std::string objectName(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()); }

std::string valueText(QPDFObjectHandle value, bool inArray) {
    std::string text;
    appendValue(text, value, inArray);
    return text;
}

// The field type of a field or widget, inherited along /Parent, each parent as `resolve` reads it.
std::optional<std::string> fieldType(QPDFObjectHandle node,
                                     const std::function<QPDFObjectHandle(QPDFObjectHandle)>& resolve) {
    std::set<QPDFObjGen> seen;
    for (int depth = 0; depth < 32 && node.isDictionary(); ++depth) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (auto kind = nameValue(node.getKey("/FT")))
            return kind;
        node = resolve ? resolve(node.getKey("/Parent")) : node.getKey("/Parent");
    }
    return std::nullopt;
}

bool Comparison::readsAlike(QPDFObjectHandle before, QPDFObjectHandle after, int depth, bool inArray) {
    // A reference reads as null only where a reader that ignores generations finds no other object
    // of its number.
    const auto none = [&](QPDFObjectHandle value, bool signedSide) {
        if (!value.isIndirect())
            return value.isNull();
        const QPDFObjGen og = value.getObjGen();
        const XrefEntry* entry = (signedSide ? signedTable_ : finalTable_).find(og.getObj());
        if (entry && entry->type != 0 && entry->generation != og.getGen())
            return false;
        return signedSide ? inRevision(value).isNull() : latest_.qpdf.getObject(og).isNull();
    };
    if (valueText(before, inArray) == valueText(after, inArray) || (none(before, true) && none(after, false)))
        return true;
    if (depth > 32 || before.isIndirect() || after.isIndirect())
        return false;
    if (before.isDictionary() && after.isDictionary()) {
        std::set<std::string> keys;
        for (QPDFObjectHandle side : {before, after})
            for (const auto& [key, value] : side.getDictAsMap())
                keys.insert(key);
        return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return readsAlike(before.getKey(key), after.getKey(key), depth + 1);
        });
    }
    if (!before.isArray() || !after.isArray() || before.getArrayNItems() != after.getArrayNItems())
        return false;
    for (int i = 0; i < before.getArrayNItems(); ++i)
        if (!readsAlike(before.getArrayItem(i), after.getArrayItem(i), depth + 1, true))
            return false;
    return true;
}

bool isSignatureField(QPDFObjectHandle node) { return fieldType(node) == "Sig"; }

bool isSignatureWidget(QPDFObjectHandle node) {
    return node.isDictionary() && nameValue(node.getKey("/Subtype")) == "Widget" && isSignatureField(node);
}

}  // namespace pdf::detail
