#pragma once

// Updates written by hand after a signed PDF: some whose cross-reference data lies about an
// object (qpdf repairs such a file by scanning and reads one thing, a reader that follows the
// entries, PDFium in QtPdf, reads another), some that take away what the signed page uses.

#include "pdf/incremental_writer.h"
#include "pdf/pdf_objects.h"

#include "analysis_fixtures.h"
#include "pdf_samples.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// A one-page PDF whose page draws a green image over all it shows (the frame and the two squares
// of the sample pages). Its image is object `overlayNumber()` of the file.
inline std::vector<std::uint8_t> pdfWithOverlay() {
    return makeSamplePdf(1, customised([](QPDF& q) {
                             auto image = QPDFObjectHandle::newStream(&q, std::string("\x20\xa0\x40", 3));
                             image.replaceDict(QPDFObjectHandle::parse(
                                 "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 >>"));
                             auto page = q.getAllPages().at(0);
                             page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
                             page.getKey("/Resources").getKey("/XObject").replaceKey("/Overlay", image);
                             auto drawn = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
                             std::string content(reinterpret_cast<const char*>(drawn->getBuffer()), drawn->getSize());
                             content += "q 612 0 0 792 0 0 cm /Overlay Do Q\n";
                             page.getKey("/Contents")
                                 .replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                         }));
}

// The object number of the page's overlay image.
inline int overlayNumber(const std::vector<std::uint8_t>& pdf) {
    const auto q = pdf::detail::openQpdf(pdf, true);
    QPDFObjectHandle page = q->getAllPages().at(0);
    return page.getKey("/Resources").getKey("/XObject").getKey("/Overlay").getObjectID();
}

enum class CraftedXref {
    // the overlay's entry gives the offset of a new object: bytes that are another object
    OtherObject,
    // the overlay's entry points into the body of the new object
    IntoAnObject,
    // the section's entries are no entries
    Unparsable,
    // an object stream whose index lists the overlay at the same place as the new object
    LyingObjectStream,
};

