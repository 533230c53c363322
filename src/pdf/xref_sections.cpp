#include "pdf/xref_sections.h"

#include "pdf/pdf_objects.h"
#include "pdf/revision_changes.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

namespace pdf::detail {

namespace {

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isDelimiter(std::uint8_t c) {
    return isSpace(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '/' || c == '%' ||
           c == '{' || c == '}';
}

[[noreturn]] void fail(const std::string& what, std::int64_t offset) {
    throw std::runtime_error(what + " (offset " + std::to_string(offset) + ")");
}

// Reads the plain syntax of a table: white space, digits and words.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::size_t at() const { return at_; }
    void spaces() {
        while (at_ < bytes_.size() && isSpace(bytes_[at_]))
            ++at_;
    }
    bool word(std::string_view w) {
        if (bytes_.size() - std::min(at_, bytes_.size()) < w.size() ||
            std::memcmp(bytes_.data() + at_, w.data(), w.size()) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    std::optional<long long> number(std::size_t maxDigits = 18) {
        long long value = 0;
        std::size_t digits = 0;
        for (; at_ < bytes_.size() && isDigit(bytes_[at_]); ++at_, ++digits) {
            if (digits == maxDigits)
                return std::nullopt;
            value = value * 10 + (bytes_[at_] - '0');
        }
        return digits ? std::optional<long long>(value) : std::nullopt;
    }
    std::optional<std::uint8_t> next() { return at_ < bytes_.size() ? std::optional(bytes_[at_++]) : std::nullopt; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

long long integerOf(QPDFObjectHandle value, QPDF& context) {
    if (value.isIndirect())
        value = context.getObject(value.getObjGen());
    if (!value.isInteger())
        throw std::runtime_error("not an integer");
    return value.getIntValue();
}

}  // namespace

const XrefEntry* RevisionTable::find(int number) const {
    const auto found = entries_.find(number);
    return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> RevisionTable::placeOf(int number) const {
    const XrefEntry* entry = find(number);
    if (entry && entry->type == 2 && entry->offset <= INT32_MAX)
        entry = find(static_cast<int>(entry->offset));
    if (!entry || entry->type != 1)
        return std::nullopt;
    return entry->offset;
}

XrefSections::XrefSections(std::span<const std::uint8_t> bytes, QPDF& context)
    : bytes_(bytes),
      context_(context),
      buffer_(const_cast<unsigned char*>(bytes.data()), bytes.size()),
      input_(std::make_shared<BufferInputSource>("document.pdf", &buffer_)) {
    scratch_.emptyPDF();
}

XrefSections::~XrefSections() = default;

const XrefSection& XrefSections::section(std::int64_t offset) {
    if (const auto found = sections_.find(offset); found != sections_.end())
        return found->second;
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size())
        fail("a cross-reference section outside the file", offset);
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    XrefSection read = at.word("xref") ? readTable(offset) : readStream(offset);
    return sections_.emplace(offset, std::move(read)).first->second;
}

XrefSection XrefSections::readTable(std::int64_t offset) {
    XrefSection section;
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    at.word("xref");
    for (;;) {
        at.spaces();
        if (at.word("trailer"))
            break;
        const auto first = at.number(10);
        at.spaces();
        const auto count = at.number(10);
        if (!first || !count || *first + *count > INT32_MAX ||
            *count > static_cast<long long>(bytes_.size() - at.at()) / 18)
            fail("a cross-reference subsection that does not read", offset);
        for (long long i = 0; i < *count; ++i) {
            at.spaces();
            const auto f1 = at.number(20);
            at.spaces();
            const auto f2 = at.number(10);
            at.spaces();
            const auto type = at.next();
            if (!f1 || !f2 || !type || (*type != 'n' && *type != 'f') || *f2 > INT32_MAX)
                fail("a cross-reference entry that does not read", offset);
            section.entries.push_back(
                {static_cast<int>(*first + i), XrefEntry{*type == 'n' ? 1 : 0, static_cast<int>(*f2), *f1, 0}});
        }
    }
    input_->seek(static_cast<qpdf_offset_t>(at.at()), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    section.trailer = QPDFObjectHandle::parse(input_, "trailer", tokenizer, empty, nullptr, &context_);
    if (!section.trailer.isDictionary())
        fail("a trailer that is no dictionary", offset);
    if (auto prev = section.trailer.getKey("/Prev"); prev.isInteger())
        section.previous = prev.getIntValue();
    // A hybrid file's stream: its entries count where the table lists the number in use, and over
    // the table's free ones.
    if (auto hidden = section.trailer.getKey("/XRefStm"); hidden.isInteger()) {
        const XrefSection stream = readStream(hidden.getIntValue());
        std::vector<std::pair<int, XrefEntry>> merged;
        std::set<int> listed;
        for (const auto& entry : section.entries)
            if (entry.second.type != 0 && listed.insert(entry.first).second)
                merged.push_back(entry);
        for (const auto& entry : stream.entries)
            if (listed.insert(entry.first).second)
                merged.push_back(entry);
        for (const auto& entry : section.entries)
            if (listed.insert(entry.first).second)
                merged.push_back(entry);
        section.entries = std::move(merged);
    }
    return section;
}

XrefSection XrefSections::readStream(std::int64_t offset) {
    XrefSection section;
    Body body = bodyAt(offset, QPDFObjGen());
    if (!body.data || !body.value.isDictionary())
        fail("a cross-reference stream that does not read", offset);
    QPDFObjectHandle dict = body.value;
    const std::vector<std::uint8_t> data = decoded(dict, *body.data);
    int widths[3] = {0, 0, 0};
    QPDFObjectHandle w = dict.getKey("/W");
    if (!w.isArray() || w.getArrayNItems() != 3)
        fail("a cross-reference stream without its widths", offset);
    for (int i = 0; i < 3; ++i) {
        auto item = w.getArrayItem(i);
        if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > 8)
            fail("a cross-reference stream with widths out of range", offset);
        widths[i] = static_cast<int>(item.getIntValue());
    }
    std::vector<std::pair<long long, long long>> ranges;
    if (QPDFObjectHandle index = dict.getKey("/Index"); index.isArray()) {
        for (int i = 0; i + 1 < index.getArrayNItems(); i += 2)
            ranges.emplace_back(integerOf(index.getArrayItem(i), context_),
                                integerOf(index.getArrayItem(i + 1), context_));
    } else {
        ranges.emplace_back(0, integerOf(dict.getKey("/Size"), context_));
    }
    const std::size_t row = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
    std::size_t at = 0;
    const auto field = [&](int width, long long otherwise) {
        if (width == 0)
            return otherwise;
        long long value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data[at++];
        return value;
    };
    for (const auto& [first, count] : ranges) {
        if (first < 0 || count < 0 || first + count > INT32_MAX || row == 0 ||
            static_cast<std::size_t>(count) > (data.size() - at) / row)
            fail("a cross-reference stream shorter than its index", offset);
        for (long long i = 0; i < count; ++i) {
            const long long type = field(widths[0], 1);
            const long long f2 = field(widths[1], 0);
            const long long f3 = field(widths[2], 0);
            if (type < 0 || type > 2 || f3 > INT32_MAX)
                continue;
            XrefEntry entry{static_cast<int>(type), type == 2 ? 0 : static_cast<int>(f3), f2,
                            type == 2 ? static_cast<int>(f3) : 0};
            section.entries.push_back({static_cast<int>(first + i), entry});
        }
    }
    section.trailer = dict;
    if (auto prev = dict.getKey("/Prev"); prev.isInteger())
        section.previous = prev.getIntValue();
    return section;
}

std::vector<std::uint8_t> XrefSections::decoded(QPDFObjectHandle dictionary, std::span<const std::uint8_t> raw) {
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (!filter.isIndirect() && filter.isNull())
        return std::vector<std::uint8_t>(raw.begin(), raw.end());
    // The filters as direct values, in a reading of their own: qpdf's decoders do the work.
    std::string entries;
    for (const char* key : {"/Filter", "/DecodeParms"}) {
        QPDFObjectHandle value = dictionary.getKey(key);
        if (value.isIndirect())
            value = context_.getObject(value.getObjGen());
        if (!value.isNull())
            entries += std::string(key) + " " + value.unparseResolved() + " ";
    }
    auto stream = QPDFObjectHandle::newStream(&scratch_, std::string(raw.begin(), raw.end()));
    stream.replaceDict(QPDFObjectHandle::parse(&scratch_, "<< " + entries + ">>"));
    const auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::vector<std::uint8_t>(data->getBuffer(), data->getBuffer() + data->getSize());
}

XrefSections::Body XrefSections::bodyAt(std::int64_t offset, QPDFObjGen expected) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size())
        fail("a body outside the file", offset);
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    const auto number = at.number(10);
    at.spaces();
    const auto generation = at.number(10);
    at.spaces();
    if (!number || !generation || !at.word("obj") || *number > INT32_MAX || *generation > INT32_MAX ||
        (expected.isIndirect() && QPDFObjGen(static_cast<int>(*number), static_cast<int>(*generation)) != expected))
        fail("no body of object " + std::to_string(expected.getObj()) + " " + std::to_string(expected.getGen()),
             offset);
    input_->seek(static_cast<qpdf_offset_t>(at.at()), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    Body body;
    body.value = QPDFObjectHandle::parse(input_, "object", tokenizer, empty, nullptr, &context_);
    if (!body.value.isDictionary())
        return body;
    const qpdf_offset_t after = input_->tell();
    const auto next = tokenizer.readToken(input_, "object", true);
    if (!next.isWord("stream")) {
        input_->seek(after, SEEK_SET);
        return body;
    }
    auto start = static_cast<std::size_t>(input_->tell());
    if (start < bytes_.size() && bytes_[start] == '\r')
        ++start;
    if (start < bytes_.size() && bytes_[start] == '\n')
        ++start;
    const long long length = integerOf(body.value.getKey("/Length"), context_);
    if (length < 0 || static_cast<std::uint64_t>(length) > bytes_.size() - start)
        fail("a stream longer than the file", offset);
    body.data = bytes_.subspan(start, static_cast<std::size_t>(length));
    return body;
}

const RevisionTable& XrefSections::revision(std::uint64_t end) {
    if (const auto found = revisions_.find(end); found != revisions_.end())
        return found->second;
    const auto start =
        findLastXref(bytes_.first(static_cast<std::size_t>(std::min<std::uint64_t>(end, bytes_.size()))));
    if (!start)
        throw std::runtime_error("no cross-reference section before offset " + std::to_string(end));
    RevisionTable table;
    std::set<std::int64_t> seen;
    std::optional<std::int64_t> offset = start->offset;
    for (bool newest = true; offset; newest = false) {
        if (!seen.insert(*offset).second)
            fail("a loop of cross-reference sections", *offset);
        const XrefSection& read = section(*offset);
        if (newest)
            table.trailer_ = read.trailer;
        for (const auto& [number, entry] : read.entries)
            table.entries_.emplace(number, entry);
        offset = read.previous;
    }
    return revisions_.emplace(end, std::move(table)).first->second;
}

const std::map<int, std::int64_t>& XrefSections::lastBodies() {
    if (lastBodies_)
        return *lastBodies_;
    std::map<int, std::int64_t> last;
    const std::string_view all(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    for (std::size_t at = all.find("obj"); at != std::string_view::npos; at = all.find("obj", at + 3)) {
        if (at + 3 < all.size() && !isDelimiter(bytes_[at + 3]))
            continue;
        // Back over "N G " before the keyword: spaces, digits, spaces, digits, then a delimiter.
        std::size_t i = at;
        const auto back = [&](bool digits) {
            const std::size_t from = i;
            while (i > 0 && (digits ? isDigit(bytes_[i - 1]) : isSpace(bytes_[i - 1])) && from - i < 12)
                --i;
            return i < from;
        };
        if (!back(false) || !back(true) || !back(false))
            continue;
        if (!back(true) || (i > 0 && !isDelimiter(bytes_[i - 1])))
            continue;
        long long number = 0;
        for (std::size_t d = i; isDigit(bytes_[d]) && number <= INT32_MAX; ++d)
            number = number * 10 + (bytes_[d] - '0');
        if (number <= INT32_MAX)
            last[static_cast<int>(number)] = static_cast<std::int64_t>(i);
    }
    lastBodies_ = std::move(last);
    return *lastBodies_;
}

std::uint64_t XrefSections::updateStart(std::uint64_t end) {
    if (!ends_)
        ends_ = revisionEnds(bytes_);
    // The marker this revision ends with, then the end of the revision before it.
    std::uint64_t marker = end >= 5 ? end - 5 : 0;
    for (std::uint64_t back = 0; back <= 2 && end >= 5 + back; ++back)
        if (std::memcmp(bytes_.data() + end - 5 - back, "%%EOF", 5) == 0) {
            marker = end - 5 - back;
            break;
        }
    const auto before = std::upper_bound(ends_->begin(), ends_->end(), marker);
    return before == ends_->begin() ? 0 : *std::prev(before);
}

}  // namespace pdf::detail
