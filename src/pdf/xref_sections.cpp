#include "pdf/xref_sections.h"

#include "pdf/pdf_objects.h"
#include "pdf/plain_syntax.h"
#include "pdf/revision_changes.h"
#include "pdf/shared_bodies.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

namespace pdf::detail {

namespace {

[[noreturn]] void fail(const std::string& what, std::int64_t offset) {
    throw std::runtime_error(what + " (offset " + std::to_string(offset) + ")");
}

// Reads the plain syntax of a table: white space, digits and words.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::size_t at() const { return at_; }
    void spaces() {
        while (at_ < bytes_.size() && isWhiteSpace(bytes_[at_]))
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
        for (; at_ < bytes_.size() && isDecimalDigit(bytes_[at_]); ++at_, ++digits) {
            if (digits == maxDigits)
                return std::nullopt;
            value = value * 10 + (bytes_[at_] - '0');
        }
        return digits ? std::optional<long long>(value) : std::nullopt;
    }
    std::optional<std::uint8_t> next() { return at_ < bytes_.size() ? std::optional(bytes_[at_++]) : std::nullopt; }
    // Past the end of the line and every end-of-line character after it.
    void line() {
        while (at_ < bytes_.size() && bytes_[at_] != '\r' && bytes_[at_] != '\n')
            ++at_;
        while (at_ < bytes_.size() && (bytes_[at_] == '\r' || bytes_[at_] == '\n'))
            ++at_;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

// The offset after the last "startxref" of the bytes. Where it points, white space may come first,
// as qpdf reads it.
std::optional<std::int64_t> lastStartXref(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view keyword = "startxref";
    const std::size_t window = std::min<std::size_t>(bytes.size(), 4096);
    const std::string_view tail(reinterpret_cast<const char*>(bytes.data() + bytes.size() - window), window);
    const std::size_t at = tail.rfind(keyword);
    if (at == std::string_view::npos)
        return std::nullopt;
    Cursor read(bytes, bytes.size() - window + at + keyword.size());
    read.spaces();
    const auto offset = read.number();
    if (!offset || *offset <= 0 || static_cast<std::uint64_t>(*offset) >= bytes.size())
        return std::nullopt;
    return *offset;
}

// Whether a value at `at` names a key twice in a dictionary of it.
bool repeatsAKey(std::span<const std::uint8_t> bytes, std::size_t at) {
    const auto body = Body::scanned(bytes.subspan(std::min(at, bytes.size())));
    return body && body->repeatsAKey();
}

// Whether the entry at `at` is one of 20 bytes: ten digits, five, its type, and a two-byte end of line.
bool regularEntry(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (bytes.size() - std::min(at, bytes.size()) < 20)
        return false;
    const auto* e = bytes.data() + at;
    const auto digits = [&](std::size_t from, std::size_t count) {
        return std::all_of(e + from, e + from + count, [](std::uint8_t c) { return isDecimalDigit(c); });
    };
    const bool end = (e[18] == ' ' && (e[19] == '\r' || e[19] == '\n')) || (e[18] == '\r' && e[19] == '\n');
    return digits(0, 10) && e[10] == ' ' && digits(11, 5) && e[16] == ' ' && (e[17] == 'n' || e[17] == 'f') && end;
}

}  // namespace

// Decrypts the strings of a body as qpdf does with the file's key: one key an object.
class XrefSections::Decrypter : public QPDFObjectHandle::StringDecrypter {
public:
    explicit Decrypter(QPDF& context) {
        int r = 0, p = 0, v = 0;
        QPDF::encryption_method_e streams = QPDF::e_none, files = QPDF::e_none;
        context.isEncrypted(r, p, v, streams, strings_, files);
        streams_ = streams;
        key_ = context.getEncryptionKey();
        revision_ = r;
        version_ = v;
    }

