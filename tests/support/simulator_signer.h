#pragma once

// The service client pointed at a running simulator, and its password user mrossi signed in with
// an online OTP device, as the signing services and the signing run use them.

#include "core/client_environment.h"
#include "core/models/signer.h"
#include "qlc/qlc_client_config2.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_network.h"

#include "simulator.h"

#include <gtest/gtest.h>

#include <memory>

// The simulator's CA trusted, its discovery address and its "QUILLORA" service in use, and
// mrossi in the signer's credentials. False when the CA cannot be read.
inline bool pointAtSimulator(TestSimulator& sim) {
    Signer::resetInstance();
    ClientEnvironment::resetInstance();
    QlcConfig2::resetInstance();
    if (!QlcNetwork::instance().setExtraCaFile(sim.caFile()))
        return false;
    ClientEnvironment::quilEnv().discoveryUrl = sim.discoveryAddress();
    Globals::instance().apiVersion = QStringLiteral("1");
    auto endpoint = std::make_shared<QlcClientConfig2>(QStringLiteral("QUILLORA"), sim.serviceAddress("QUILLORA"));
    endpoint->init();
    QlcConfig2::instance().qlcClient = endpoint;
    Signer& signer = Signer::instance();
    signer.auth.userId = QStringLiteral("mrossi");
    signer.auth.password = QStringLiteral("Password1");
    signer.token.type = QStringLiteral("online");
    return true;
}

// pointAtSimulator; fails the test when the CA cannot be read.
inline void useSimulatorSigner(TestSimulator& sim) { ASSERT_TRUE(pointAtSimulator(sim)); }

// The simulator's "QUILLORA" service and its verification service as the environment in use, as
// after a sign-in (the endpoint in use is then the one rebuilt from the environment).
inline void useSimulatorServices(TestSimulator& sim) {
    QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    env.uri = sim.serviceAddress("QUILLORA");
    env.verify = sim.verifyAddress();
    QlcConfig2::instance().setEnvironmentToUse();
}

// A second password user of the "QUILLORA" service, abianchi / Password6 (Anna Bianchi), so that
// two signers hold different certificates.
inline void addSecondSigner(TestSimulator& sim) {
    sim.control("/users", {{"userId", "abianchi"},
                           {"password", "Password6"},
                           {"services", {"QUILLORA"}},
                           {"givenName", "Anna"},
                           {"surName", "Bianchi"},
                           {"otp", {{"type", "online"}, {"id", "+393330000001"}, {"device", "OTPSMS"}}},
                           {"permissions", {{"signMax", "-1"}, {"tsaMax", "-1"}}}});
}

// The OTP the simulator "sent" to user for a request id; with no id, the latest one sent.
inline QString sentOtp(TestSimulator& sim, const QString& user, const QString& uuid = {}) {
    const nlohmann::ordered_json answer = sim.control(QStringLiteral("/otps"), {{"user", user.toStdString()}});
    QString found;
    for (const nlohmann::ordered_json& o : answer["otps"])
        if (uuid.isEmpty() || o["uuid"] == uuid.toStdString())
            found = QString::fromStdString(o["otp"].get<std::string>());
    return found;
}

// One simulator for all the tests of a suite: started before the first, stopped after the last.
template <typename Base = ::testing::Test>
class WithSuiteSimulator : public Base {
public:
    static void SetUpTestSuite() { sim_ = std::make_unique<TestSimulator>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    static TestSimulator& sim() { return *sim_; }

private:
    static inline std::unique_ptr<TestSimulator> sim_;
};
