/*
 * Reduces an object's body to the references and nested containers in it, plus a few facts about
 * it as a page tree node. There are two routes to the same Body: a scan of the raw bytes, which
 * fills all parts at once, and qpdf's parsed object, whose parts are expanded when first asked
 * for. In both, part 0 is the outermost value and a step leads either to another object or to
 * another part by index. A lookup in the cross-reference table tells where a body lies.
 */
#include "pdf/shared_bodies.h"

#include "pdf/pdf_objects.h"
#include "pdf/plain_syntax.h"

#include <string_view>

namespace pdf::detail {

namespace {

// Reads a body's value in plain syntax for what the walk takes from it: the references in each
// dictionary and array, the last of a repeated key as qpdf keeps it. Numbers are stepped over
// byte by byte. Anything else gives up, and qpdf reads the body instead.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> bytes) : lexer_(bytes) {}

    // Reads one value and looks at nothing after it. On false the outputs may be partly filled and
    // have to be discarded.
    bool read(std::vector<std::vector<Step>>& parts, TreeNode& tree, bool& repeatedKey) {
        repeatedKey_ = &repeatedKey;
        parts_ = &parts;
        tree_ = &tree;
        Value top;
        return value(lexer_.next(), top, 0);
    }

private:
    using Kind = PlainLexer::Kind;
    struct Value {
        Kind kind = Kind::end;
        std::string name;
        QPDFObjGen og;
        int part = -1;
    };
    // Bounds the recursion on nested input: the outermost container opens at depth 0, so 100
    // levels are accepted and the next one makes the scan give up.
    static constexpr int maxDepth = 100;

    bool value(const PlainLexer::Token& token, Value& out, int depth) {
        out.kind = token.kind;
        switch (token.kind) {
            case Kind::name:
                out.name = PlainLexer::nameOf(token.text);
                return true;
            case Kind::reference:
                out.og = token.reference;
                return true;
            case Kind::integer:
            case Kind::real:
            case Kind::literal:
            case Kind::hex:
                return true;
            case Kind::keyword: {
                const std::string_view word(reinterpret_cast<const char*>(token.text.data()), token.text.size());
                // Any other word, such as an endobj met inside an unclosed array, ends the scan as
                // a failure.
                return word == "null" || word == "true" || word == "false";
            }
            case Kind::arrayOpen:
                return depth < maxDepth && array(out, depth);
            case Kind::dictionaryOpen:
                return depth < maxDepth && dictionary(out, depth);
            default:
                return false;
        }
    }

    // Parts are handed out as indexes because adding one may move the others in memory.
    int newPart() {
        parts_->emplace_back();
        return static_cast<int>(parts_->size() - 1);
    }

    // A reference keeps part at -1 and a direct container has a part index; scalars have neither
    // and give no step.
    static std::optional<Step> stepOf(const Value& v, bool dss) {
        if (v.kind == Kind::reference)
            return Step{v.og, -1, dss};
        if (v.part >= 0)
            return Step{QPDFObjGen(), v.part, dss};
        return std::nullopt;
    }

    bool array(Value& out, int depth) {
        // The part is claimed before its contents are read, so the outermost container gets index
        // 0 and nested ones get higher numbers. The steps are stored only at the end, looked up by
        // index, since reading the items may have grown the list.
        out.part = newPart();
        std::vector<Step> steps;
        for (PlainLexer::Token token = lexer_.next(); token.kind != Kind::arrayClose; token = lexer_.next()) {
            Value item;
            if (!value(token, item, depth + 1))
                return false;
            if (auto step = stepOf(item, false))
                steps.push_back(*step);
        }
        (*parts_)[static_cast<std::size_t>(out.part)] = std::move(steps);
        return true;
    }

    bool dictionary(Value& out, int depth) {
        out.part = newPart();
        // True only for a dictionary that is the body's outermost value; in an array holding a
        // dictionary, the array is part 0 and the dictionary part 1.
        const bool top = out.part == 0;
        // A repeated key keeps its last value, and what qpdf walks comes in the order of the keys.
        std::map<std::string, Value> entries;
        for (PlainLexer::Token token = lexer_.next(); token.kind != Kind::dictionaryClose; token = lexer_.next()) {
            if (token.kind != Kind::name)
                return false;
            std::string key = PlainLexer::nameOf(token.text);
            Value item;
            if (!value(lexer_.next(), item, depth + 1))
                return false;
            // In << /A 1 /A 2 >> the second insertion overwrites the first and reports false,
            // which sets the flag. This applies to nested dictionaries too. Parts read for an
            // overwritten value stay in the list, but no step leads to them.
            if (!entries.insert_or_assign(std::move(key), std::move(item)).second)
                *repeatedKey_ = true;
        }
        std::vector<Step> steps;
        for (const auto& [key, item] : entries)
            if (auto step = stepOf(item, top && key == "/DSS"))
                steps.push_back(*step);
        (*parts_)[static_cast<std::size_t>(out.part)] = std::move(steps);
        if (top)
            treeOf(entries);
        return true;
    }

