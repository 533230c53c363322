// The bodies the cross-reference data places: read at their offsets or in their object streams,
// decrypted with the file's key, and the last body of each number in the bytes, as a reader that
// rebuilds the data takes it.

#include "pdf/xref_sections.h"

#include "pdf/pdf_objects.h"
#include "pdf/plain_syntax.h"
#include "pdf/revision_changes.h"
#include "pdf/shared_bodies.h"
#include "pdf/xref_cursor.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace pdf::detail {

using xref::Cursor;
using xref::fail;

// Decrypts the strings of a body as qpdf does with the file's key: one key an object.
class XrefSections::Decrypter : public QPDFObjectHandle::StringDecrypter {
public:
    // Built by the XrefSections constructor for encrypted files alone, so the answer of
    // isEncrypted is not looked at here. Strings and streams each keep their own method, as a file
    // may cipher the two differently or leave one of them plain.
    explicit Decrypter(QPDF& context) {
        int r = 0, p = 0, v = 0;
        QPDF::encryption_method_e streams = QPDF::e_none, files = QPDF::e_none;
        context.isEncrypted(r, p, v, streams, strings_, files);
        streams_ = streams;
        key_ = context.getEncryptionKey();
        revision_ = r;
        version_ = v;
    }

    // Must come before each decryption: the object's number and generation go into the key, and
    // og_ stays set until the next call, which reading another body may make.
    void use(QPDFObjGen og) { og_ = og; }
    void decryptString(std::string& value) override { decrypt(value, strings_); }
    void decryptStream(std::string& value) { decrypt(value, streams_); }

private:
    void decrypt(std::string& value, QPDF::encryption_method_e method) const {
        // The file leaves this kind of data plain, so the value stays as it is.
        if (method == QPDF::e_none)
            return;
        const bool aes = method == QPDF::e_aes || method == QPDF::e_aesv3;
        // The same file key gives another data key for AES than for RC4, hence the flag beside the
        // version and revision.
        const std::string key = QPDF::compute_data_key(key_, og_.getObj(), og_.getGen(), aes, version_, revision_);
        const auto crypto = QPDFCryptoProvider::getImpl();
        auto* data = reinterpret_cast<unsigned char*>(value.data());
        const auto* keyData = reinterpret_cast<const unsigned char*>(key.data());
        // RC4 works in place and keeps the length, so nothing has to be cut off afterwards.
        if (!aes) {
            crypto->RC4_init(keyData, static_cast<int>(key.size()));
            crypto->RC4_process(data, value.size());
            crypto->RC4_finalize();
            return;
        }
        constexpr std::size_t block = QPDFCryptoImpl::rijndael_buf_size;
        // AES data is a 16-byte initial vector followed by whole blocks, at least one of them for
        // the padding. Anything shorter than 32 bytes or not a multiple of 16 becomes an empty
        // value instead of an error.
        if (value.size() < 2 * block || value.size() % block != 0) {
            value.clear();
            return;
        }
        unsigned char chain[block];
        // The first block starts the CBC chain and is not part of the text, so a value of 48 bytes
        // gives 32 bytes of plain text before the padding goes.
        std::memcpy(chain, data, block);
        std::string plain(value.size() - block, '\0');
        crypto->rijndael_init(false, keyData, key.size(), true, chain);
        // Input runs one block ahead of output: the bytes at 16 decrypt to place 0, those at 32 to
        // place 16.
        for (std::size_t at = block; at < value.size(); at += block)
            crypto->rijndael_process(data + at, reinterpret_cast<unsigned char*>(plain.data() + at - block));
        crypto->rijndael_finalize();
        // The padding says how many bytes it took.
        const auto pad = static_cast<unsigned char>(plain.back());
        // With a last byte of 5, 32 bytes become 27. A last byte of 0 or above 16 is no padding
        // count, and the text then stays whole.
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

// Only views of the bytes are kept, and input_ reads through buffer_, so the caller's bytes must
// outlive this object. The const_cast is there because qpdf's Buffer takes a plain pointer; the
// bodies are only read through it.
XrefSections::XrefSections(std::span<const std::uint8_t> bytes, QPDF& context)
    : bytes_(bytes),
      context_(context),
      buffer_(const_cast<unsigned char*>(bytes.data()), bytes.size()),
      input_(std::make_shared<BufferInputSource>("document.pdf", &buffer_)) {
    // Values of a revision's body are parsed into this empty document, so a reference in them
    // cannot pick up an object of context_.
    scratch_.emptyPDF();
    // Stays null for a plain file; bodyAt and decoded take that as the sign to decrypt nothing.
    if (context.isEncrypted())
        decrypter_ = std::make_unique<Decrypter>(context);
}

// Defined here because Decrypter is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
XrefSections::~XrefSections() = default;

// A value that must be an integer: one the sections name resolves in the whole file's reading
// (where they are read alike), one of a revision's body in that revision.
long long XrefSections::integerIn(QPDFObjectHandle value, const RevisionTable* table) {
    // With `/Length 12 0 R` the number comes from the body of object 12, found through the table
    // when there is one. That read can enter bodyAt again and move input_ and the decrypter's
    // object.
    if (value.isIndirect())
        value = table ? objectIn(*table, value.getObjGen()).value : context_.getObject(value.getObjGen());
    // A missing key reads as null in qpdf and so ends here too: callers get an exception, not a
    // default.
    if (!value.isInteger())
        throw std::runtime_error("not an integer");
    return value.getIntValue();
}

// A stream's data decrypted, when it is the object `og` of an encrypted file, and decoded.
std::vector<std::uint8_t> XrefSections::decoded(QPDFObjectHandle dictionary, std::span<const std::uint8_t> raw,
                                                const RevisionTable* table, QPDFObjGen og) {
    std::string data(raw.begin(), raw.end());
    // An `og` that is not indirect means the data is to be taken as it stands. Decryption comes
    // before the filters are resolved, as resolving them may read other bodies and set the
    // decrypter to their numbers.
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
    // Without a filter the bytes are already the data, and /DecodeParms has no say.
    if (filter.isNull())
        return std::vector<std::uint8_t>(data.begin(), data.end());
    // The filters as direct values, in a reading of their own: qpdf's decoders do the work.
    std::string entries;
    // For a Flate stream this gives, say, `/Filter /FlateDecode /DecodeParms << /Predictor 12 >>
    // `. A key that is absent or resolves to null is left out.
    for (const char* key : {"/Filter", "/DecodeParms"}) {
        QPDFObjectHandle value = resolved(dictionary.getKey(key));
        if (!value.isNull())
            entries += std::string(key) + " " + value.unparseResolved() + " ";
    }
    auto stream = QPDFObjectHandle::newStream(&scratch_, std::move(data));
    stream.replaceDict(QPDFObjectHandle::parse(&scratch_, "<< " + entries + ">>"));
    // qpdf throws when a filter lies beyond the generalized ones, so data that is still encoded
    // does not pass for decoded data.
    const auto out = stream.getStreamData(qpdf_dl_generalized);
    return std::vector<std::uint8_t>(out->getBuffer(), out->getBuffer() + out->getSize());
}

// Reads "N G obj" at the offset, then the value, then the stream's data if there is any. A default
// `expected` accepts whatever object stands there, but leaves its strings undecrypted. The stream
// data returned is a view into bytes_, still encrypted and encoded; decoded() does the rest.
// Throws on a header that does not match.
RawObject XrefSections::bodyAt(std::int64_t offset, QPDFObjGen expected, const RevisionTable* table) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size())
        fail("a body outside the file", offset);
    Cursor at(bytes_, static_cast<std::size_t>(offset));
    at.spaces();
    // Ten digits are enough for 2147483647, the greatest number accepted, and the comparison with
    // INT32_MAX turns down the larger ones.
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
    // ValueBuilder gets the first try for a revision's body. When it gives no value, input_ still
    // stands just after "obj" and qpdf parses from there; when it does, input_ has to be moved
    // past the value, because the search for "stream" goes on from it.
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
        // The token read ahead belongs to what follows the value, so input_ goes back to just
        // behind the dictionary.
        input_->seek(after, SEEK_SET);
        return body;
    }
    // Taken before /Length is resolved, since an indirect length may send input_ to another body.
    // The data starts after CR LF, a lone LF or a lone CR.
    auto start = static_cast<std::size_t>(input_->tell());
    if (start < bytes_.size() && bytes_[start] == '\r')
        ++start;
    if (start < bytes_.size() && bytes_[start] == '\n')
        ++start;
    const long long length = integerIn(body.value.getKey("/Length"), table);
    // `start` is at most the file's size, so the subtraction cannot wrap.
    if (length < 0 || static_cast<std::uint64_t>(length) > bytes_.size() - start)
        fail("a stream longer than the file", offset);
    body.data = bytes_.subspan(start, static_cast<std::size_t>(length));
    return body;
}

