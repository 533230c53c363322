#pragma once

// The signed page that later updates are written after, and the writers of those updates: through
// the program's incremental writer, or byte by byte where an update is to hold what no writer
// writes.

#include "crafted_updates.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The page-uses PDF (text under a green form XObject) with an empty signature field whose box lies
// over the green band, drawing nothing, and a second catalog that nothing names, whose page draws
// the page's content without the overlay; signed once, by "Signature1": with a widget of 150 x 45
// by the program's writer, or with `visible` false by pdfsig, whose widget has no area. With a
// history, an update before the signature wrote the overlay as drawing nothing, and the next
// wrote it again as it was, or pointed its entry back at its first body: the body that draws
// nothing lies in the signed bytes, in the second case as the last body of the overlay.
enum class History { none, writtenBack, pointedBack };

struct ShownBase {
    std::vector<std::uint8_t> pdf;
    bool visible = true;
    PageUses uses;
    std::int64_t earlierOverlay = 0;  // with a history: where the body that draws nothing starts
    std::int64_t earlierSection = 0;  // and the cross-reference section that lists it
    int page = 0;
    int annots = 0;  // the page's annotations, an array object of its own
    int form = 0;
    int emptyField = 0;
    int signedField = 0;
    int spareCatalog = 0;
    int sparePage = 0;
};

namespace later {

inline std::string ref(int number, int generation = 0) { return pdf::pdfReference(number, generation); }

// Text an object reads as in qpdf's reading of the file, references unresolved.
inline std::string bodyOf(const std::vector<std::uint8_t>& pdf, int number) {
    const auto q = pdf::detail::openQpdf(pdf, true);
    QPDFObjectHandle object = q->getObjectByID(number, 0);
    if (object.isStream()) {
        const auto data = object.getRawStreamData();
        return object.getDict().unparse() + "\nstream\n" +
               std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()) + "\nendstream";
    }
    return object.unparseResolved();
}

// A dictionary's text, whose references name objects of `q`, with `key` set to `value`.
inline std::string withValue(QPDF& q, const std::string& dictionary, const std::string& key, const std::string& value) {
    auto object = QPDFObjectHandle::parse(&q, dictionary);
    object.removeKey(key);
    return withEntry(object.unparse(), key, value);
}

// The items of an array of references, as text, with `added` after them.
inline std::string grown(const std::vector<std::uint8_t>& pdf, int array, const std::string& added) {
    const std::string text = bodyOf(pdf, array);
    return text.substr(0, text.rfind(']')) + " " + added + "]";
}

// The form's dictionary with `added` after the fields it lists.
inline std::string formWith(const std::vector<std::uint8_t>& pdf, int form, const std::string& added) {
    const auto q = pdf::detail::openQpdf(pdf, true);
    QPDFObjectHandle object = q->getObjectByID(form, 0);
    std::string fields = "[";
    for (auto item : object.getKey("/Fields").aitems())
        fields += item.unparse() + " ";
    return withValue(*q, object.unparseResolved(), "/Fields", fields + added + "]");
}

// One update that writes `body` as object `number` under `generation`.
inline std::vector<std::uint8_t> written(const std::vector<std::uint8_t>& pdf, int number, int generation,
                                         const std::string& body) {
    return withUpdate(pdf, [&](QPDF&, pdf::IncrementalWriter& w) { w.put(number, generation, body); });
}

// A form XObject over the page's green band that paints it white and writes over it.
inline std::string paintedOver(const ShownBase& b, const std::string& text) {
    return streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 532 120] /Resources << /Font << /F1 " + ref(b.uses.font) + " >> >>",
        "1 1 1 rg 0 0 532 120 re f BT /F1 28 Tf 0 0 0 rg 20 50 Td (" + text + ") Tj ET");
}

