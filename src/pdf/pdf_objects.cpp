/*
 * Reads pages, form fields, certification level and the last cross-reference position out of a
 * PDF, mostly through qpdf objects. Values of the wrong type generally come back as absent or as a
 * default instead of raising an error, since files are often malformed. The page list from
 * readPages feeds walkFields, which needs it to place each field on a page. The field walk guards
 * against loops and very large forms, because the object graph comes straight from the file.
 */
#include "pdf/pdf_objects.h"

#include "pdf/pdf_error.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace pdf::detail {

namespace {

// Bounds on what a hostile form may make us walk.
constexpr int maxFieldDepth = 32;
// Counts visits over the whole document, repeated ones included, while the depth limit bounds the
// recursion along one branch.
constexpr std::size_t maxFieldNodes = 100000;

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::unique_ptr<QPDF> openQpdf(std::span<const std::uint8_t> bytes, bool strict) {
    auto qpdf = std::make_unique<QPDF>();
    // Both settings must come before processMemoryFile, which already parses the cross-reference
    // data. Suppressed warnings are not printed but can still be fetched with getWarnings.
    qpdf->setSuppressWarnings(true);
    qpdf->setAttemptRecovery(!strict);
    try {
        // The name is a label for qpdf's messages; no file is opened. qpdf keeps pointing into the
        // buffer and reads objects from it later.
        qpdf->processMemoryFile("document.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
        throw PdfError(errors::open, std::string("cannot read the PDF: ") + e.what());
    }
    return qpdf;
}

bool mentionsReconstruction(const std::vector<QPDFExc>& warnings) {
    // Goes by the message text, so it depends on qpdf using this word when it rebuilds the table.
    return std::any_of(warnings.begin(), warnings.end(),
                       [](const QPDFExc& w) { return std::string(w.what()).find("reconstruct") != std::string::npos; });
}

std::optional<PdfRect> readRect(QPDFObjectHandle value) {
    if (!value.isArray() || value.getArrayNItems() != 4)
        return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        auto item = value.getArrayItem(i);
        if (!item.isNumber())
            return std::nullopt;
        n[i] = item.getNumericValue();
        if (!std::isfinite(n[i]))
            return std::nullopt;
    }
    // A rectangle may name any two opposite corners, so they are put in order: [100 200 50 20]
    // becomes 50, 20, 100, 200.
    return PdfRect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// The nearest value wins, so a page's own entry hides that of its ancestors. The set stops loops
// among indirect nodes, and the depth limit bounds those without an object number. When nothing is
// found the result is a null object, which callers catch by checking the type.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle page, const std::string& key) {
    std::set<QPDFObjGen> seen;
    for (int depth = 0; depth < 64 && page.isDictionary(); ++depth) {
        if (page.isIndirect() && !seen.insert(page.getObjGen()).second)
            break;
        if (page.hasKey(key))
            return page.getKey(key);
        page = page.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

std::vector<PageInfo> readPages(QPDF& qpdf) {
    std::vector<PageInfo> result;
    const auto& all = qpdf.getAllPages();
    result.reserve(all.size());
    int number = 0;
    for (auto object : all) {
        PdfPage page;
        page.number = ++number;
        page.mediaBox = readRect(inheritedAttribute(object, "/MediaBox")).value_or(PdfRect{0, 0, 612, 792});
        // An empty box would leave no area to place anything on, so it gets the same fallback as a
        // missing one.
        if (page.mediaBox.width() <= 0 || page.mediaBox.height() <= 0)
            page.mediaBox = PdfRect{0, 0, 612, 792};
        page.cropBox = page.mediaBox;
        if (auto crop = readRect(inheritedAttribute(object, "/CropBox"))) {
            // The crop box is cut to the media box: with a media box of 0 0 612 792, a crop box of
            // -10 -10 600 800 becomes 0 0 600 792. If the two do not overlap, the media box stays
            // in use.
            PdfRect clipped{std::max(crop->llx, page.mediaBox.llx), std::max(crop->lly, page.mediaBox.lly),
                            std::min(crop->urx, page.mediaBox.urx), std::min(crop->ury, page.mediaBox.ury)};
            if (clipped.width() > 0 && clipped.height() > 0)
                page.cropBox = clipped;
        }
        long long rotate = 0;
        auto rotateValue = inheritedAttribute(object, "/Rotate");
        if (rotateValue.isInteger())
            rotate = rotateValue.getIntValue();
        // The remainder keeps the sign, hence the correction below: -90 becomes 270, and 450
        // becomes 90.
        rotate %= 360;
        if (rotate < 0)
            rotate += 360;
        page.rotation = rotate % 90 == 0 ? static_cast<int>(rotate) : 0;  // viewers ignore other values
        result.push_back({page, object});
    }
    return result;
}

std::optional<std::string> textValue(QPDFObjectHandle value) {
    if (!value.isString())
        return std::nullopt;
    // qpdf converts the string from its PDF encoding, so callers get UTF-8.
    return value.getUTF8Value();
}

std::optional<std::string> nameValue(QPDFObjectHandle value) {
    if (!value.isName())
        return std::nullopt;
    std::string name = value.getName();
    // qpdf returns names with their slash; dropping it lets callers compare with "Sig" rather than
    // "/Sig".
    return name.empty() ? name : name.substr(1);
}

// Moves the origin from the bottom left of PDF space to the top left of the crop box, with y
// growing downward. On a crop box of 0 0 612 792, the rectangle 100 700 200 750 gives 100, 42,
// 200, 92. The page's rotation is not applied.
PdfBounds boundsOnPage(const PdfRect& rect, const PdfPage& page) {
    const PdfRect& box = page.cropBox;
    return PdfBounds{rect.llx - box.llx, box.ury - rect.ury, rect.urx - box.llx, box.ury - rect.lly};
}

namespace {

// Expects a dictionary. An entry of the wrong type stays unset, so one bad entry does not hide the
// others.
PdfSignatureValue readSignatureValue(QPDFObjectHandle v) {
    PdfSignatureValue sig;
    sig.name = textValue(v.getKey("/Name"));
    sig.signingTime = textValue(v.getKey("/M"));
    sig.reason = textValue(v.getKey("/Reason"));
    sig.filter = nameValue(v.getKey("/Filter"));
    sig.subFilter = nameValue(v.getKey("/SubFilter"));
    auto range = v.getKey("/ByteRange");
    if (range.isArray()) {
        std::vector<std::int64_t> numbers;
        bool allIntegers = true;
        for (auto item : range.aitems()) {
            if (!item.isInteger()) {
                allIntegers = false;
                break;
            }
            numbers.push_back(item.getIntValue());
        }
        // One element that is no integer drops the whole range, since a shortened list would
        // describe other bytes than the file does.
        if (allIntegers)
            sig.byteRange = std::move(numbers);
    }
    auto contents = v.getKey("/Contents");
    if (contents.isString()) {
        // Takes the raw bytes without text conversion, which would alter binary signature data.
        std::string raw = contents.getStringValue();
        sig.contents = std::vector<std::uint8_t>(raw.begin(), raw.end());
    }
    return sig;
}

// Collects fields over several calls that share the visited set and the result. Listed fields must
// be walked before walkUnlisted runs, because it uses the visited set to tell what the form
// already covers; take comes last and empties the result. The page list is held by reference and
// must outlive the walker.
class FieldWalker {
public:
    FieldWalker(const std::vector<PageInfo>& pages) : pages_(pages) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto page = pages[i].object;
            if (page.isIndirect())
                pageByObject_.emplace(page.getObjGen(), static_cast<int>(i));
            auto annots = page.getKey("/Annots");
            if (!annots.isArray())
                continue;
            // emplace keeps the first entry, so an annotation listed on two pages belongs to the
            // earlier one. Direct annotations have no object number to look up and are left out.
            for (auto annot : annots.aitems())
                if (annot.isIndirect())
                    pageByAnnot_.emplace(annot.getObjGen(), static_cast<int>(i));
        }
    }

    // The kind and value are passed down by copy, so a field inherits them from its ancestors and
    // can override them without affecting its siblings.
    void walk(QPDFObjectHandle node, const std::string& parentName, std::optional<std::string> kind,
              QPDFObjectHandle value, int depth) {
        if (!node.isDictionary() || depth > maxFieldDepth || ++visitedCount_ > maxFieldNodes)
            return;
        // Stops loops and keeps a field that is listed twice from being reported twice. Direct
        // nodes have no identity to remember, so the limits above bound them.
        if (node.isIndirect() && !visited_.insert(node.getObjGen()).second)
            return;
        std::string name = parentName;
        // Partial names are joined with dots: "b" under "a" becomes "a.b". A node without /T keeps
        // its parent's name.
        if (auto partial = textValue(node.getKey("/T")))
            name = parentName.empty() ? *partial : parentName + "." + *partial;
        if (auto ownKind = nameValue(node.getKey("/FT")))
            kind = ownKind;
        // An entry naming an object that reads as null is still a value, one that cannot be read
        // (qpdf reads an object it cannot parse as null).
        if (QPDFObjectHandle own = node.getKey("/V"); !own.isNull() || own.isIndirect())
            value = own;

        std::vector<QPDFObjectHandle> childFields;
        // A field without kids can be its own widget, so the node itself is the starting choice.
        QPDFObjectHandle widget = node;
        auto kids = node.getKey("/Kids");
        if (kids.isArray()) {
            bool widgetFound = false;
            for (auto kid : kids.aitems()) {
                if (!kid.isDictionary()) {
                    ++result_.unreadable;
                    continue;
                }
                // A kid with its own /T is a field; one without is a widget of this field. The
                // first widget alone gives the field its place, even if it appears on several
                // pages.
                if (kid.hasKey("/T")) {
                    childFields.push_back(kid);
                } else if (!widgetFound) {
                    widget = kid;
                    widgetFound = true;
                }
            }
        }
        // Recorded before going down, so inner nodes are named as well and a parent comes before
        // its children.
        result_.names.push_back(name);
        if (!childFields.empty()) {
            for (auto& child : childFields)
                walk(child, name, kind, value, depth + 1);
            return;
        }

        PdfFormField field;
        field.name = name;
        field.kind = kind;
        if (node.isIndirect())
            field.object = PdfObjectId{node.getObjGen().getObj(), node.getObjGen().getGen()};
        try {
            if (auto page = pageOf(widget)) {
                // pageOf gives an index from 0, while page numbers start at 1.
                field.page = *page + 1;
                if (auto rect = readRect(widget.getKey("/Rect")))
                    field.bounds = boundsOnPage(*rect, pages_[*page].page);
            }
        } catch (const std::exception&) {
            // A widget that cannot be read leaves the field without a place; the field still counts.
            field.page.reset();
            field.bounds = {};
        }
        if (field.isSignature()) {
            try {
                // A signature field without a value keeps signature unset, which is how an
                // unsigned field differs from one whose value cannot be read.
                if (value.isDictionary())
                    field.signature = readSignatureValue(value);
                else if (value.isIndirect() && value.isNull())
                    field.signature = PdfSignatureValue{};  // its check fails, as below
            } catch (const std::exception&) {
                // Kept as a signature with nothing read, so that its check fails instead of the
                // signature vanishing.
                field.signature = PdfSignatureValue{};
            }
        }
        result_.fields.push_back(std::move(field));
    }

    // A page's widget whose field the form does not list: walked from its topmost field when that
    // is a signature field, as a reader that goes by the pages shows it.
    void walkUnlisted(QPDFObjectHandle annot) {
        if (!annot.isDictionary() || nameValue(annot.getKey("/Subtype")) != "Widget")
            return;
        QPDFObjectHandle top = annot;
        std::optional<std::string> kind;
        std::set<QPDFObjGen> chain;
        for (int depth = 0; depth <= maxFieldDepth; ++depth) {
            // Meeting a visited node means the walk has already covered this field; meeting one of
            // this climb's own nodes means the parents form a loop. Either way there is nothing to
            // add.
            if (top.isIndirect() && (visited_.contains(top.getObjGen()) || !chain.insert(top.getObjGen()).second))
                return;
            // The type nearest to the widget wins, as it does when walk passes types downward.
            if (!kind)
                kind = nameValue(top.getKey("/FT"));
            auto parent = top.getKey("/Parent");
            if (!parent.isDictionary())
                break;
            top = parent;
        }
        // Starts with no inherited name, kind or value, since walk gathers them again from the
        // top. It also marks the nodes it visits, so another widget of the same field is not
        // walked again.
        if (kind == "Sig")
            walk(top, "", std::nullopt, QPDFObjectHandle::newNull(), 0);
    }

    // Entries of the form's field list that are no fields: objects the file lost.
    void countUnreadable(QPDFObjectHandle fields) {
        // walk passes over such entries without counting them, and counts bad kids itself, so
        // nothing is counted twice.
        if (!fields.isArray())
            return;
        for (auto field : fields.aitems())
            if (!field.isDictionary())
                ++result_.unreadable;
    }

    FieldWalk take() { return std::move(result_); }

private:
    // The page's own /Annots list is tried first, and the widget's /P entry serves where that
    // finds nothing. Both lookups need indirect objects.
    std::optional<int> pageOf(QPDFObjectHandle widget) {
        if (widget.isIndirect()) {
            auto found = pageByAnnot_.find(widget.getObjGen());
            if (found != pageByAnnot_.end())
                return found->second;
        }
        auto p = widget.getKey("/P");
        if (p.isIndirect()) {
            auto found = pageByObject_.find(p.getObjGen());
            if (found != pageByObject_.end())
                return found->second;
        }
        return std::nullopt;
    }

    const std::vector<PageInfo>& pages_;
    std::map<QPDFObjGen, int> pageByObject_;
    std::map<QPDFObjGen, int> pageByAnnot_;
    std::set<QPDFObjGen> visited_;
    std::size_t visitedCount_ = 0;
    FieldWalk result_;
};

}  // namespace

FieldWalk walkFields(QPDF& qpdf, const std::vector<PageInfo>& pages) {
    FieldWalker walker(pages);
    auto form = qpdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        auto fields = form.getKey("/Fields");
        if (fields.isArray())
            for (auto field : fields.aitems())
                walker.walk(field, "", std::nullopt, QPDFObjectHandle::newNull(), 0);
        walker.countUnreadable(fields);
    }
    // Runs after the listed fields, whose visited nodes keep them from being added again through
    // their widgets.
    for (PageInfo page : pages) {
        auto annots = page.object.getKey("/Annots");
        if (annots.isArray())
            for (auto annot : annots.aitems())
                walker.walkUnlisted(annot);
    }
    return walker.take();
}

