/*
 * Searches C++ source text with regular expressions, without parsing it, for risky temporaries
 * next to a co_await. Each text is first blanked of comments and literals with its length and line
 * breaks kept, so that positions in the blanked copy still give the right line numbers. Around
 * each co_await the enclosing full-expression is cut out, code inside its braces is blanked, and
 * two patterns run on what remains. The folder version reads the files one by one, passes each to
 * the text version and sorts the joined failures.
 */
#include "await_rule.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Comments and the insides of string and character literals become blanks, lines kept.
std::string withoutCommentsAndLiterals(const std::string& t) {
    std::string out = t;
    const std::size_t n = t.size();
    std::size_t i = 0;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < n; ++k) {
            if (out[k] != '\n')
                out[k] = ' ';
        }
    };
    while (i < n) {
        if (t.compare(i, 2, "//") == 0) {
            const std::size_t end = std::min(t.find('\n', i), n);
            blank(i, end);
            i = end;
        } else if (t.compare(i, 2, "/*") == 0) {
            const std::size_t close = t.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (t[i] == '"' && i > 0 && t[i - 1] == 'R') {
            const std::size_t open = t.find('(', i);
            // A raw string ends at its own delimiter, and backslashes mean nothing in it: for
            // R"x(a)x" the text searched for is )x".
            const std::string closing = ")" + t.substr(i + 1, open - i - 1) + "\"";
            const std::size_t close = t.find(closing, open);
            const std::size_t end = close == std::string::npos ? n : close + closing.size();
            blank(i + 1, end - 1);
            i = end;
        } else if (t[i] == '"' || (t[i] == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(t[i - 1]))))) {
            // An apostrophe after a letter or digit does not get here, so the separator in 1'000
            // does not open a literal and blank the code behind it.
            const char quote = t[i];
            std::size_t j = i + 1;
            while (j < n && t[j] != quote)
                j += t[j] == '\\' ? 2 : 1;
            blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The full-expression around the co_await at `at`: back to the statement's start, on to its end.
std::string fullExpression(const std::string& t, std::size_t at) {
    std::size_t start = at;
    for (; start > 0; --start) {
        const char c = t[start - 1];
        if (c == ';' || c == '{' || c == '}')
            break;
    }
    std::size_t end = at;
    for (int depth = 0, braces = 0; end < t.size(); ++end) {
        const char c = t[end];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            // A bracket opened before the co_await ends the expression: in if (co_await ready()) {
            // the last ) takes depth to -1, so the body is left out.
            if (--depth < 0)
                break;
        } else if (c == '{') {
            ++braces;
        } else if (c == '}') {
            if (--braces < 0)
                break;
        } else if (c == ';' && depth <= 0 && braces == 0) {
            // A semicolon inside a lambda body does not end the expression, because braces is
            // above zero there.
            break;
        }
    }
    // What lies inside braces (lambda bodies, braced lists' contents) is blanked; the braces stay.
    std::string flat = t.substr(start, end - start);
    // The outermost pair of braces survives and nested ones do not: A{b{c}} becomes A{ and } with
    // four blanks between, so b{ is not reported as a second temporary.
    int braces = 0;
    for (char& c : flat) {
        if (c == '{') {
            if (braces++ > 0)
                c = ' ';
        } else if (c == '}') {
            if (--braces > 0)
                c = ' ';
        } else if (braces > 0 && c != '\n') {
            c = ' ';
        }
    }
    return flat;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

// A capture that copies nothing with a destructor: this, & and &name.
bool capturesByReferenceOnly(const std::string& list) {
    // Anything else counts as a copy, such as =, a plain name, *this or a capture with an
    // initialiser. An empty list passes, as it yields no item.
    static const std::regex reference(R"(&\s*\w*|this)");
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        item = trimmed(item);
        if (!item.empty() && !std::regex_match(item, reference))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> awaitRuleFailures(const std::string& file, const std::string& text) {
    static const std::regex coAwait(R"(\bco_await\b)");
    // The character before [ keeps subscripts out: in handlers[key](value) it is a letter, so
    // nothing matches.
    static const std::regex lambda(R"((^|[(,=\s])\[([^\[\]]*)\]\s*(\(|\{|mutable|->|<))");
    // A name must touch its brace, which keeps out lambda bodies after ), ] or a spaced return
    // type. A brace without a name counts after ( or a comma.
    static const std::regex braced(R"((\b[A-Za-z_][\w:]*(<[^;{}]*?>)?)\{|[(,]\s*\{)");
    const std::string t = withoutCommentsAndLiterals(text);
    std::vector<std::string> failures;
    std::size_t lastLine = 0;
    for (auto m = std::sregex_iterator(t.begin(), t.end(), coAwait); m != std::sregex_iterator(); ++m) {
        const std::size_t at = static_cast<std::size_t>(m->position());
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(t.begin(), t.begin() + at, '\n'));
        const std::string expr = fullExpression(t, at);
        std::vector<std::string> what;
        for (auto l = std::sregex_iterator(expr.begin(), expr.end(), lambda); l != std::sregex_iterator(); ++l) {
            if (!capturesByReferenceOnly((*l)[2]))
                what.push_back("a lambda that copies [" + trimmed((*l)[2]) + "]");
        }
        for (auto b = std::sregex_iterator(expr.begin(), expr.end(), braced); b != std::sregex_iterator(); ++b)
            what.push_back("a braced temporary " + ((*b)[1].matched ? (*b)[1].str() + "{...}" : std::string("{...}")));
        // A second co_await on a reported line adds nothing. A clean one does not set lastLine, so
        // it cannot hide a later failure on the same line.
        if (what.empty() || line == lastLine)
            continue;
        lastLine = line;
        std::string failure = file + ":" + std::to_string(line) + ":";
        for (const auto& w : what)
            failure += " " + w + ";";
        failures.push_back(failure + " name it before the co_await");
    }
    return failures;
}

std::vector<std::string> awaitRuleFailures(const std::vector<fs::path>& roots, const fs::path& base) {
    std::vector<std::string> failures;
    for (const auto& root : roots) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto found = awaitRuleFailures(fs::relative(entry.path(), base).generic_string(), text.str());
            failures.insert(failures.end(), found.begin(), found.end());
        }
    }
    // Directory iteration has no fixed order, so the sort keeps the report the same from run to
    // run.
    std::sort(failures.begin(), failures.end());
    return failures;
}
