/*
 * Checks TimestampService from both ends: the archive it builds around a token, and the request it
 * makes to obtain one. The archive is read back with zipinfo and unzip, so outside tools judge its
 * layout. Token requests go to coroutine lambdas handed to the constructor, which record the
 * digest or throw, and runTask drives each request to its result or exception.
 */
#include "signatures/service/timestamp_service.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/service/byte_view.h"

#include "clean_state.h"
#include "pdf_checks.h"
#include "run_loop.h"
#include "run_tool.h"
#include "test_documents.h"
#include "test_output.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// unzip -p of one entry.
QByteArray entry(const QString& zip, const QString& name) {
    ToolOptions options;
    options.separateChannels = true;
    return runTool("unzip", {"-p", zip, name}, options).out;
}

}  // namespace

TEST(TimestampService, DetachedArchiveHoldsExactlyTheFileAndItsToken) {
    const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\"?>\n<fattura numero=\"1\">caffè</fattura>\n");
    const QByteArray token = QByteArray(700, '\x5a');
    struct Case {
        QString name;
        QByteArray content;
    };
    // The cases include an empty file, which must still get its own entry, and a name with a space
    // and accented letters.
    for (const Case& c : {Case{"invoice.xml", xml}, Case{"empty.txt", QByteArray()}, Case{"perché è.pdf", xml}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = keepTestOutput("timestamp-detached-" + c.name + "-detached.zip",
                                            TimestampService::buildDetached(c.name, c.content, token));
        const auto info = runTool("zipinfo", {path});
        EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
        const QStringList lines = info.output.split('\n', Qt::SkipEmptyParts);
        // Archive name, size and entry count, the two entries, summary.
        ASSERT_EQ(lines.size(), 5) << info.output.toStdString();
        EXPECT_TRUE(lines[1].endsWith("number of entries: 2")) << lines[1].toStdString();
        for (int i : {2, 3}) {
            EXPECT_TRUE(lines[i].startsWith("-rw-r--r--")) << lines[i].toStdString();
            EXPECT_TRUE(lines[i].contains(" def")) << lines[i].toStdString();  // deflated
        }
        // The leading space pins the whole name and the indexes pin the order: invoice.xml first,
        // then invoice.xml.tsr.
        EXPECT_TRUE(lines[2].endsWith(" " + c.name)) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].endsWith(" " + c.name + ".tsr")) << lines[3].toStdString();
        EXPECT_EQ(entry(path, c.name), c.content);
        EXPECT_EQ(entry(path, c.name + ".tsr"), token);
    }
}

TEST(TimestampService, AsksForTheDigestOfTheCurrentContent) {
    const CleanState clean;
    QString asked;
    auto service = [&asked](SignerAuth, QString hash) -> QCoro::Task<QByteArray> {
        asked = hash;
        co_return QByteArrayLiteral("token");
    };
    // An empty document still counts as present: its digest is asked for, unlike the nullopt case
    // below.
    for (const QByteArray& content : {QByteArrayLiteral("abc"), QByteArray()}) {
        auto doc = testDocument("a.txt", content);
        EXPECT_EQ(runTask(TimestampService(service).requestTimestampToken(doc)), "token");
        // The digest travels as Base64 text: the 32 bytes of a SHA-256 become 44 characters.
        EXPECT_EQ(asked, toByteArray(cms::digestOf(cms::HashAlgorithm::sha256, byteSpan(content))).toBase64());
    }

    // The co_return is never reached, but it makes the lambda a coroutine, so the exception
    // travels in the task and not out of the call itself.
    auto refusing = [](SignerAuth, QString) -> QCoro::Task<QByteArray> {
        throw AuthenticationException("032", "expired");
        co_return QByteArray();
    };
    struct Case {
        std::optional<QByteArray> content;
        ServiceCalls::SignTimestamp call;
        QString code;
    };
    // A code raised by the service must come through unchanged. The nullopt case gets the service
    // that answers, so its failure has to come from the missing content.
    for (const Case& c : {Case{QByteArrayLiteral("abc"), refusing, "032"}, Case{std::nullopt, service, "C.TS.SIGN"}}) {
        try {
            runTask(TimestampService(c.call).requestTimestampToken(testDocument("a.txt", c.content)));
            ADD_FAILURE() << "no failure";
        } catch (const QLCException& e) {
            EXPECT_EQ(e.code, c.code);
        }
    }
}
