#include "pdf/shared_bodies.h"

#include "pdf/pdf_objects.h"

#include <cstring>
#include <string_view>

namespace pdf::detail {

namespace {

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isDelimiter(std::uint8_t c) {
    return c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '/' || c == '%' || c == '{' ||
           c == '}';
}
bool ends(std::uint8_t c) { return isSpace(c) || isDelimiter(c); }
int hexValue(std::uint8_t c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a body's value as plain syntax, for what the walk takes from it: the references in each
// dictionary and array, the last of a repeated key as qpdf keeps it. Numbers are stepped over
// byte by byte. Anything else (a keyword out of place, an unclosed part) gives up, and qpdf reads
// the body instead.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool read(std::vector<std::vector<Step>>& parts, TreeNode& tree) {
        parts_ = &parts;
        tree_ = &tree;
        Value top;
        return value(top, 0);
    }

private:
    struct Value {
        enum class Kind { other, null, name, reference, part } kind = Kind::other;
        std::string name;
        QPDFObjGen og;
        int part = -1;
    };
    static constexpr int maxDepth = 100;

    bool atEnd() const { return at_ >= bytes_.size(); }
    std::uint8_t peek() const { return bytes_[at_]; }
    bool endsHere() const { return atEnd() || ends(peek()); }

    void spaces() {
        while (!atEnd()) {
            if (isSpace(peek())) {
                ++at_;
            } else if (peek() == '%') {
                while (!atEnd() && peek() != '\r' && peek() != '\n')
                    ++at_;
            } else {
                return;
            }
        }
    }

    // Digits alone, as an object number or generation is written.
    std::optional<long long> integer() {
        const std::size_t start = at_;
        long long n = 0;
        while (!atEnd() && isDigit(peek()) && at_ - start < 10)
            n = n * 10 + (bytes_[at_++] - '0');
        if (at_ == start || !endsHere()) {
            at_ = start;
            return std::nullopt;
        }
        return n;
    }

    bool number() {
        if (peek() == '+' || peek() == '-')
            ++at_;
        bool digits = false;
        bool point = false;
        while (!atEnd() && (isDigit(peek()) || (peek() == '.' && !point))) {
            point = point || peek() == '.';
            digits = digits || isDigit(peek());
            ++at_;
        }
        return digits && endsHere();
    }

    bool literal() {
        int depth = 0;
        while (!atEnd()) {
            const std::uint8_t c = bytes_[at_++];
            if (c == '\\')
                ++at_;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return at_ <= bytes_.size();
        }
        return false;
    }

    bool hex() {
        ++at_;
        while (!atEnd() && peek() != '>') {
            if (!isSpace(peek()) && hexValue(peek()) < 0)
                return false;
            ++at_;
        }
        if (atEnd())
            return false;
        ++at_;
        return true;
    }

    // A name with its #-escapes read, as qpdf gives names.
    bool name(std::string& out) {
        out.assign(1, '/');
        ++at_;
        while (!atEnd() && !ends(peek())) {
            std::uint8_t c = bytes_[at_++];
            if (c == '#' && at_ + 1 < bytes_.size() && hexValue(bytes_[at_]) >= 0 && hexValue(bytes_[at_ + 1]) >= 0) {
                c = static_cast<std::uint8_t>(hexValue(bytes_[at_]) * 16 + hexValue(bytes_[at_ + 1]));
                at_ += 2;
            }
            out.push_back(static_cast<char>(c));
        }
        return true;
    }

    bool word(std::string_view w) {
        if (bytes_.size() - at_ < w.size() || std::memcmp(bytes_.data() + at_, w.data(), w.size()) != 0)
            return false;
        at_ += w.size();
        return endsHere();
    }

    bool value(Value& out, int depth) {
        spaces();
        if (atEnd() || depth > maxDepth)
            return false;
        const std::uint8_t c = peek();
        if (c == '/') {
            out.kind = Value::Kind::name;
            return name(out.name);
        }
        if (c == '(')
            return literal();
        if (c == '<')
            return at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '<' ? dictionary(out, depth) : hex();
        if (c == '[')
            return array(out, depth);
        if (isDigit(c)) {
            // "N G R", or a number.
            const std::size_t start = at_;
            if (const auto number = integer()) {
                const std::size_t after = at_;
                spaces();
                if (const auto generation = integer()) {
                    spaces();
                    if (word("R")) {
                        if (*number == 0 || *number > INT32_MAX || *generation > INT32_MAX)
                            return false;
                        out.kind = Value::Kind::reference;
                        out.og = QPDFObjGen(static_cast<int>(*number), static_cast<int>(*generation));
                        return true;
                    }
                }
                at_ = after;
                return true;
            }
            at_ = start;
            return number();
        }
        if (c == '+' || c == '-' || c == '.')
            return number();
        if (word("null")) {
            out.kind = Value::Kind::null;
            return true;
        }
        return word("true") || word("false");
    }