// Absent means there is no /DocMDP dictionary. Otherwise the first matching reference with a level
// from 1 to 3 decides, and other levels are passed over.
std::optional<int> certificationPermissions(QPDF& qpdf) {
    auto docMdp = qpdf.getRoot().getKey("/Perms").getKey("/DocMDP");
    if (!docMdp.isDictionary())
        return std::nullopt;
    auto references = docMdp.getKey("/Reference");
    if (references.isArray()) {
        for (auto reference : references.aitems()) {
            if (!reference.isDictionary() || nameValue(reference.getKey("/TransformMethod")) != "DocMDP")
                continue;
            auto p = reference.getKey("/TransformParams").getKey("/P");
            if (p.isInteger() && p.getIntValue() >= 1 && p.getIntValue() <= 3)
                return static_cast<int>(p.getIntValue());
        }
    }
    return 2;  // the default when the level is not written
}

std::optional<StartXref> findLastXref(std::span<const std::uint8_t> bytes) {
    static constexpr char keyword[] = "startxref";
    constexpr std::size_t keywordLength = sizeof(keyword) - 1;
    // The keyword belongs near the end of the file, so the search covers at most the last 4096
    // bytes. It runs backward, so the match nearest the end wins.
    const std::size_t window = std::min<std::size_t>(bytes.size(), 4096);
    const std::size_t from = bytes.size() - window;
    std::optional<std::size_t> at;
    for (std::size_t i = bytes.size(); i-- > from;) {
        if (i + keywordLength <= bytes.size() && std::memcmp(bytes.data() + i, keyword, keywordLength) == 0) {
            at = i;
            break;
        }
    }
    if (!at)
        return std::nullopt;
    std::size_t p = *at + keywordLength;
    while (p < bytes.size() && isSpace(bytes[p]))
        ++p;
    std::int64_t offset = 0;
    std::size_t digits = 0;
    // Eighteen digits always fit in 64 bits, so the sum cannot overflow.
    while (p < bytes.size() && isDigit(bytes[p]) && digits < 18) {
        offset = offset * 10 + (bytes[p] - '0');
        ++p;
        ++digits;
    }
    // The offset must point inside the bytes, or the subspan below would be out of range.
    if (digits == 0 || offset <= 0 || static_cast<std::uint64_t>(offset) >= bytes.size())
        return std::nullopt;
    auto rest = bytes.subspan(static_cast<std::size_t>(offset));
    if (rest.size() >= 4 && std::memcmp(rest.data(), "xref", 4) == 0)
        return StartXref{offset, XrefKind::Table};
    // "N G obj" of a cross-reference stream
    std::size_t q = 0;
    auto number = [&] {
        std::size_t start = q;
        while (q < rest.size() && isDigit(rest[q]) && q - start < 12)
            ++q;
        return q > start;
    };
    auto spaces = [&] {
        std::size_t start = q;
        while (q < rest.size() && isSpace(rest[q]))
            ++q;
        return q > start;
    };
    // Each step moves q on, so the order of these calls is the pattern itself: "12 0 obj" matches
    // and "12 obj" does not. Just the object header is checked, not that the object is a
    // cross-reference stream.
    if (number() && spaces() && number() && spaces() && rest.size() >= q + 3 &&
        std::memcmp(rest.data() + q, "obj", 3) == 0)
        return StartXref{offset, XrefKind::Stream};
    return std::nullopt;
}

}  // namespace pdf::detail
