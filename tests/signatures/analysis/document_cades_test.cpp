/*
 * Checks how nested CMS envelopes are unwrapped and how each signer in them is judged. The tests
 * build envelopes with p7m(), damage or re-encode some of them, and pass them mostly through
 * analyse(), which runs the isolated worker and returns the document with its log records. Levels
 * count from the outside: level 1 is the outermost envelope, and extractLevel(n) gives what
 * remains after n envelopes are removed. Some tests also construct a DocumentCades directly to
 * read levels without the worker.
 */
#include "signatures/analysis/document_cades.h"

#include "analysis_fixtures.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <algorithm>

namespace {

// AReplacedInnermostContentInvalidatesEveryLevel looks for the lower-case word "original" in this
// text, so the word has to stay.
const QByteArray kDocument = "The original document, signed first.\n";

bool hasRecord(const std::vector<CapturedLogRecord>& records, const QString& message) {
    return std::any_of(records.begin(), records.end(),
                       [&](const CapturedLogRecord& r) { return r.message == message; });
}

// Captures at level ALL, so that tests can look for the finest records too. The records are handed
// over before the failure check, which means a caller still has them when this throws.
DocumentCades analyse(const std::vector<std::uint8_t>& bytes, std::vector<CapturedLogRecord>* records = nullptr) {
    auto [result, captured] = parseAndValidateCadesInIsolate(bytes, LogLevel::ALL.value());
    if (records)
        *records = std::move(captured);
    if (!result.document)
        throw std::runtime_error("analysis failed: " + result.failure.value_or("?"));
    return std::move(*result.document);
}

// Wraps the file `times` more times, each level signed by the next signer of the list in turn.
std::vector<std::uint8_t> nest(std::vector<std::uint8_t> bytes, int times, const QStringList& signers) {
    // The first signer ends up innermost and the last one outermost: two rounds with {"signer",
    // "v1"} give signer inside and v1 outside. The list must not be empty, since its size is the
    // divisor.
    for (int i = 0; i < times; ++i)
        bytes = p7m(asQByteArray(bytes), {signers[i % signers.size()]});
    return bytes;
}

}  // namespace

TEST(DocumentCades, LevelsAndSignersOfOnceParallelAndNestedFiles) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int levels;
        std::vector<int> signerLevels;
        std::vector<std::string> serials;
    };
    // Shared by the first and third case and by the check after the loop, which compares an
    // extracted level with exactly these bytes.
    const auto once = p7m(kDocument, {"signer"});
    const Case cases[] = {
        {"once", once, 1, {1}, {"4660"}},
        // In the order of the signer-info set, which DER sorts.
        {"parallel", p7m(kDocument, {"signer", "v1"}), 1, {1, 1}, {"153", "4660"}},
        // The outer signer (v1) is level 1; the inner one, whose certificate only the inner
        // envelope carries, is level 2.
        {"nested", p7m(asQByteArray(once), {"v1"}), 2, {1, 2}, {"153", "4660"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keepTestOutput(QStringLiteral("analysis-%1.p7m").arg(c.what), asQByteArray(c.bytes));
        std::vector<CapturedLogRecord> records;
        const DocumentCades document = analyse(c.bytes, &records);
        EXPECT_EQ(document.levels, c.levels);
        EXPECT_TRUE(document.pkcs7.has_value());
        // Stops the test on a wrong count, because the loop below indexes the signatures by the
        // expected number.
        ASSERT_EQ(document.signatures.size(), c.signerLevels.size());
        for (std::size_t i = 0; i < c.signerLevels.size(); ++i) {
            const SignatureCades& s = document.signatures[i];
            EXPECT_EQ(s.level, c.signerLevels[i]);
            EXPECT_TRUE(s.analysed);
            EXPECT_TRUE(s.integrity);
            EXPECT_TRUE(s.valid);
            ASSERT_TRUE(s.signerInfo);
            EXPECT_EQ(s.signerInfo->serial().toString(), c.serials[i]);
        }
        EXPECT_TRUE(hasRecord(records, QStringLiteral("P7M.LEVELS: %1").arg(c.levels)));
        // The walk ends at the plain document.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const CapturedLogRecord& r) {
            return r.message.startsWith(QStringLiteral("P7M.LEVELS.END: %1|").arg(c.levels));
        }));
        // For the nested file, level 1 is the inner envelope, level 2 the plain text, and levels 0
        // and 3 are empty: a number outside the range gives an empty result and no exception.
        EXPECT_EQ(asQByteArray(document.extractLevel(c.levels)), kDocument);
        EXPECT_TRUE(document.extractLevel(0).empty());
        EXPECT_TRUE(document.extractLevel(c.levels + 1).empty());
    }
    // Level 1 of the nested file is the file signed once.
    const DocumentCades nested(p7m(asQByteArray(once), {"v1"}));
    // Equality byte for byte shows that the inner envelope is carried unchanged and not encoded
    // anew, which would break the digest the outer signer made over it.
    EXPECT_EQ(nested.extractLevel(1), once);
}