const XrefSections::ObjectStream& XrefSections::objectStream(std::int64_t offset, int number,
                                                             const RevisionTable& table) {
    // Streams are kept by offset, so each is decoded once and its index parsed once. A read that
    // throws keeps nothing and is tried again on the next call.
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
    // The index is cut off at /First, so its numbers cannot run on into the bodies behind it.
    Cursor at(std::span<const std::uint8_t>(stream.data).first(static_cast<std::size_t>(first)), 0);
    for (long long i = 0; i < count; ++i) {
        at.spaces();
        const auto object = at.number(10);
        at.spaces();
        // Places count from /First. With /First 10 and the index `11 0 12 25`, object 11 starts at
        // 10 in the decoded data and object 12 at 35. Numbers listed twice are both kept, in index
        // order.
        const auto place = at.number(18);
        if (!object || !place || *object > INT32_MAX ||
            static_cast<std::uint64_t>(*place) > stream.data.size() - static_cast<std::size_t>(first))
            fail("object stream " + std::to_string(number) + " with a wrong index", offset);
        stream.objects.emplace_back(static_cast<int>(*object), static_cast<std::size_t>(first + *place));
    }
    return objectStreams_.emplace(offset, std::move(stream)).first->second;
}

// Throws when the offset holds no object stream of that number with generation 0.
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
        // An object runs to the start of the next one in the index, or to the end of the data when
        // it is the last or when the next does not start after it. In 60 bytes with starts 10 and
        // 35 the spans are 10 to 35 and 35 to 60.
        const std::size_t end = i + 1 < stream.objects.size() && stream.objects[i + 1].second > start
                                    ? stream.objects[i + 1].second
                                    : stream.data.size();
        // The span points into the kept stream, not into a copy.
        return std::span<const std::uint8_t>(stream.data).subspan(start, end - start);
    }
    return std::nullopt;
}

