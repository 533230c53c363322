#pragma once

// The benchmarks' large input: a PDF whose size is in an unused stream of random bytes.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <random>
#include <string>

// Writes a PDF of `pages` letter pages, each with a blue square, to path; the first page carries
// bulkBytes random bytes from random in an uncompressed stream no page draws.
inline void writeBulkyPdf(const std::string& path, std::size_t bulkBytes, int pages, std::mt19937& random) {
    QPDF q;
    q.emptyPDF();
    std::string data(bulkBytes, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    for (int i = 0; i < pages; ++i) {
        auto page =
            q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "0 0 1 rg 10 10 100 100 re f"));
        if (i == 0)
            page.replaceKey("/PieceInfo", QPDFObjectHandle::newStream(&q, data));
        QPDFPageDocumentHelper(q).addPage(page, false);
    }
    QPDFWriter writer(q, path.c_str());
    writer.setCompressStreams(false);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}
