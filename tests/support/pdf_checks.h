#pragma once

// Independent checks of signed PDFs: pdfsig (poppler) and qpdf --check.

#include "run_tool.h"

#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct PdfsigReport {
    int signatures = 0;
    int valid = 0;            // "Signature is Valid."
    int cadesDetached = 0;    // "Signature Type: ETSI.CAdES.detached"
    std::vector<bool> total;  // per signature: covers the whole document
    QStringList fieldNames;
    QString text;
};

inline PdfsigReport pdfsig(const QString& path) {
    PdfsigReport report;
    report.text = runTool("pdfsig", {path}).output;
    for (const QString& line : report.text.split('\n')) {
        const QString t = line.trimmed();
        if (QRegularExpression("^Signature #\\d+:").match(t).hasMatch())
            ++report.signatures;
        else if (t == "- Signature Validation: Signature is Valid.")
            ++report.valid;
        else if (t == "- Signature Type: ETSI.CAdES.detached")
            ++report.cadesDetached;
        else if (t == "- Total document signed")
            report.total.push_back(true);
        else if (t == "- Not total document signed")
            report.total.push_back(false);
        else if (t.startsWith("- Signature Field Name: "))
            report.fieldNames << t.mid(24);
    }
    return report;
}

// qpdf --check: 0 means no errors and no warnings.
inline ToolResult qpdfCheck(const QString& path) { return runTool("qpdf", {"--check", path}); }

inline bool isPrefix(const std::vector<std::uint8_t>& prefix, const std::vector<std::uint8_t>& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// One page (1-based) as poppler draws it at the resolution given; a null image when it fails.
// pdftoppm softens a picture drawn pixel for pixel, pdftocairo (poppler's other output) does not.
inline QImage popplerPage(const QString& pdfPath, int page, double dpi, const QString& outPrefix,
                          const char* tool = "pdftoppm") {
    const QString n = QString::number(page);
    runTool(QString::fromLatin1(tool),
            {"-r", QString::number(dpi, 'f', 3), "-f", n, "-l", n, "-png", "-singlefile", pdfPath, outPrefix});
    return QImage(outPrefix + QStringLiteral(".png"));
}
