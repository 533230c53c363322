/*
 * Runs XAdESService against coroutine lambdas that take the place of the signing service. One test
 * follows a success from the bytes sent to the answer and the document's new name; the other makes
 * signing fail, once in the service and once for lack of content, and checks that the document
 * keeps its name.
 */
#include "signatures/service/xades_service.h"

#include "core/coded_exception.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"

#include "clean_state.h"
#include "run_loop.h"
#include "test_documents.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(XAdESService, SignsTheGivenBytesAndReturnsTheAnswerUnchanged) {
    const CleanState clean;
    // Differs from the document's content, so the comparison with sent shows which of the two was
    // signed.
    const QByteArray earlier = QByteArrayLiteral("<a>signed earlier in the run</a>");
    QByteArray sent;
    auto service = [&sent](SignerAuth, QString content, bool timestamp) -> QCoro::Task<QByteArray> {
        sent = QByteArray::fromBase64(content.toLatin1());
        EXPECT_TRUE(timestamp);
        // The space and CRLF before the end tag would reveal any trimming or rewriting of the
        // answer.
        co_return QByteArrayLiteral("<a>as the service wrote it \r\n</a>");
    };
    auto doc = testDocument("a.xml", QByteArrayLiteral("<a/>"));
    const QByteArray out = runTask(XAdESService(service).signXAdES(doc, XAdESField{true, earlier}));
    EXPECT_EQ(sent, earlier);
    EXPECT_EQ(out, "<a>as the service wrote it \r\n</a>");
    EXPECT_EQ(doc->signedName, "a-signed.xml");
    EXPECT_EQ(doc->content, QByteArrayLiteral("<a/>"));
}

TEST(XAdESService, AFailureKeepsTheEarlierOutputName) {
    auto refusing = [](SignerAuth, QString, bool) -> QCoro::Task<QByteArray> {
        throw AuthenticationException("019", "OTP");
        co_return QByteArray();
    };
    // Answers without an error, so the code expected in the nullopt case cannot come from this
    // lambda.
    auto unused = [](SignerAuth, QString, bool) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    struct Case {
        std::optional<QByteArray> content;
        ServiceCalls::SignXades call;
        QString code;
    };
    for (const Case& c :
         {Case{QByteArrayLiteral("<a/>"), refusing, "019"}, Case{std::nullopt, unused, "C.XADES.SIGN"}}) {
        auto doc = testDocument("a.xml", c.content);
        doc->setSignedName("a-earlier.xml");
        try {
            runTask(XAdESService(c.call).signXAdES(doc, XAdESField{}));
            ADD_FAILURE() << "signed";
        } catch (const QLCException& e) {
            EXPECT_EQ(e.code, c.code);
        }
        EXPECT_EQ(doc->signedName, "a-earlier.xml");
    }
}
