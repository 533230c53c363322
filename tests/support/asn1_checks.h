#pragma once

// DER files as `openssl asn1parse` sees them, for checks that share no code with ours.

#include "pdf_checks.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

// One element of `openssl asn1parse` output: where it starts and how long it is, header included.
struct Asn1Line {
    qsizetype offset = 0;
    qsizetype length = 0;
    QString text;
};

inline std::vector<Asn1Line> asn1parse(const QString& path) {
    const auto r = runTool("openssl", {"asn1parse", "-inform", "DER", "-i", "-in", path});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    std::vector<Asn1Line> lines;
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+):d=\\s*\\d+\\s+hl=\\s*(\\d+)\\s+l=\\s*(\\d+)"));
    for (const QString& line : r.output.split('\n', Qt::SkipEmptyParts)) {
        const auto m = re.match(line);
        if (m.hasMatch())
            lines.push_back(
                {m.captured(1).toLongLong(), m.captured(2).toLongLong() + m.captured(3).toLongLong(), line});
    }
    return lines;
}
