#pragma once

// The tokens of a PDF body in plain syntax, read from its bytes byte by byte without making an
// object of each: what the comparison of revisions reads a body with before qpdf would.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <qpdf/QPDFObjGen.hh>

namespace pdf::detail {

// How PDF syntax classes a byte.
inline bool isWhiteSpace(std::uint8_t c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}
inline bool isDecimalDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// White space or a delimiter: a byte that ends a name, a number or a keyword.
inline bool endsToken(std::uint8_t c) {
    return isWhiteSpace(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '/' ||
           c == '%' || c == '{' || c == '}';
}

class PlainLexer {
public:
    enum class Kind {
        end,
        bad,  // what plain syntax does not read: the body is left to qpdf
        dictionaryOpen,
        dictionaryClose,
        arrayOpen,
        arrayClose,
        name,
        integer,  // digits, perhaps signed
        real,
        literal,  // a string in parentheses without carriage returns, its escapes the usual ones
        hex,
        reference,  // "N G R"
        keyword,    // true, false, null, stream, endobj and the like
    };
    struct Token {
        Kind kind = Kind::end;
        std::span<const std::uint8_t> text;  // of a name without its slash, a string without its
                                             // delimiters, a number or a keyword
        long long integer = 0;
        QPDFObjGen reference;
    };

    explicit PlainLexer(std::span<const std::uint8_t> bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}

    // The next token after white space and comments.
    Token next();
    std::size_t at() const { return at_; }

    // A name's text with its #-escapes read, its slash first.
    static std::string nameOf(std::span<const std::uint8_t> text);
    // A literal string's bytes, its escapes read.
    static std::string literalOf(std::span<const std::uint8_t> text);
    // A hex string's bytes: white space counts for nothing, a last digit alone is followed by 0.
    static std::string hexOf(std::span<const std::uint8_t> text);

private:
    void spaces();
    Token number();
    bool literal();

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

}  // namespace pdf::detail