TEST(DocumentCades, AReplacedInnermostContentInvalidatesEveryLevel) {
    auto bytes = nest(asBytes(kDocument), 2, {"signer", "v1"});
    const std::string original = "original";
    auto at = std::search(bytes.begin(), bytes.end(), original.begin(), original.end());
    ASSERT_NE(at, bytes.end());
    // The replacement is as long as the word it covers, so every length field around it stays
    // right and the file still parses at both levels.
    std::copy_n("ORIGINAL", 8, at);
    const DocumentCades document = analyse(bytes);
    ASSERT_EQ(document.levels, 2);
    ASSERT_EQ(document.signatures.size(), 2u);
    // The changed bytes lie inside the inner envelope, which is itself the content of the outer
    // one, so both digests fail. Both signers still count as analysed: a wrong digest is a result,
    // not an error.
    for (const SignatureCades& s : document.signatures) {
        EXPECT_TRUE(s.analysed);
        EXPECT_FALSE(s.integrity);
        EXPECT_FALSE(s.valid);
    }
    // The inner signer's signature over its own attributes still verifies.
    EXPECT_TRUE(document.signatures[1].signerInfo->verified);
}

TEST(DocumentCades, TheWalkStopsAfterTenInnerLevels) {
    const auto bytes = nest(asBytes(kDocument), 12, {"signer", "v1"});
    const DocumentCades document = analyse(bytes);
    // The outermost envelope plus ten inner ones make 11. The twelfth, innermost envelope is left
    // unopened and its signer is not listed.
    EXPECT_EQ(document.levels, 11);
    ASSERT_EQ(document.signatures.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(document.signatures[static_cast<std::size_t>(i)].level, i + 1);
        EXPECT_TRUE(document.signatures[static_cast<std::size_t>(i)].valid) << "level " << i + 1;
    }
    // The limit holds for the walk, not for extraction: asking for level 12 opens the last
    // envelope as well and reaches the plain text.
    EXPECT_EQ(asQByteArray(document.extractLevel(12)), kDocument);
}

TEST(DocumentCades, AFileThatIsNoEnvelopeFailsTheWorkerWithItsRecords) {
    const auto bytes = asBytes("plain text, not a CMS message");
    // Called directly and not through analyse(), which would throw here: the worker reports the
    // failure as a value, next to the records it had captured.
    auto [result, records] = parseAndValidateCadesInIsolate(bytes, LogLevel::FINE.value());
    EXPECT_FALSE(result.document.has_value());
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const CapturedLogRecord& r) {
        return r.message.startsWith("P7M.PARSE.ERROR: ") && r.level == LogLevel::SEVERE.value();
    }));
    // Below the worker's level nothing is captured.
    EXPECT_FALSE(std::any_of(records.begin(), records.end(),
                             [](const CapturedLogRecord& r) { return r.level < LogLevel::FINE.value(); }));
}

namespace {

// The file with the first byte of one signer info of its outermost envelope changed, so that
// this signer info is no SEQUENCE.
std::vector<std::uint8_t> withMalformedSigner(std::vector<std::uint8_t> bytes, std::size_t index) {
    // Parsing serves only to learn how the chosen signer info is encoded; the change is then made
    // in the raw bytes at the place where that encoding is found. Only the tag byte changes, from
    // SEQUENCE (0x30) to SET (0x31), so the lengths still fit and the envelope around it stays
    // readable.
    const cms::Pkcs7 message = cms::Pkcs7::fromDer(std::span<const std::uint8_t>(bytes));
    const auto encoded = message.signerInfoSet()->children().at(index).encoded();
    const auto at = std::search(bytes.begin(), bytes.end(), encoded.begin(), encoded.end());
    *at = 0x31;
    return bytes;
}

}  // namespace

TEST(DocumentCades, AMalformedSignerLeavesOutOnlyItself) {
    const auto parallel = p7m(kDocument, {"signer", "v1"});
    // Index 1 is signer and index 0 is v1, following the sorted order of the set, so each case
    // below leaves a different one of the two in place.
    const auto innerBroken = withMalformedSigner(parallel, 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int levels;
        int signers;
    };
    // In the first case one of two signers remains. In the second, the inner envelope was damaged
    // before it was wrapped, so the outer signature covers the damaged bytes and holds: one outer
    // signer plus one remaining inner signer make two.
    const Case cases[] = {
        {"outermost level", withMalformedSigner(parallel, 0), 1, 1},
        {"inner level", p7m(asQByteArray(innerBroken), {"signer"}), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CapturedLogRecord> records;
        const DocumentCades document = analyse(c.bytes, &records);
        EXPECT_EQ(document.levels, c.levels);
        ASSERT_EQ(document.signatures.size(), static_cast<std::size_t>(c.signers));
        for (const SignatureCades& s : document.signatures)
            EXPECT_TRUE(s.valid);
        // The skipped signer must leave a trace, as a WARNING, so that its absence from the
        // signatures can be explained.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const CapturedLogRecord& r) {
            return r.level == LogLevel::WARNING.value() && r.message.startsWith("P7M.SIGNER.ERROR: ");
        }));
    }
}