    void treeOf(const std::map<std::string, Value>& entries) {
        tree_->dictionary = true;
        const auto type = entries.find("/Type");
        tree_->page = type != entries.end() && type->second.kind == Kind::name && type->second.name == "/Page";
        if (const auto kids = entries.find("/Kids"); kids != entries.end()) {
            if (kids->second.kind == Kind::reference) {
                tree_->kidsObject = kids->second.og;
            } else if (kids->second.kind == Kind::arrayOpen) {
                tree_->kids.emplace();
                // The array's steps were stored when it was read, so its references can be taken
                // from there. Direct containers among them have a part index and are left out.
                for (const Step& step : (*parts_)[static_cast<std::size_t>(kids->second.part)])
                    if (step.part < 0)
                        tree_->kids->push_back(step.og);
            }
        }
        if (const auto annots = entries.find("/Annots");
            annots != entries.end() && annots->second.kind == Kind::reference)
            tree_->annotations = annots->second.og;
    }

    PlainLexer lexer_;
    std::vector<std::vector<Step>>* parts_ = nullptr;
    TreeNode* tree_ = nullptr;
    bool* repeatedKey_ = nullptr;
};

TreeNode treeNodeOf(QPDFObjectHandle node) {
    TreeNode tree;
    tree.dictionary = node.isDictionary();
    if (!tree.dictionary)
        return tree;
    QPDFObjectHandle kids = node.getKey("/Kids");
    tree.page = nameValue(node.getKey("/Type")) == "Page";
    // Asked first because the type tests on a reference would look through to the object it names,
    // and the holder's identity would be lost.
    if (kids.isIndirect()) {
        tree.kidsObject = kids.getObjGen();
    } else if (kids.isArray()) {
        tree.kids.emplace();
        for (auto kid : kids.aitems())
            if (kid.isIndirect())
                tree.kids->push_back(kid.getObjGen());
    }
    if (QPDFObjectHandle annots = node.getKey("/Annots"); annots.isIndirect())
        tree.annotations = annots.getObjGen();
    return tree;
}

}  // namespace

// An object with a plain offset gives {1, offset, 0, 0}. One inside an object stream gives the
// stream's offset, number and the index within it, so moving the stream changes the place as well.
// Absent or other entries give a default Place.
Place placeIn(const XrefTable& table, QPDFObjGen og) {
    const auto found = table.find(og);
    if (found == table.end())
        return {};
    const QPDFXRefEntry& entry = found->second;
    if (entry.getType() == 1)
        return {1, entry.getOffset(), 0, 0};
    if (entry.getType() != 2)
        return {};
    // Object streams have generation 0, and one cannot itself lie in another, so its entry must be
    // a plain offset.
    const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
    if (stream == table.end() || stream->second.getType() != 1)
        return {};
    return {2, stream->second.getOffset(), entry.getObjStreamNumber(), entry.getObjStreamIndex()};
}

Body::Body(QPDFObjectHandle object) : object_(object) {
    // A stream is walked through its dictionary; the steps stay unset until steps(0) is called.
    parts_.push_back({object.isStream() ? object.getDict() : object, std::nullopt});
}

std::optional<Body> Body::scanned(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<Step>> parts;
    TreeNode tree;
    bool repeatedKey = false;
    if (!Scanner(bytes).read(parts, tree, repeatedKey))
        return std::nullopt;
    Body body;
    body.repeatedKey_ = repeatedKey;
    for (auto& steps : parts)
        body.parts_.push_back({QPDFObjectHandle(), std::move(steps)});
    // A body that is a number, name or reference creates no part, so an empty one is added to keep
    // part 0 valid.
    if (body.parts_.empty())
        body.parts_.push_back({QPDFObjectHandle(), std::vector<Step>()});
    body.tree_ = std::move(tree);
    return body;
}

// The index must be 0 or come from a step returned earlier. Expanding a part may append others and
// move the list, so a returned reference should not be held across a call for a part not yet
// expanded.
const std::vector<Step>& Body::steps(std::size_t i) {
    if (parts_.empty())
        parts_.push_back({QPDFObjectHandle(), std::vector<Step>()});
    if (!parts_[i].steps) {
        std::vector<Step> steps;
        // The handle is copied and the steps gathered apart from the part, because follow appends
        // to parts_ and would leave a reference into it dangling.
        QPDFObjectHandle node = parts_[i].node;
        // Numbers, names and strings lead nowhere. qpdf's item iteration passes over an entry
        // whose object reads as null, which is just where a later update may have taken away
        // what the revision showed: the entries are read as the dictionary holds them.
        const auto follow = [&](QPDFObjectHandle value, bool dss) {
            if (value.isIndirect()) {
                steps.push_back({value.getObjGen(), -1, dss});
            } else if (value.isDictionary() || value.isArray()) {
                // The index is taken just before the push, so it names the part about to be added;
                // its own contents wait until it is asked for.
                steps.push_back({QPDFObjGen(), static_cast<int>(parts_.size()), dss});
                parts_.push_back({value, std::nullopt});
            }
        };
        if (node.isDictionary()) {
            for (auto& [key, value] : node.getDictAsMap()) {
                // A reference is followed unresolved: resolving it here would parse what another
                // body already holds (a font of many widths, say).
                if (!value.isIndirect() && value.isNull())
                    continue;
                follow(value, i == 0 && key == "/DSS");
            }
        } else if (node.isArray()) {
            for (const auto& item : node.getArrayAsVector())
                follow(item, false);
        }
        parts_[i].steps = std::move(steps);
    }
    return *parts_[i].steps;
}

const TreeNode& Body::tree() {
    // A scanned body has its tree set already; otherwise it is worked out once here, and a Body
    // without an object gets the empty node.
    if (!tree_)
        tree_ = object_.isInitialized() ? treeNodeOf(object_) : TreeNode();
    return *tree_;
}

}  // namespace pdf::detail
