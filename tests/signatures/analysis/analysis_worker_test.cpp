#include "signatures/analysis/document_cades.h"
#include "signatures/analysis/documents_signatures.h"
#include "signatures/analysis/signature_service.h"

#include "analysis_fixtures.h"
#include "run_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <openssl/crypto.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Every OpenSSL allocation still held, with the thread that made it.
class Allocations {
public:
    static Allocations& instance() {
        static Allocations allocations;
        return allocations;
    }
    void add(void* p) {
        if (!p)
            return;
        std::lock_guard lock(mutex_);
        live_[p] = std::this_thread::get_id();
    }
    void remove(void* p) {
        std::lock_guard lock(mutex_);
        live_.erase(p);
    }
    std::size_t heldByThreadsOtherThan(std::thread::id id) {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [p, thread] : live_)
            count += thread != id ? 1 : 0;
        return count;
    }

private:
    std::mutex mutex_;
    std::map<void*, std::thread::id> live_;
};

void* countedMalloc(std::size_t size, const char*, int) {
    void* p = std::malloc(size);
    Allocations::instance().add(p);
    return p;
}

void* countedRealloc(void* p, std::size_t size, const char*, int) {
    Allocations::instance().remove(p);
    void* moved = std::realloc(p, size);
    Allocations::instance().add(moved);
    return moved;
}

void countedFree(void* p, const char*, int) {
    Allocations::instance().remove(p);
    std::free(p);
}

}  // namespace

// Run only in the child process of the test below, whose OpenSSL has allocated nothing yet.
TEST(AnalysisWorker, DISABLED_LeavesNoOpensslStateOnItsThread) {
    ASSERT_EQ(CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree), 1);
    const auto bytes = p7m("Contratto di prova.\n", {"signer"});
    // The same check here first, so that what OpenSSL keeps for the whole process exists already.
    auto [warm, records] = parseAndValidateCadesInIsolate(bytes, LogLevel::FINE.value());
    ASSERT_TRUE(warm.document);

    SignatureService::instance().setCertificateVerifier([](QString) -> QCoro::Task<QLCVerifyCertificateResponse> {
        QLCVerifyCertificateResponse r;
        r.fail(QStringLiteral("C002"), QStringLiteral("unreachable"));
        co_return r;
    });
    auto d = analysisDocument("worker.txt.p7m", bytes);
    runTask(SignatureService::instance().analyze(d));
    SignatureService::instance().setCertificateVerifier({});
    ASSERT_NE(DocumentsSignatures::instance().find(d->key), nullptr);
    // What the pool thread still held would be freed only when the pool retires the thread,
    // which may be while the process exits.
    EXPECT_EQ(Allocations::instance().heldByThreadsOtherThan(std::this_thread::get_id()), 0u);
}

TEST(AnalysisWorker, LeavesNoOpensslStateForItsThreadToFreeAtExit) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=AnalysisWorker.DISABLED_LeavesNoOpensslStateOnItsThread", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