TEST(DocumentCades, LevelsInPiecesAreNotKeptAliveByTheirSigners) {
    // Streamed envelopes hold their content as BER pieces, so each inner level is read from a copy.
    std::vector<std::uint8_t> bytes(2'000'000, 'x');
    // Eleven envelopes are as many as the walk opens, so each of them is read and has its signer
    // kept.
    for (int i = 0; i < 11; ++i)
        bytes = p7m(asQByteArray(bytes), {"signer"}, {"-stream"});
    const std::size_t size = bytes.size();
    // Taken once the input exists, so that the difference covers what the analysis leaves behind
    // and not the test's own copy of the file. No records are requested, so analyse() drops them
    // before the second reading.
    const std::size_t before = mallinfo2().uordblks;
    const DocumentCades document = analyse(bytes);
    const std::size_t held = mallinfo2().uordblks - before;
    EXPECT_EQ(document.levels, 11);
    ASSERT_EQ(document.signatures.size(), 11u);
    for (const SignatureCades& s : document.signatures)
        EXPECT_TRUE(s.valid) << s.level;
    // The file itself and small copies for the signers; every level whole would be ten times more.
    EXPECT_LT(held, 2 * size);
}

TEST(DocumentCades, AFileSavedAsBase64OrPemReadsAsTheDerItEncodes) {
    const auto inner = p7m(kDocument, {"signer"});
    const auto der = p7m(asQByteArray(inner), {"v1"});
    const OpensslTool& t = TestPki::instance().tool();
    t.write("text.p7m", der);
    const QByteArray lines = t.run({"base64", "-in", "text.p7m"});
    const QByteArray pem = t.run({"cms", "-cmsout", "-inform", "DER", "-in", "text.p7m", "-outform", "PEM"});
    ASSERT_TRUE(pem.startsWith("-----BEGIN CMS-----\n")) << pem.left(40).toStdString();
    QByteArray crlfPem = pem;
    crlfPem.replace("\n", "\r\n");
    QByteArray stray = lines;
    // Position 10 falls within the first line of encoded data, and "*" does not belong to the
    // base64 alphabet.
    stray.insert(10, '*');
    QByteArray unclosed = pem;
    unclosed.replace("-----END CMS-----", "-----END PKCS7-----");
    struct Case {
        const char* what;
        QByteArray bytes;
        bool read;
    };
    // In the last case the trim removes the final line end and chopped(1) takes one more
    // character, so the length is no longer a multiple of four. The rejected inputs show that
    // damaged text is refused as a whole and not decoded as far as it goes.
    const Case cases[] = {
        {"base64 in lines", lines, true},
        {"base64 on one line", t.run({"base64", "-A", "-in", "text.p7m"}), true},
        {"PEM with CRLF line ends", crlfPem, true},
        {"a stray character", stray, false},
        {"armour that does not close", unclosed, false},
        {"padding missing", lines.trimmed().chopped(1), false},
    };
    // The plain DER file gives the expected result, and each readable form has to match it.
    const DocumentCades reference = analyse(der);
    ASSERT_EQ(reference.signatures.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [result, records] = parseAndValidateCadesInIsolate(asBytes(c.bytes), LogLevel::FINE.value());
        ASSERT_EQ(result.document.has_value(), c.read) << result.failure.value_or("");
        if (!c.read)
            continue;
        const DocumentCades& d = *result.document;
        EXPECT_EQ(d.levels, 2);
        ASSERT_EQ(d.signatures.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(d.signatures[i].level, reference.signatures[i].level);
            EXPECT_TRUE(d.signatures[i].valid);
        }
        ASSERT_TRUE(d.pkcs7);
        // Compares the whole encoded message, so a decoder that lost or added a byte would show
        // even if the signatures still verified.
        EXPECT_TRUE(std::ranges::equal(d.pkcs7->contentInfo().encoded(), reference.pkcs7->contentInfo().encoded()));
        // Built straight from the encoded text, so extraction is tested on an object that did its
        // own decoding, apart from the worker's result.
        const DocumentCades fresh(asBytes(c.bytes));
        EXPECT_EQ(fresh.extractLevel(1), inner);
        EXPECT_EQ(asQByteArray(fresh.extractLevel(2)), kDocument);
    }
}