    int newPart() {
        parts_->emplace_back();
        return static_cast<int>(parts_->size() - 1);
    }

    static std::optional<Step> stepOf(const Value& v, bool dss) {
        if (v.kind == Value::Kind::reference)
            return Step{v.og, -1, dss};
        if (v.kind == Value::Kind::part)
            return Step{QPDFObjGen(), v.part, dss};
        return std::nullopt;
    }

    bool array(Value& out, int depth) {
        ++at_;
        out.kind = Value::Kind::part;
        out.part = newPart();
        std::vector<Step> steps;
        for (;;) {
            spaces();
            if (atEnd())
                return false;
            if (peek() == ']') {
                ++at_;
                break;
            }
            Value item;
            if (!value(item, depth + 1))
                return false;
            if (auto step = stepOf(item, false))
                steps.push_back(*step);
        }
        (*parts_)[static_cast<std::size_t>(out.part)] = std::move(steps);
        return true;
    }

    bool dictionary(Value& out, int depth) {
        at_ += 2;
        out.kind = Value::Kind::part;
        out.part = newPart();
        const bool top = out.part == 0;
        // A repeated key keeps its last value, and what qpdf walks comes in the order of the keys.
        std::map<std::string, Value> entries;
        for (;;) {
            spaces();
            if (atEnd())
                return false;
            if (peek() == '>') {
                if (at_ + 1 >= bytes_.size() || bytes_[at_ + 1] != '>')
                    return false;
                at_ += 2;
                break;
            }
            if (peek() != '/')
                return false;
            std::string key;
            name(key);
            Value item;
            if (!value(item, depth + 1))
                return false;
            entries.insert_or_assign(std::move(key), std::move(item));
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
        tree_->page = type != entries.end() && type->second.kind == Value::Kind::name && type->second.name == "/Page";
        if (const auto kids = entries.find("/Kids"); kids != entries.end()) {
            if (kids->second.kind == Value::Kind::reference) {
                tree_->kidsObject = kids->second.og;
            } else if (kids->second.kind == Value::Kind::part) {
                tree_->kids.emplace();
                for (const Step& step : (*parts_)[static_cast<std::size_t>(kids->second.part)])
                    if (step.part < 0)
                        tree_->kids->push_back(step.og);
            }
        }
        if (const auto annots = entries.find("/Annots");
            annots != entries.end() && annots->second.kind == Value::Kind::reference)
            tree_->annotations = annots->second.og;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::vector<std::vector<Step>>* parts_ = nullptr;
    TreeNode* tree_ = nullptr;
};

TreeNode treeNodeOf(QPDFObjectHandle node) {
    TreeNode tree;
    tree.dictionary = node.isDictionary();
    if (!tree.dictionary)
        return tree;
    QPDFObjectHandle kids = node.getKey("/Kids");
    tree.page = nameValue(node.getKey("/Type")) == "Page";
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

Place placeIn(const XrefTable& table, QPDFObjGen og) {
    const auto found = table.find(og);
    if (found == table.end())
        return {};
    const QPDFXRefEntry& entry = found->second;
    if (entry.getType() == 1)
        return {1, entry.getOffset(), 0, 0};
    if (entry.getType() != 2)
        return {};
    const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
    if (stream == table.end() || stream->second.getType() != 1)
        return {};
    return {2, stream->second.getOffset(), entry.getObjStreamNumber(), entry.getObjStreamIndex()};
}

Body::Body(QPDFObjectHandle object) : object_(object) {
    parts_.push_back({object.isStream() ? object.getDict() : object, std::nullopt});
}

std::optional<Body> Body::scanned(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<Step>> parts;
    TreeNode tree;
    if (!Scanner(bytes).read(parts, tree))
        return std::nullopt;
    Body body;
    for (auto& steps : parts)
        body.parts_.push_back({QPDFObjectHandle(), std::move(steps)});
    if (body.parts_.empty())
        body.parts_.push_back({QPDFObjectHandle(), std::vector<Step>()});
    body.tree_ = std::move(tree);
    return body;
}

const std::vector<Step>& Body::steps(std::size_t i) {
    if (parts_.empty())
        parts_.push_back({QPDFObjectHandle(), std::vector<Step>()});
    if (!parts_[i].steps) {
        std::vector<Step> steps;
        QPDFObjectHandle node = parts_[i].node;
        // Numbers, names and strings lead nowhere. qpdf's item iteration passes over an entry
        // whose object reads as null, which is just where a later update may have taken away
        // what the revision showed: the entries are read as the dictionary holds them.
        const auto follow = [&](QPDFObjectHandle value, bool dss) {
            if (value.isIndirect()) {
                steps.push_back({value.getObjGen(), -1, dss});
            } else if (value.isDictionary() || value.isArray()) {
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
    if (!tree_)
        tree_ = object_.isInitialized() ? treeNodeOf(object_) : TreeNode();
    return *tree_;
}

}  // namespace pdf::detail
