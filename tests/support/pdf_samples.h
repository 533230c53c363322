#pragma once

// Small PDFs made with qpdf for the PDF and signature tests.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SamplePage {
    double width = 612;
    double height = 792;
    int rotate = 0;
    std::optional<std::string> cropBox;  // e.g. "[10 20 500 700]"
};

struct SampleOptions {
    bool objectStreams = false;            // the last cross-reference section becomes a stream
    std::function<void(QPDF&)> customise;  // runs before writing
    std::function<void(QPDFWriter&)> configureWriter;
};

inline SampleOptions withObjectStreams(bool on = true) {
    SampleOptions options;
    options.objectStreams = on;
    return options;
}

inline SampleOptions customised(std::function<void(QPDF&)> customise) {
    SampleOptions options;
    options.customise = std::move(customise);
    return options;
}

// Each page shows a frame, a red square in its top-left corner and a blue one in its
// top-right corner (unrotated), so a rendering shows how it is turned.
inline std::vector<std::uint8_t> makeSamplePdf(const std::vector<SamplePage>& pages,
                                               const SampleOptions& options = {}) {
    QPDF q;
    q.emptyPDF();
    QPDFPageDocumentHelper helper(q);
    for (const auto& p : pages) {
        const std::string w = std::to_string(p.width), h = std::to_string(p.height);
        std::string content = "0.95 g 0 0 " + w + " " + h + " re f 0 0 0 RG 2 w 5 5 " + std::to_string(p.width - 10) +
                              " " + std::to_string(p.height - 10) + " re S 1 0 0 rg 10 " +
                              std::to_string(p.height - 60) + " 50 50 re f 0 0 1 rg " + std::to_string(p.width - 60) +
                              " " + std::to_string(p.height - 60) + " 50 50 re f\n";
        auto page = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] /Resources << >> >>"));
        if (p.rotate != 0)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(p.rotate));
        if (p.cropBox)
            page.replaceKey("/CropBox", QPDFObjectHandle::parse(*p.cropBox));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
        helper.addPage(page, false);
    }
    if (options.customise)
        options.customise(q);
    QPDFWriter writer(q);
    writer.setOutputMemory();
    writer.setStaticID(true);
    if (options.objectStreams)
        writer.setObjectStreamMode(qpdf_o_generate);
    if (options.configureWriter)
        options.configureWriter(writer);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::vector<std::uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

inline std::vector<std::uint8_t> makeSamplePdf(int pageCount = 1, const SampleOptions& options = {}) {
    return makeSamplePdf(std::vector<SamplePage>(static_cast<std::size_t>(pageCount)), options);
}

// The PDF with its last trailer's /Size moved by `by`; the trailer follows its cross-reference
// table, so no offset moves.
inline std::vector<std::uint8_t> withTrailerSize(std::vector<std::uint8_t> pdf, int by) {
    static const std::string key = "/Size ";
    const auto at =
        std::find_end(pdf.begin(), pdf.end(), key.begin(), key.end()) + static_cast<std::ptrdiff_t>(key.size());
    auto end = at;
    while (end != pdf.end() && *end >= '0' && *end <= '9')
        ++end;
    const std::string size = std::to_string(std::stoi(std::string(at, end)) + by);
    const auto from = pdf.erase(at, end);
    pdf.insert(from, size.begin(), size.end());
    return pdf;
}
