#include "signatures/analysis/document_pades.h"

#include "analysis_fixtures.h"
#include "later_updates.h"
#include "pdf_checks.h"

#include <gtest/gtest.h>

// A signature reads intact only when what every reader shows now is the signed revision plus what
// a later signature may add: pdfsig finds each update below valid, qpdf finds it sound or only
// warns, and a viewer that ignores generations, rebuilds the cross-reference data, follows the
// final trailer or takes the first of a key named twice shows another page, or a widget that no
// signature drew; beside each, an update of the same shape that shows only the signed page and
// later signatures.
TEST(DocumentPades, AnUpdateReadsIntactOnlyWhenEveryReaderShowsTheSignedPagePlusLaterSignatures) {
    const TestCmsSigner signer("Anna Bianchi");
    const ShownBase base = shownBase(signer);
    for (const LaterUpdate& u : laterUpdates(base, signer)) {
        SCOPED_TRACE(u.what);
        const QString kept =
            keepTestOutput(QStringLiteral("analysis-later-%1.pdf").arg(QString(u.what).replace(' ', '-').remove(',')),
                           asQByteArray(u.bytes));
        const ToolResult check = qpdfCheck(kept);
        EXPECT_EQ(check.exitCode, u.qpdfCheck) << check.output.toStdString();
        auto [document, records] = parseAndValidatePadesInIsolate(u.bytes, LogLevel::ALL.value());
        if (u.qpdfCheck == 0) {
            EXPECT_FALSE(document.damage) << *document.damage;
        }
        // pdfsig lists the empty field too, as not signed.
        const PdfsigReport report = pdfsig(kept);
        ASSERT_GE(document.signatures.size(), 1u);
        EXPECT_EQ(report.valid, static_cast<int>(document.signatures.size())) << report.text.toStdString();
        for (const SignaturePades& s : document.signatures) {
            SCOPED_TRACE(s.name);
            EXPECT_TRUE(s.valid);
            // An added encryption makes the only signature's name read as noise.
            if (s.name != "Signature1" && document.signatures.size() > 1) {
                EXPECT_FALSE(s.changedAfterSigning) << s.changeReason;
                continue;
            }
            EXPECT_EQ(s.changedAfterSigning, !u.reason.empty()) << s.changeReason;
            EXPECT_NE(s.changeReason.find(u.reason), std::string::npos) << s.changeReason;
        }
    }
}
