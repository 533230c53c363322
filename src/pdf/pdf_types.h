#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdf {

// A rectangle in PDF user space (origin bottom-left), normalised so that ll <= ur.
struct PdfRect {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;

    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
    bool operator==(const PdfRect&) const = default;
};

// A rectangle on the unrotated page in points from the visible box's left and top edges.
struct PdfBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const PdfBounds&) const = default;
};

struct PdfPage {
    int number = 0;  // 1-based position in the page list
    PdfRect mediaBox;
    PdfRect cropBox;   // the visible box, clipped to the media box
    int rotation = 0;  // clockwise display rotation: 0, 90, 180 or 270

    // Size of the unrotated visible box.
    double width() const { return cropBox.width(); }
    double height() const { return cropBox.height(); }
};

enum class XrefKind { Table, Stream };

// The value of a signature field. A missing entry stays absent, never a default.
struct PdfSignatureValue {
    std::optional<std::string> name;                     // /Name, UTF-8
    std::optional<std::string> signingTime;              // /M as written, e.g. "D:20260101120000+01'00'"
    std::optional<std::string> reason;                   // /Reason, UTF-8
    std::optional<std::string> filter;                   // /Filter without the slash
    std::optional<std::string> subFilter;                // /SubFilter without the slash
    std::optional<std::vector<std::int64_t>> byteRange;  // integers as in the file
    std::optional<std::vector<std::uint8_t>> contents;   // the CMS bytes
};

// An indirect object of the file: its number and generation.
struct PdfObjectId {
    int number = 0;
    int generation = 0;
    auto operator<=>(const PdfObjectId&) const = default;
};

// A signature of the file whose own bytes hold: its field, and where the bytes it signs end.
struct ListedSignature {
    PdfObjectId field;
    std::uint64_t signedEnd = 0;
    auto operator<=>(const ListedSignature&) const = default;
};

// One terminal form field, in the order of the form's field list; then the signature widgets that
// only a page's annotations reach.
struct PdfFormField {
    std::string name;                            // fully qualified, parts joined with "."
    std::optional<PdfObjectId> object;           // the field's dictionary, when it is an object of its own
    std::optional<std::string> kind;             // "Sig", "Tx", "Btn", "Ch", or absent
    std::optional<int> page;                     // 1-based page of its (first) widget
    PdfBounds bounds;                            // of that widget on its page; zero without a page
    std::optional<PdfSignatureValue> signature;  // a signature field's value, when signed

    bool isSignature() const { return kind && *kind == "Sig"; }
    bool isSigned() const { return isSignature() && signature.has_value(); }
};

}  // namespace pdf
