/*
 * Points the client at a local simulator and gives tests helpers to script its answers, count its
 * requests and read the log. The simulator lives for a whole suite; SetUp resets it and the
 * client's singletons before each test, and TearDown resets the singletons again. In SetUp the
 * resets come first, because the settings that follow are written into the objects they clear.
 */
#pragma once

// A signed-in password user whose service calls go to one simulator per test suite.

#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "qlc/qlc_client_config2.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_network.h"

#include "simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ServiceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new TestSimulator(); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }

    void SetUp() override {
        sim().reset();
        Signer::resetInstance();
        ClientEnvironment::reset();
        QlcConfig2::reset();
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(sim().caFile()));
        ClientEnvironment::quilEnv().discoveryUrl = sim().discoveryAddress();
        Globals::instance().apiVersion = QStringLiteral("1");
        auto endpoint =
            std::make_shared<QlcClientConfig2>(QStringLiteral("QUILLORA"), sim().serviceAddress("QUILLORA"));
        endpoint->init();
        QlcConfig2::instance().qlcClient = endpoint;
        Signer& signer = Signer::instance();
        signer.auth.userId = QStringLiteral("mrossi");
        signer.auth.password = QStringLiteral("Password1");
        signer.token.type = QStringLiteral("online");
        // Comes last, so lines logged by the setup above do not reach records. The listener
        // captures this, so TearDown has to remove it before the fixture is destroyed.
        logs_ = Logging::listen([this](const LogRecord& r) { records.push_back(r); });
    }
    void TearDown() override {
        Logging::unlisten(logs_);
        QlcConfig2::reset();
        ClientEnvironment::reset();
        QlcNetwork::reset();
        Signer::resetInstance();
    }

    static TestSimulator& sim() { return *sim_; }
    // Full request path of a service call.
    static QString path(const QString& call) { return QStringLiteral("/svc/QUILLORA") + call; }
    qsizetype requestsTo(const QString& call) { return qsizetype(sim().requests(path(call)).size()); }
    // The next answer of a call, as the service would send it.
    void answer(const QString& call, const nlohmann::ordered_json& body) {
        // ordered_json keeps the body's keys in the order the test wrote them.
        sim().injectFault({{"path", path(call).toStdString()}, {"status", 200}, {"body", body.dump()}, {"times", 1}});
    }
    // Every log line so far, message and error joined.
    QString logText() const {
        QString all;
        for (const LogRecord& r : records)
            all += r.message + QLatin1Char('\n') + r.error.value_or(QString()) + QLatin1Char('\n');
        return all;
    }

    std::vector<LogRecord> records;

private:
    // One pointer serves every suite built on this fixture: googletest tears one suite down before
    // it sets up the next, so their simulators do not overlap.
    static inline TestSimulator* sim_ = nullptr;
    Logging::ListenerId logs_ = 0;
};