RawObject XrefSections::objectAt(const Place& place, QPDFObjGen og, const RevisionTable& table) {
    // Type 1 is a body at an offset, type 2 one in an object stream. Other types, and a number its
    // stream's index lacks, give null, which is how PDF treats a reference to an undefined object.
    if (place.type == 1)
        return bodyAt(place.offset, og, &table);
    const auto bytes = place.type == 2 ? inStream(place, og, table) : std::nullopt;
    if (!bytes)
        return {QPDFObjectHandle::newNull(), std::nullopt};
    // Strings in an object stream are decrypted with the stream.
    if (auto built = ValueBuilder(*bytes, 0, scratch_, named_, nullptr).read())
        return {*built, std::nullopt};
    // The buffer only borrows the bytes; the parse is over before it goes out of scope.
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
    // For type 2 this is the object's own span; for type 1 below it runs from just after "obj" to
    // the end of the file, so the caller must find the end of the body itself.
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
    // An absent number compares unequal as well. Unlike bodyAt, a wrong header gives an empty span
    // here, not an exception.
    if (number != og.getObj() || generation != og.getGen() || !at.word("obj"))
        return {};
    return bytes_.subspan(at.at());
}

// Maps each number to the offset of its last header, or to the offset of the object stream that
// holds it last. The scan goes forward and later finds overwrite earlier ones, which is what makes
// the last one win. Built on the first call and kept.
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
        // Moves i back over one run of digits or blanks, at most 12 bytes of it, and says whether
        // there was any. The cap keeps a long run from being walked again for every keyword.
        const auto back = [&](bool digits) {
            const std::size_t from = i;
            while (i > 0 && (digits ? isDecimalDigit(bytes_[i - 1]) : isWhiteSpace(bytes_[i - 1])) && from - i < 12)
                --i;
            return i < from;
        };
        // For "12 0 obj" with the keyword at 5, i goes to 4, 3, 2 and then 0. "endobj" drops out
        // at the first step, as no blank stands before its "obj".
        if (!back(false) || !back(true) || !back(false))
            continue;
        if (!back(true) || (i > 0 && !endsToken(bytes_[i - 1])))
            continue;
        long long number = 0;
        // Stops as soon as the value passes INT32_MAX, so a long run of digits cannot overflow.
        for (std::size_t d = i; isDecimalDigit(bytes_[d]) && number <= INT32_MAX; ++d)
            number = number * 10 + (bytes_[d] - '0');
        if (number > INT32_MAX)
            continue;
        last[static_cast<int>(number)] = static_cast<std::int64_t>(i);
        // A rebuilding reader takes what an object stream holds too, there.
        const std::size_t window = std::min<std::size_t>(all.size() - at, 1024);
        // A cheap test that spares most bodies a parse: only those with the name within 1024 bytes
        // of the keyword are read in full.
        if (all.substr(at, window).find("/ObjStm") == std::string_view::npos)
            continue;
        try {
            const auto offset = static_cast<std::int64_t>(i);
            // The object is left unnamed because the generation was not read above; objectStream
            // then asks for generation 0 and throws for another.
            RawObject body = bodyAt(offset, QPDFObjGen(), &latest());
            if (!body.data || body.value.getKey("/Type").unparse() != "/ObjStm")
                continue;
            // Held objects get the offset of their stream, not a place inside it. The index is
            // read in full before the first is entered, so a stream that fails adds only its own
            // number.
            for (const auto& [held, place] : objectStream(offset, static_cast<int>(number), latest()).objects)
                last[held] = offset;
        } catch (const std::exception&) {
            // Not an object stream this reading reads: nor, as far as we know, does a rebuilding reader.
        }
    }
    lastBodies_ = std::move(last);
    return *lastBodies_;
}

}  // namespace pdf::detail