    void use(QPDFObjGen og) { og_ = og; }
    void decryptString(std::string& value) override { decrypt(value, strings_); }
    void decryptStream(std::string& value) { decrypt(value, streams_); }

private:
    void decrypt(std::string& value, QPDF::encryption_method_e method) const {
        if (method == QPDF::e_none)
            return;
        const bool aes = method == QPDF::e_aes || method == QPDF::e_aesv3;
        const std::string key = QPDF::compute_data_key(key_, og_.getObj(), og_.getGen(), aes, version_, revision_);
        const auto crypto = QPDFCryptoProvider::getImpl();
        auto* data = reinterpret_cast<unsigned char*>(value.data());
        const auto* keyData = reinterpret_cast<const unsigned char*>(key.data());
        if (!aes) {
            crypto->RC4_init(keyData, static_cast<int>(key.size()));
            crypto->RC4_process(data, value.size());
            crypto->RC4_finalize();
            return;
        }
        constexpr std::size_t block = QPDFCryptoImpl::rijndael_buf_size;
        if (value.size() < 2 * block || value.size() % block != 0) {
            value.clear();
            return;
        }
        unsigned char chain[block];
        std::memcpy(chain, data, block);
        std::string plain(value.size() - block, '\0');
        crypto->rijndael_init(false, keyData, key.size(), true, chain);
        for (std::size_t at = block; at < value.size(); at += block)
            crypto->rijndael_process(data + at, reinterpret_cast<unsigned char*>(plain.data() + at - block));
        crypto->rijndael_finalize();
        // The padding says how many bytes it took.
        const auto pad = static_cast<unsigned char>(plain.back());
        if (pad >= 1 && pad <= block)
            plain.resize(plain.size() - pad);
        value = std::move(plain);
    }

    QPDF::encryption_method_e strings_ = QPDF::e_none;
    QPDF::encryption_method_e streams_ = QPDF::e_none;
    std::string key_;
    int revision_ = 0;
    int version_ = 0;
    QPDFObjGen og_;
};

XrefSections::XrefSections(std::span<const std::uint8_t> bytes, QPDF& context)
    : bytes_(bytes),
      context_(context),
      buffer_(const_cast<unsigned char*>(bytes.data()), bytes.size()),
      input_(std::make_shared<BufferInputSource>("document.pdf", &buffer_)) {
    scratch_.emptyPDF();
    if (context.isEncrypted())
        decrypter_ = std::make_unique<Decrypter>(context);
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
        std::optional<std::size_t> previousEntry;
        for (long long i = 0; i < *count; ++i) {
            at.spaces();
            const std::size_t start = at.at();
            if (!regularEntry(bytes_, start) || (previousEntry && start != *previousEntry + 20))
                section.irregular = true;
            previousEntry = start;
            const auto f1 = at.number(20);
            at.spaces();
            const auto f2 = at.number(10);
            at.spaces();
            const auto type = at.next();
            if (!f1 || !f2 || !type || (*type != 'n' && *type != 'f') || *f2 > INT32_MAX)
                fail("a cross-reference entry that does not read", offset);
            // qpdf reads an entry as a line, whatever follows its type.
            at.line();
            section.entries.push_back(
                {static_cast<int>(*first + i), XrefEntry{*type == 'n' ? 1 : 0, static_cast<int>(*f2), *f1, 0}});
        }
    }
    section.repeatedKey = repeatsAKey(bytes_, at.at());
    input_->seek(static_cast<qpdf_offset_t>(at.at()), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    section.trailer = QPDFObjectHandle::parse(input_, "trailer", tokenizer, empty, nullptr, &context_);
    if (!section.trailer.isDictionary())
        fail("a trailer that is no dictionary", offset);
    // As qpdf reads it, a /Prev of 0 names no section.
    if (auto prev = section.trailer.getKey("/Prev"); prev.isInteger() && prev.getIntValue() != 0)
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
    section.stream = true;
    RawObject body = bodyAt(offset, QPDFObjGen());
    if (!body.data || !body.value.isDictionary())
        fail("a cross-reference stream that does not read", offset);
    Cursor header(bytes_, static_cast<std::size_t>(offset));
    for (int i = 0; i < 2; ++i) {
        header.spaces();
        header.number(10);
    }
    header.spaces();
    header.word("obj");
    section.repeatedKey = repeatsAKey(bytes_, header.at());
    QPDFObjectHandle dict = body.value;
    const std::vector<std::uint8_t> data = decoded(dict, *body.data, nullptr, QPDFObjGen());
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
            ranges.emplace_back(integerIn(index.getArrayItem(i), nullptr),
                                integerIn(index.getArrayItem(i + 1), nullptr));
    } else {
        ranges.emplace_back(0, integerIn(dict.getKey("/Size"), nullptr));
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
            // qpdf reads a free entry of a stream as generation 0, whatever it says.
            XrefEntry entry{static_cast<int>(type), type == 1 ? static_cast<int>(f3) : 0, f2,
                            type == 2 ? static_cast<int>(f3) : 0};
            section.entries.push_back({static_cast<int>(first + i), entry});
        }
    }
    section.trailer = dict;
    if (auto prev = dict.getKey("/Prev"); prev.isInteger() && prev.getIntValue() != 0)
        section.previous = prev.getIntValue();
    return section;
}