// An update written byte by byte: bodies after the PDF, then one cross-reference section whose
// subsections are written as they stand, so that one may list an object another lists too.
class RawUpdate {
public:
    explicit RawUpdate(const std::vector<std::uint8_t>& pdf) : bytes_(pdf.begin(), pdf.end()) {
        const auto q = pdf::detail::openQpdf(pdf, true);
        const auto last = pdf::detail::findLastXref(pdf);
        if (!last)
            throw std::runtime_error("no cross-reference section");
        previous_ = last->offset;
        size_ = static_cast<int>(q->getTrailer().getKey("/Size").getIntValue());
        const auto root = q->getTrailer().getKey("/Root");
        root_ = ref(root.getObjectID(), root.getGeneration());
        if (bytes_.back() != '\n')
            bytes_ += '\n';
    }

    int newObject() { return size_++; }
    // Appends a body of generation 0; its offset.
    std::int64_t body(int number, const std::string& text) {
        const auto at = static_cast<std::int64_t>(bytes_.size());
        bytes_ += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
        return at;
    }
    // A subsection of one entry in use.
    void entry(int number, std::int64_t offset) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(offset));
        subsections_ += std::to_string(number) + " 1\n" + line;
        listed_.emplace_back(number, offset);
    }
    void subsections(const std::string& text) { subsections_ += text; }
    // An entry of the cross-reference stream that places an object in an object stream.
    void inStream(int number, int stream, int index) { placed_.push_back({number, stream, index}); }
    // Appends bytes as they stand; their offset.
    std::int64_t raw(const std::string& text) {
        const auto at = static_cast<std::int64_t>(bytes_.size());
        bytes_ += text;
        return at;
    }

    // A table, its trailer's /Root `root` (all the trailer holds before /Prev) and `extra` entries.
    std::vector<std::uint8_t> finish(const std::string& extra = {}, const std::string& root = {}) {
        const std::size_t xref = bytes_.size();
        bytes_ += "xref\n" + subsections_ + "trailer\n<< /Size " + std::to_string(size_) + " /Root " +
                  (root.empty() ? root_ : root) + " /Prev " + std::to_string(previous_) + " " + extra +
                  " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::vector<std::uint8_t>(bytes_.begin(), bytes_.end());
    }

    // A cross-reference stream of every entry in use, and of itself; `before` between it and
    // startxref.
    std::vector<std::uint8_t> finishWithStream(const std::string& before = {}) {
        const int self = newObject();
        const auto xref = static_cast<std::int64_t>(bytes_.size());
        listed_.emplace_back(self, xref);
        std::string rows, index;
        for (const auto& [number, offset] : listed_) {
            rows += '\1';
            for (int shift = 24; shift >= 0; shift -= 8)
                rows += static_cast<char>((offset >> shift) & 0xff);
            rows += std::string(2, '\0');
            index += std::to_string(number) + " 1 ";
        }
        for (const auto& [number, stream, at] : placed_) {
            rows += '\2';
            for (int shift = 24; shift >= 0; shift -= 8)
                rows += static_cast<char>((stream >> shift) & 0xff);
            rows += static_cast<char>((at >> 8) & 0xff);
            rows += static_cast<char>(at & 0xff);
            index += std::to_string(number) + " 1 ";
        }
        bytes_ += std::to_string(self) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Size " +
                  std::to_string(size_) + " /Root " + root_ + " /Prev " + std::to_string(previous_) + " /Length " +
                  std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n" + before +
                  "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::vector<std::uint8_t>(bytes_.begin(), bytes_.end());
    }

private:
    std::string bytes_;
    std::string subsections_;
    std::vector<std::pair<int, std::int64_t>> listed_;
    struct Placed {
        int number, stream, index;
    };
    std::vector<Placed> placed_;
    std::int64_t previous_ = 0;
    int size_ = 0;
    std::string root_;
};

// A cross-reference section alone, with no object, whose trailer names `root`; its subsections
// as they stand.
inline std::vector<std::uint8_t> withTrailerOnly(const std::vector<std::uint8_t>& pdf, const std::string& root,
                                                 const std::string& subsections = "0 1\n0000000000 65535 f\r\n") {
    RawUpdate u(pdf);
    u.subsections(subsections);
    return u.finish({}, root);
}

// Where qpdf's table puts the object's body.
inline std::int64_t offsetOf(const std::vector<std::uint8_t>& pdf, int number) {
    return static_cast<std::int64_t>(
        pdf::detail::openQpdf(pdf, true)->getXRefTable().at(QPDFObjGen(number, 0)).getOffset());
}

