#pragma once

// A signed-in password user whose service calls go to one simulator per test suite.

#include "core/logger.h"

#include "clean_state.h"
#include "simulator.h"
#include "simulator_signer.h"

#include <gtest/gtest.h>

#include <vector>

class ServiceFixture : public WithSuiteSimulator<CleanStateTest> {
protected:
    void SetUp() override {
        sim().reset();
        useSimulatorSigner(sim());
        logs_ = Logging::listen([this](const LogRecord& r) { records.push_back(r); });
    }
    void TearDown() override { Logging::unlisten(logs_); }

    // Full request path of a service call.
    static QString path(const QString& call) { return QStringLiteral("/svc/QUILLORA") + call; }
    qsizetype requestsTo(const QString& call) { return qsizetype(sim().requests(path(call)).size()); }
    // The next answer of a call, as the service would send it.
    void answer(const QString& call, const nlohmann::ordered_json& body) {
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
    Logging::ListenerId logs_ = 0;
};