// A value that must be an integer: one the sections name resolves in the whole file's reading
// (where they are read alike), one of a revision's body in that revision.
long long XrefSections::integerIn(QPDFObjectHandle value, const RevisionTable* table) {
    if (value.isIndirect())
        value = table ? objectIn(*table, value.getObjGen()).value : context_.getObject(value.getObjGen());
    if (!value.isInteger())
        throw std::runtime_error("not an integer");
    return value.getIntValue();
}

// A stream's data decrypted, when it is the object `og` of an encrypted file, and decoded.
std::vector<std::uint8_t> XrefSections::decoded(QPDFObjectHandle dictionary, std::span<const std::uint8_t> raw,
                                                const RevisionTable* table, QPDFObjGen og) {
    std::string data(raw.begin(), raw.end());
    if (decrypter_ && og.isIndirect()) {
        decrypter_->use(og);
        decrypter_->decryptStream(data);
    }
    const auto resolved = [&](QPDFObjectHandle value) {
        if (!value.isIndirect())
            return value;
        return table ? objectIn(*table, value.getObjGen()).value : context_.getObject(value.getObjGen());
    };
    QPDFObjectHandle filter = resolved(dictionary.getKey("/Filter"));
    if (filter.isNull())
        return std::vector<std::uint8_t>(data.begin(), data.end());
    // The filters as direct values, in a reading of their own: qpdf's decoders do the work.
    std::string entries;
    for (const char* key : {"/Filter", "/DecodeParms"}) {
        QPDFObjectHandle value = resolved(dictionary.getKey(key));
        if (!value.isNull())
            entries += std::string(key) + " " + value.unparseResolved() + " ";
    }
    auto stream = QPDFObjectHandle::newStream(&scratch_, std::move(data));
    stream.replaceDict(QPDFObjectHandle::parse(&scratch_, "<< " + entries + ">>"));
    const auto out = stream.getStreamData(qpdf_dl_generalized);
    return std::vector<std::uint8_t>(out->getBuffer(), out->getBuffer() + out->getSize());
}

RawObject XrefSections::bodyAt(std::int64_t offset, QPDFObjGen expected, const RevisionTable* table) {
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
    RawObject body;
    QPDFObjectHandle::StringDecrypter* strings = nullptr;
    if (decrypter_ && expected.isIndirect()) {
        decrypter_->use(expected);
        strings = decrypter_.get();
    }
    // What a section names resolves in the whole file's reading; what a revision's body names,
    // nowhere.
    std::optional<QPDFObjectHandle> built;
    if (table) {
        ValueBuilder builder(bytes_, at.at(), scratch_, named_, strings);
        built = builder.read();
        if (built)
            input_->seek(static_cast<qpdf_offset_t>(builder.at()), SEEK_SET);
    }
    body.value =
        built ? *built
              : QPDFObjectHandle::parse(input_, "object", tokenizer, empty, strings, table ? &scratch_ : &context_);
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
    const long long length = integerIn(body.value.getKey("/Length"), table);
    if (length < 0 || static_cast<std::uint64_t>(length) > bytes_.size() - start)
        fail("a stream longer than the file", offset);
    body.data = bytes_.subspan(start, static_cast<std::size_t>(length));
    return body;
}

const XrefSections::ObjectStream& XrefSections::objectStream(std::int64_t offset, int number,
                                                             const RevisionTable& table) {
    if (const auto found = objectStreams_.find(offset); found != objectStreams_.end())
        return found->second;
    const QPDFObjGen og(number, 0);
    RawObject raw = bodyAt(offset, og, &table);
    if (!raw.data)
        fail("object stream " + std::to_string(number) + " is no stream", offset);
    ObjectStream stream;
    stream.data = decoded(raw.value, *raw.data, &table, og);
    const long long count = integerIn(raw.value.getKey("/N"), &table);
    const long long first = integerIn(raw.value.getKey("/First"), &table);
    if (count < 0 || first < 0 || static_cast<std::size_t>(first) > stream.data.size())
        fail("object stream " + std::to_string(number) + " with a wrong index", offset);
    Cursor at(std::span<const std::uint8_t>(stream.data).first(static_cast<std::size_t>(first)), 0);
    for (long long i = 0; i < count; ++i) {
        at.spaces();
        const auto object = at.number(10);
        at.spaces();
        const auto place = at.number(18);
        if (!object || !place || *object > INT32_MAX ||
            static_cast<std::uint64_t>(*place) > stream.data.size() - static_cast<std::size_t>(first))
            fail("object stream " + std::to_string(number) + " with a wrong index", offset);
        stream.objects.emplace_back(static_cast<int>(*object), static_cast<std::size_t>(first + *place));
    }
    return objectStreams_.emplace(offset, std::move(stream)).first->second;
}