// An update of one new object that nothing uses, of the given kind, after `stray` bytes that no
// entry lists; a table's entries end in `lineEnd`.
inline std::vector<std::uint8_t> withStrayBytes(const std::vector<std::uint8_t>& pdf, const std::string& stray,
                                                pdf::XrefKind kind, const std::string& lineEnd = "\r\n") {
    const auto q = pdf::detail::openQpdf(pdf, true);
    const auto last = pdf::detail::findLastXref(pdf);
    if (!last)
        throw std::runtime_error("no cross-reference section");
    std::vector<std::uint8_t> bytes = pdf;
    bytes.insert(bytes.end(), stray.begin(), stray.end());
    const int size = static_cast<int>(q->getTrailer().getKey("/Size").getIntValue());
    pdf::IncrementalWriter writer(bytes.size(), bytes.back(), last->offset, kind, size);
    writer.put(writer.newObject(), 0, "<< /Unused true >>");
    auto root = q->getTrailer().getKey("/Root");
    std::string update = [&] {
        const auto piece = writer.finish("/Root " + ref(root.getObjectID(), root.getGeneration())).update;
        return std::string(piece.begin(), piece.end());
    }();
    // Entries of 20 bytes end in CR LF: written shorter, nothing after them moves an offset that
    // anything names.
    for (std::size_t at = 0; (at = update.find(" n\r\n", at)) != std::string::npos; at += 2)
        update.replace(at + 2, 2, lineEnd);
    bytes.insert(bytes.end(), update.begin(), update.end());
    return bytes;
}

// The same after a body of object `unlisted` (none when 0), its header `header` after the number.
inline std::vector<std::uint8_t> withUnlistedBody(const std::vector<std::uint8_t>& pdf, int unlisted,
                                                  const std::string& body, pdf::XrefKind kind,
                                                  const std::string& lineEnd = "\r\n",
                                                  const std::string& header = " 0 obj\n") {
    return withStrayBytes(pdf, unlisted ? std::to_string(unlisted) + header + body + "\nendobj\n" : "", kind, lineEnd);
}

// The empty field signed: one update sets its value and its appearance together.
inline std::vector<std::uint8_t> withEmptyFieldSigned(const ShownBase& b, const TestCmsSigner& signer) {
    constexpr std::size_t digits = 16384;
    int sig = 0;
    const auto prepared = withUpdate(b.pdf, [&](QPDF&, pdf::IncrementalWriter& w) {
        sig = w.newObject();
        const int ap = w.newObject();
        w.put(sig, 0,
              "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20260102000000Z) "
              "/Name (Bruno Verdi) /ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
                  std::string(digits, '0') + "> >>");
        w.put(ap, 0, paintedOver(b, "Signed in the empty field"));
        w.put(b.emptyField, 0,
              withEntry(withEntry(bodyOf(b.pdf, b.emptyField), "/V", ref(sig)), "/AP", "<< /N " + ref(ap) + " >>"));
    });
    std::vector<std::uint8_t> bytes = prepared;
    const std::string key = "/Contents <";
    const auto contents =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(b.pdf.size()), bytes.end(), key.begin(), key.end()) +
        static_cast<std::ptrdiff_t>(key.size() - 1);
    const auto a = static_cast<std::size_t>(contents - bytes.begin());
    const std::size_t end = a + digits + 2;
    char range[64];
    std::snprintf(range, sizeof range, "[0 %010zu %010zu %010zu]", a, end, bytes.size() - end);
    const std::string slot = "[0 0000000000 0000000000 0000000000]";
    std::copy(
        range, range + slot.size(),
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(b.pdf.size()), bytes.end(), slot.begin(), slot.end()));
    cms::Digest digest(cms::HashAlgorithm::sha256);
    digest.update(std::span(bytes).first(a));
    digest.update(std::span(bytes).subspan(end));
    const QByteArray hex = asQByteArray(signer.signDigest(digest.finish())).toHex();
    std::copy(hex.begin(), hex.end(), contents + 1);
    return bytes;
}

}  // namespace later