// One update after `pdf` that adds an object of no use and lies about the overlay image as `how`
// says: qpdf finds the old image again by scanning, a reader that follows the entry loses it.
inline std::vector<std::uint8_t> withCraftedXref(const std::vector<std::uint8_t>& pdf, CraftedXref how) {
    const auto q = pdf::detail::openQpdf(pdf, true);
    const auto last = pdf::detail::findLastXref(pdf);
    if (!last)
        throw std::runtime_error("no cross-reference section");
    const int overlay = overlayNumber(pdf);
    const int added = static_cast<int>(q->getTrailer().getKey("/Size").getIntValue());
    auto root = q->getTrailer().getKey("/Root");
    const std::string trailer = "/Root " + pdf::pdfReference(root.getObjectID(), root.getGeneration()) + " /Prev " +
                                std::to_string(last->offset);
    std::string bytes(pdf.begin(), pdf.end());
    if (bytes.back() != '\n')
        bytes += '\n';
    const auto entry = [](std::size_t offset) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
        return std::string(line);
    };
    const std::size_t object = bytes.size();
    if (how == CraftedXref::LyingObjectStream) {
        // Object `added` is the stream, `added + 1` its first object, `added + 2` the xref stream.
        const std::string body = "<< /Shadow true >>";
        const std::string data = std::to_string(added + 1) + " 0 " + std::to_string(overlay) + " 0 " + body;
        const std::size_t first = data.size() - body.size();
        bytes += std::to_string(added) + " 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(first) + " /Length " +
                 std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        const std::size_t xref = bytes.size();
        const auto row = [](int type, std::size_t field2, int field3) {
            std::string r(1, static_cast<char>(type));
            for (int shift = 24; shift >= 0; shift -= 8)
                r += static_cast<char>((field2 >> shift) & 0xff);
            r += static_cast<char>((field3 >> 8) & 0xff);
            r += static_cast<char>(field3 & 0xff);
            return r;
        };
        const std::string rows = row(2, static_cast<std::size_t>(added), 1) + row(1, object, 0) +
                                 row(2, static_cast<std::size_t>(added), 0) + row(1, xref, 0);
        bytes += std::to_string(added + 2) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(added + 3) +
                 " /W [1 4 2] /Index [" + std::to_string(overlay) + " 1 " + std::to_string(added) + " 3] " + trailer +
                 " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
                 "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    const std::string header = std::to_string(added) + " 0 obj\n";
    bytes += header + "<< /Shadow true >>\nendobj\n";
    const std::size_t xref = bytes.size();
    bytes += "xref\n";
    const std::size_t pointed = how == CraftedXref::IntoAnObject ? object + header.size() : object;
    if (how == CraftedXref::Unparsable)
        bytes += std::to_string(overlay) + " 1\nno entry at all\n";
    else
        bytes += std::to_string(overlay) + " 1\n" + entry(pointed);
    bytes += std::to_string(added) + " 1\n" + entry(object) + "trailer\n<< /Size " + std::to_string(added + 1) + " " +
             trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A one-page PDF whose page writes a line of text in its own font, then paints a green form
// XObject over it, then names in its resources a form XObject that is null and paints that too:
// a reader shows the frame, the squares and the green band, never the text.
struct PageUses {
    std::vector<std::uint8_t> pdf;
    int content = 0;
    int font = 0;
    int overlay = 0;
    int missing = 0;  // named by the page, null in every revision
};

inline PageUses pdfWhosePageUsesObjects() {
    const auto drawn = makeSamplePdf(
        1, customised([](QPDF& q) {
            auto font =
                q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
            auto overlay = QPDFObjectHandle::newStream(&q, "0 0.6 0 rg 40 560 532 120 re f");
            overlay.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
            auto page = q.getAllPages().at(0);
            // Annotations in an array of their own: a signature
            // rewrites that array, never the page.
            page.replaceKey("/Annots", q.makeIndirectObject(QPDFObjectHandle::newArray()));
            page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> /XObject << >> >>"));
            page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
            page.getKey("/Resources").getKey("/XObject").replaceKey("/Overlay", overlay);
            auto data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
            std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            content +=
                "BT /F1 40 Tf 60 600 Td (Hidden under the band) Tj ET "
                "q /Overlay Do Q q /Later Do Q\n";
            page.getKey("/Contents")
                .replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }));
    PageUses uses;
    // An update names the missing XObject, written as null so that the table still holds every
    // number below its size.
    uses.pdf = withUpdate(drawn, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle page = q.getAllPages().at(0);
        uses.content = page.getKey("/Contents").getObjectID();
        uses.font = page.getKey("/Resources").getKey("/Font").getKey("/F1").getObjectID();
        uses.overlay = page.getKey("/Resources").getKey("/XObject").getKey("/Overlay").getObjectID();
        uses.missing = w.newObject();
        w.put(uses.missing, 0, "null");
        const std::string resources = "<< /Font << /F1 " + pdf::pdfReference(uses.font) + " >> /XObject << /Overlay " +
                                      pdf::pdfReference(uses.overlay) + " /Later " + pdf::pdfReference(uses.missing) +
                                      " >> >>";
        auto changed = page.shallowCopy();
        changed.removeKey("/Resources");
        w.put(page.getObjectID(), page.getGeneration(), withEntry(changed.unparse(), "/Resources", resources));
    });
    return uses;
}

// One update after `pdf` whose cross-reference section marks the object free, with a correct
// trailer and /Size: the object is gone for every reader.
inline std::vector<std::uint8_t> withObjectFreed(const std::vector<std::uint8_t>& pdf, int number) {
    const auto q = pdf::detail::openQpdf(pdf, true);
    const auto last = pdf::detail::findLastXref(pdf);
    if (!last)
        throw std::runtime_error("no cross-reference section");
    auto root = q->getTrailer().getKey("/Root");
    std::string bytes(pdf.begin(), pdf.end());
    if (bytes.back() != '\n')
        bytes += '\n';
    const std::size_t xref = bytes.size();
    char head[24];
    std::snprintf(head, sizeof head, "%010d 65535 f\r\n", number);
    bytes += "xref\n0 1\n" + std::string(head) + std::to_string(number) +
             " 1\n0000000000 00001 f\r\ntrailer\n<< /Size " +
             std::to_string(q->getTrailer().getKey("/Size").getIntValue()) + " /Root " +
             pdf::pdfReference(root.getObjectID(), root.getGeneration()) + " /Prev " + std::to_string(last->offset) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}