std::vector<int> XrefSections::heldBy(std::int64_t offset, int number) {
    std::vector<int> held;
    for (const auto& [object, place] : objectStream(offset, number, latest()).objects)
        held.push_back(object);
    return held;
}

// The bytes of an object in its object stream: the first the stream's index gives that number,
// as qpdf takes it; none when the index lacks it.
std::optional<std::span<const std::uint8_t>> XrefSections::inStream(const Place& place, QPDFObjGen og,
                                                                    const RevisionTable& table) {
    const ObjectStream& stream = objectStream(place.offset, place.stream, table);
    for (std::size_t i = 0; i < stream.objects.size(); ++i) {
        if (stream.objects[i].first != og.getObj())
            continue;
        const std::size_t start = stream.objects[i].second;
        const std::size_t end = i + 1 < stream.objects.size() && stream.objects[i + 1].second > start
                                    ? stream.objects[i + 1].second
                                    : stream.data.size();
        return std::span<const std::uint8_t>(stream.data).subspan(start, end - start);
    }
    return std::nullopt;
}

RawObject XrefSections::objectAt(const Place& place, QPDFObjGen og, const RevisionTable& table) {
    if (place.type == 1)
        return bodyAt(place.offset, og, &table);
    const auto bytes = place.type == 2 ? inStream(place, og, table) : std::nullopt;
    if (!bytes)
        return {QPDFObjectHandle::newNull(), std::nullopt};
    // Strings in an object stream are decrypted with the stream.
    if (auto built = ValueBuilder(*bytes, 0, scratch_, named_, nullptr).read())
        return {*built, std::nullopt};
    Buffer buffer(const_cast<unsigned char*>(bytes->data()), bytes->size());
    auto input = std::make_shared<BufferInputSource>("object stream", &buffer);
    QPDFTokenizer tokenizer;
    bool empty = false;
    return {QPDFObjectHandle::parse(input, "object", tokenizer, empty, nullptr, &scratch_), std::nullopt};
}

RawObject XrefSections::objectIn(const RevisionTable& table, QPDFObjGen og) {
    return objectAt(table.placeOf(og), og, table);
}

std::span<const std::uint8_t> XrefSections::bodyBytes(const Place& place, QPDFObjGen og, const RevisionTable& table) {
    if (place.type == 2)
        return inStream(place, og, table).value_or(std::span<const std::uint8_t>());
    if (place.type != 1 || place.offset < 0 || static_cast<std::uint64_t>(place.offset) >= bytes_.size())
        return {};
    Cursor at(bytes_, static_cast<std::size_t>(place.offset));
    at.spaces();
    const auto number = at.number(10);
    at.spaces();
    const auto generation = at.number(10);
    at.spaces();
    if (number != og.getObj() || generation != og.getGen() || !at.word("obj"))
        return {};
    return bytes_.subspan(at.at());
}

std::vector<std::int64_t> XrefSections::chainFrom(std::int64_t newest) {
    std::vector<std::int64_t> chain;
    std::set<std::int64_t> seen;
    for (std::optional<std::int64_t> at = newest; at; at = section(*at).previous) {
        if (!seen.insert(*at).second)
            fail("a loop of cross-reference sections", *at);
        chain.push_back(*at);
    }
    return chain;
}

// The entries along the chain of sections that starts at `newest`: the whole file's, from where
// that chain joins it, or its own.
const RevisionTable::History& XrefSections::history(std::int64_t newest, std::size_t& from) {
    if (chain_.empty()) {
        const auto start = lastStartXref(bytes_);
        if (!start)
            throw std::runtime_error("no cross-reference section");
        chain_ = chainFrom(*start);
    }
    const auto joins = std::find(chain_.begin(), chain_.end(), newest);
    const bool joined = joins != chain_.end();
    from = joined ? static_cast<std::size_t>(joins - chain_.begin()) : 0;
    const std::int64_t top = joined ? chain_.front() : newest;
    auto found = histories_.find(top);
    if (found == histories_.end()) {
        const std::vector<std::int64_t> chain = joined ? chain_ : chainFrom(newest);
        RevisionTable::History made;
        for (std::size_t i = 0; i < chain.size(); ++i)
            for (const auto& [number, entry] : section(chain[i]).entries)
                made[number].push_back({i, entry});
        found = histories_.emplace(top, std::move(made)).first;
    }
    return found->second;
}

