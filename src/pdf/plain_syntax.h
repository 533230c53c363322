#pragma once

// The tokens of a PDF body in plain syntax, read from its bytes byte by byte without making an
// object of each, and a body's value built from them: what the comparison of revisions reads a
// body with before qpdf would.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

    // With `anyString`, a literal string may hold any bytes and escapes: what is read only to be
    // passed over.
    explicit PlainLexer(std::span<const std::uint8_t> bytes, std::size_t at = 0, bool anyString = false)
        : bytes_(bytes), at_(at), anyString_(anyString) {}

    // The next token after white space and comments.
    Token next();
    std::size_t at() const { return at_; }
    // Where the last token read starts.
    std::size_t start() const { return start_; }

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
    std::size_t start_ = 0;
    bool anyString_ = false;
};

// A body's value built from its bytes in plain syntax, what it names unresolved in `context` (each
// reference made once, kept in `named`), its strings decrypted with `strings` when given; none
// where the syntax is not plain, and qpdf reads the body instead.
class ValueBuilder {
public:
    ValueBuilder(std::span<const std::uint8_t> bytes, std::size_t at, QPDF& context,
                 std::map<QPDFObjGen, QPDFObjectHandle>& named, QPDFObjectHandle::StringDecrypter* strings)
        : lexer_(bytes, at), context_(context), named_(named), strings_(strings) {}

    std::optional<QPDFObjectHandle> read() { return value(lexer_.next(), 0); }
    // Just past the value read.
    std::size_t at() const { return lexer_.at(); }

private:
    static constexpr int maxDepth = 100;

    QPDFObjectHandle string(std::string text);
    std::optional<QPDFObjectHandle> value(const PlainLexer::Token& token, int depth);

    PlainLexer lexer_;
    QPDF& context_;
    std::map<QPDFObjGen, QPDFObjectHandle>& named_;
    QPDFObjectHandle::StringDecrypter* strings_;
};

}  // namespace pdf::detail
