/*
 * Cuts PDF bytes into tokens and builds qpdf objects from them, giving up wherever the syntax is
 * not plain. next() skips white space and comments, then picks the token kind from the first byte.
 * Token text stays a raw view into the input, so those bytes must outlive the tokens; escapes and
 * hex digits are decoded when a value is built. ValueBuilder draws each token from one lexer as it
 * recurses, so nested values must be read strictly in byte order. One refused token makes the
 * whole value come back as none.
 */
#include "pdf/plain_syntax.h"

#include <array>
#include <cstring>

namespace pdf::detail {

namespace {

// regular must stay 0: the table below starts zero-filled and writes only the other two classes.
enum Class : std::uint8_t { regular, space, delimiter };

// Holds the same bytes as isWhiteSpace and endsToken in the header; a change to one belongs in the
// others too.
constexpr std::array<std::uint8_t, 256> classes = [] {
    std::array<std::uint8_t, 256> c{};
    for (const unsigned char s : {' ', '\n', '\r', '\t', '\f', '\0'})
        c[s] = space;
    for (const unsigned char d : {'<', '>', '[', ']', '(', ')', '/', '%', '{', '}'})
        c[d] = delimiter;
    return c;
}();

// The value of each hex digit in either case, and -1 for other bytes, which is why the element
// type is signed.
constexpr std::array<std::int8_t, 256> hexDigits = [] {
    std::array<std::int8_t, 256> h{};
    h.fill(-1);
    for (int i = 0; i < 10; ++i)
        h['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        h['a' + i] = static_cast<std::int8_t>(10 + i);
        h['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return h;
}();

PlainLexer::Token made(PlainLexer::Kind kind, std::span<const std::uint8_t> text = {}) {
    PlainLexer::Token token;
    token.kind = kind;
    token.text = text;
    return token;
}

}  // namespace

void PlainLexer::spaces() {
    while (at_ < bytes_.size()) {
        const std::uint8_t c = bytes_[at_];
        if (classes[c] == space) {
            ++at_;
        } else if (c == '%') {
            // Stops on the line end itself; the outer loop then takes it as white space.
            while (at_ < bytes_.size() && bytes_[at_] != '\r' && bytes_[at_] != '\n')
                ++at_;
        } else {
            return;
        }
    }
}

// A number, and "N G R" when two unsigned integers are followed by R.
PlainLexer::Token PlainLexer::number() {
    // next() calls this only on a digit, a sign or a point, so the first byte exists.
    const std::size_t start = at_;
    if (bytes_[at_] == '+' || bytes_[at_] == '-')
        ++at_;
    std::size_t digits = 0;
    bool point = false;
    long long value = 0;
    for (; at_ < bytes_.size(); ++at_) {
        const std::uint8_t c = bytes_[at_];
        if (isDecimalDigit(c)) {
            // Only digits before the point enter the value, while digits on both sides count
            // towards the limit: 12.5 gives value 12 and three digits.
            if (!point)
                value = value * 10 + (c - '0');
            if (++digits > 18)
                return made(Kind::bad);
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point has no digits, and a number must end at a delimiter, white space or the
    // end of the bytes: "12/" reads as 12, while "12ab" and "1.2.3" are bad.
    if (digits == 0 || (at_ < bytes_.size() && classes[bytes_[at_]] == regular))
        return made(Kind::bad);
    Token token = made(point ? Kind::real : Kind::integer, bytes_.subspan(start, at_ - start));
    token.integer = bytes_[start] == '-' ? -value : value;
    if (point || !isDecimalDigit(bytes_[start]))
        return token;
    // An object number: a generation and R may follow.
    const std::size_t after = at_;
    // Looks ahead for a generation and R. In "[1 2 3]" the 2 passes for a generation, but 3 is not
    // R, so the position goes back to just after the 1 and the 2 is read again as its own token.
    spaces();
    const std::size_t generationStart = at_;
    long long generation = 0;
    // At most ten digits are taken; an eleventh stays unread and, being a regular byte, fails the
    // next test, so no reference is made.
    while (at_ < bytes_.size() && isDecimalDigit(bytes_[at_]) && at_ - generationStart < 10)
        generation = generation * 10 + (bytes_[at_++] - '0');
    if (at_ > generationStart && (at_ == bytes_.size() || classes[bytes_[at_]] != regular)) {
        spaces();
        // R must stand alone: "1 0 RG" stays two integers and a keyword.
        if (at_ < bytes_.size() && bytes_[at_] == 'R' &&
            (at_ + 1 == bytes_.size() || classes[bytes_[at_ + 1]] != regular)) {
            ++at_;
            // Object 0 and numbers beyond a 32-bit int are refused here, before the casts to int
            // below.
            if (value == 0 || value > INT32_MAX || generation > INT32_MAX)
                return made(Kind::bad);
            token.kind = Kind::reference;
            token.reference = QPDFObjGen(static_cast<int>(value), static_cast<int>(generation));
            token.text = bytes_.subspan(start, at_ - start);
            return token;
        }
    }
    at_ = after;
    return token;
}

// Past a string in parentheses; false when it does not close or holds a carriage return or an
// escape other than \n \r \t \b \f \( \) \\ and octal digits, whose reading is left to qpdf.
bool PlainLexer::literal() {
    // Starts on the opening parenthesis, so the first byte raises the depth to 1. "(a(b)c)" goes
    // 1, 2, 1, 0 and ends at the last byte.
    int depth = 0;
    for (; at_ < bytes_.size(); ++at_) {
        const std::uint8_t c = bytes_[at_];
        if (c == '\r' && !anyString_)
            return false;
        if (c == '\\') {
            // The length 16 leaves out the list's terminating zero, so an escaped zero byte is
            // refused. Stepping over the escaped byte keeps "\)" from changing the depth.
            if (++at_ >= bytes_.size() || (!anyString_ && !std::memchr("nrtbf()\\01234567", bytes_[at_], 16)))
                return false;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            ++at_;
            return true;
        }
    }
    return false;
}

PlainLexer::Token PlainLexer::next() {
    spaces();
    // Set after the skipping, so start() gives the token's first byte, or the end of the bytes
    // when none is left.
    start_ = at_;
    if (at_ >= bytes_.size())
        return made(Kind::end);
    const std::size_t start = at_;
    const std::uint8_t c = bytes_[at_];
    switch (c) {
        case '/': {
            ++at_;
            while (at_ < bytes_.size() && classes[bytes_[at_]] == regular)
                ++at_;
            return made(Kind::name, bytes_.subspan(start + 1, at_ - start - 1));
        }
        case '(':
            if (!literal())
                return made(Kind::bad);
            // Both parentheses are dropped: "(ab)" spans four bytes and leaves a text of two.
            return made(Kind::literal, bytes_.subspan(start + 1, at_ - start - 2));
        case '<':
            if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '<') {
                at_ += 2;
                return made(Kind::dictionaryOpen);
            }
            // White space may stand between the digits, and "<>" is an empty string; a string that
            // never closes is bad.
            for (++at_; at_ < bytes_.size() && bytes_[at_] != '>'; ++at_)
                if (hexDigits[bytes_[at_]] < 0 && classes[bytes_[at_]] != space)
                    return made(Kind::bad);
            if (at_ >= bytes_.size())
                return made(Kind::bad);
            ++at_;
            return made(Kind::hex, bytes_.subspan(start + 1, at_ - start - 2));
        case '>':
            if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '>') {
                at_ += 2;
                return made(Kind::dictionaryClose);
            }
            // The position does not move here, so another call would return bad again: a caller
            // looping over tokens has to stop at bad as well as at end.
            return made(Kind::bad);
        case '[':
            ++at_;
            return made(Kind::arrayOpen);
        case ']':
            ++at_;
            return made(Kind::arrayClose);
        default:
            break;
    }
    if (isDecimalDigit(c) || c == '+' || c == '-' || c == '.')
        return number();
    // What can still arrive here is a closing parenthesis or a brace.
    if (classes[c] != regular)
        return made(Kind::bad);
    while (at_ < bytes_.size() && classes[bytes_[at_]] == regular)
        ++at_;
    return made(Kind::keyword, bytes_.subspan(start, at_ - start));
}

std::string PlainLexer::nameOf(std::span<const std::uint8_t> text) {
    std::string name = "/";
    name.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint8_t c = text[i];
        // "A#20B" becomes "/A B", as 2 * 16 + 0 is 32, a space. A # without two hex digits after
        // it is kept as written.
        if (c == '#' && i + 2 < text.size() && hexDigits[text[i + 1]] >= 0 && hexDigits[text[i + 2]] >= 0) {
            c = static_cast<std::uint8_t>(hexDigits[text[i + 1]] * 16 + hexDigits[text[i + 2]]);
            i += 2;
        }
        name.push_back(static_cast<char>(c));
    }
    return name;
}

std::string PlainLexer::literalOf(std::span<const std::uint8_t> text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(static_cast<char>(text[i]));
            continue;
        }
        const std::uint8_t e = text[++i];
        if (e >= '0' && e <= '7') {
            // Up to three octal digits, the code taken modulo 256.
            unsigned code = e - '0';
            // "\1012" takes 1, 0 and 1 for code 65, "A", and leaves the 2 as an ordinary
            // character; "\400" is 256 and wraps to 0.
            for (int more = 0; more < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++more)
                code = code * 8 + (text[++i] - '0');
            out.push_back(static_cast<char>(code & 0xff));
            continue;
        }
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            default:  // ( ) and the backslash itself
                out.push_back(static_cast<char>(e));
                break;
        }
    }
    return out;
}