const RevisionTable& XrefSections::revision(std::uint64_t end) {
    if (const auto found = revisions_.find(end); found != revisions_.end())
        return found->second;
    const auto start =
        lastStartXref(bytes_.first(static_cast<std::size_t>(std::min<std::uint64_t>(end, bytes_.size()))));
    if (!start)
        throw std::runtime_error("no cross-reference section before offset " + std::to_string(end));
    RevisionTable table;
    table.history_ = &history(*start, table.from_);
    table.trailer_ = section(*start).trailer;
    if (table.from_ < chain_.size() && chain_[table.from_] == *start) {
        if (chainRebuilt_.empty())
            chainRebuilt_ = rebuiltAlong(chain_);
        table.rebuilt_ = chainRebuilt_[table.from_];
    } else {
        table.rebuilt_ = rebuiltAlong(chainFrom(*start)).front();
    }
    return revisions_.emplace(end, std::move(table)).first->second;
}

// For each position of a chain, newest first, whether the chain from there on makes a reader that
// goes by the entries rebuild them: a table it cannot read, or a stream whose /Prev chain reaches
// a table.
std::vector<bool> XrefSections::rebuiltAlong(const std::vector<std::int64_t>& chain) {
    std::vector<bool> rebuilt(chain.size());
    bool table = false;
    bool older = false;
    for (std::size_t i = chain.size(); i-- > 0;) {
        const XrefSection& s = section(chain[i]);
        older = older || s.irregular || (s.stream && table);
        table = table || !s.stream;
        rebuilt[i] = older;
    }
    return rebuilt;
}

std::optional<std::int64_t> XrefSections::repeatedKeyFrom(std::uint64_t end) {
    if (!repeatedKeys_) {
        latest();
        repeatedKeys_.emplace();
        for (const std::int64_t offset : chain_)
            if (section(offset).repeatedKey)
                repeatedKeys_->push_back(offset);
    }
    for (const std::int64_t offset : *repeatedKeys_)
        if (static_cast<std::uint64_t>(offset) >= end)
            return offset;
    return std::nullopt;
}

const std::map<int, std::int64_t>& XrefSections::lastBodies() {
    if (lastBodies_)
        return *lastBodies_;
    std::map<int, std::int64_t> last;
    const std::string_view all(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    for (std::size_t at = all.find("obj"); at != std::string_view::npos; at = all.find("obj", at + 3)) {
        if (at + 3 < all.size() && !endsToken(bytes_[at + 3]))
            continue;
        // Back over "N G " before the keyword: spaces, digits, spaces, digits, then a delimiter.
        std::size_t i = at;
        const auto back = [&](bool digits) {
            const std::size_t from = i;
            while (i > 0 && (digits ? isDecimalDigit(bytes_[i - 1]) : isWhiteSpace(bytes_[i - 1])) && from - i < 12)
                --i;
            return i < from;
        };
        if (!back(false) || !back(true) || !back(false))
            continue;
        if (!back(true) || (i > 0 && !endsToken(bytes_[i - 1])))
            continue;
        long long number = 0;
        for (std::size_t d = i; isDecimalDigit(bytes_[d]) && number <= INT32_MAX; ++d)
            number = number * 10 + (bytes_[d] - '0');
        if (number > INT32_MAX)
            continue;
        last[static_cast<int>(number)] = static_cast<std::int64_t>(i);
        // A rebuilding reader takes what an object stream holds too, there.
        const std::size_t window = std::min<std::size_t>(all.size() - at, 1024);
        if (all.substr(at, window).find("/ObjStm") == std::string_view::npos)
            continue;
        try {
            const auto offset = static_cast<std::int64_t>(i);
            RawObject body = bodyAt(offset, QPDFObjGen(), &latest());
            if (!body.data || body.value.getKey("/Type").unparse() != "/ObjStm")
                continue;
            for (const auto& [held, place] : objectStream(offset, static_cast<int>(number), latest()).objects)
                last[held] = offset;
        } catch (const std::exception&) {
            // Not an object stream this reading reads: nor, as far as we know, does a rebuilding reader.
        }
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