std::string PlainLexer::hexOf(std::span<const std::uint8_t> text) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    // The first digit of a pair waiting for its second, or -1 when none waits. "48 6" gives the
    // bytes 0x48 and 0x60.
    int high = -1;
    for (const std::uint8_t c : text) {
        const int digit = hexDigits[c];
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        out.push_back(static_cast<char>(high * 16));
    return out;
}

// Runs after escapes or hex digits are read, because encryption covers the string's bytes and not
// their spelling. The decrypter changes the text in place.
QPDFObjectHandle ValueBuilder::string(std::string text) {
    if (strings_)
        strings_->decryptString(text);
    return QPDFObjectHandle::newString(text);
}

// Takes a token already read and draws the rest of an array or dictionary from the lexer, leaving
// it just past the value.
std::optional<QPDFObjectHandle> ValueBuilder::value(const PlainLexer::Token& token, int depth) {
    const auto text = [&] { return std::string(token.text.begin(), token.text.end()); };
    switch (token.kind) {
        case PlainLexer::Kind::name:
            return QPDFObjectHandle::newName(PlainLexer::nameOf(token.text));
        case PlainLexer::Kind::integer:
            return QPDFObjectHandle::newInteger(token.integer);
        case PlainLexer::Kind::real:
            // Passed on as text, so the digits stay as written rather than going through a double.
            return QPDFObjectHandle::newReal(text());
        case PlainLexer::Kind::literal:
            return string(PlainLexer::literalOf(token.text));
        case PlainLexer::Kind::hex:
            return string(PlainLexer::hexOf(token.text));
        case PlainLexer::Kind::reference: {
            auto found = named_.find(token.reference);
            if (found == named_.end())
                found = named_.emplace(token.reference, context_.getObject(token.reference)).first;
            return found->second;
        }
        case PlainLexer::Kind::keyword: {
            const std::string word = text();
            if (word == "null")
                return QPDFObjectHandle::newNull();
            if (word == "true" || word == "false")
                return QPDFObjectHandle::newBool(word == "true");
            // Words such as endobj or stream are not values, so a body that starts with one gives
            // none.
            return std::nullopt;
        }
        case PlainLexer::Kind::arrayOpen: {
            // The outermost container has depth 0, so 100 nested levels are read and the 101st is
            // refused, which bounds the recursion.
            if (depth >= maxDepth)
                return std::nullopt;
            std::vector<QPDFObjectHandle> items;
            // An array that never closes ends the loop too: the end token is no value, so the item
            // comes back as none.
            for (auto t = lexer_.next(); t.kind != PlainLexer::Kind::arrayClose; t = lexer_.next()) {
                auto item = value(t, depth + 1);
                if (!item)
                    return std::nullopt;
                items.push_back(std::move(*item));
            }
            return QPDFObjectHandle::newArray(items);
        }
        case PlainLexer::Kind::dictionaryOpen: {
            if (depth >= maxDepth)
                return std::nullopt;
            std::map<std::string, QPDFObjectHandle> entries;
            for (auto t = lexer_.next(); t.kind != PlainLexer::Kind::dictionaryClose; t = lexer_.next()) {
                if (t.kind != PlainLexer::Kind::name)
                    return std::nullopt;
                // Decoded before it is stored, so /A and /#41 are one key.
                std::string key = PlainLexer::nameOf(t.text);
                // In "/A >>" the closing token arrives as the value and is refused.
                auto item = value(lexer_.next(), depth + 1);
                if (!item)
                    return std::nullopt;
                // The last of a repeated key, as qpdf keeps it.
                entries.insert_or_assign(std::move(key), std::move(*item));
            }
            return QPDFObjectHandle::newDictionary(entries);
        }
        // The end, a bad token, or a closing bracket where a value was due.
        default:
            return std::nullopt;
    }
}

}  // namespace pdf::detail
