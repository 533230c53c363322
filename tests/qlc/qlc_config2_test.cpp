/*
 * Checks how the registry of service endpoints is filled, once from the simulator and otherwise
 * from answers and texts written in the tests. Discovery JSON is parsed into a
 * QLCDiscoveryResponse and handed to the QlcConfig2 singleton, whose lists and clients in use are
 * then read back. The registry and ClientEnvironment are shared by the whole process, and the last
 * test expects no client in use at its start, so each test must begin from a clean registry.
 */
#include "qlc/qlc_config2.h"
#include "core/coded_exception.h"
#include "qlc/qlc_discovery_response.h"
#include "qlc/qlc_network.h"
#include "qlc/qlc_requests.h"

#include "core/client_environment.h"

#include "clean_state.h"
#include "run_loop.h"
#include "simulator.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

using QlcRegistry = CleanStateTest;

QLCDiscoveryResponse answerWith(const Json& services) {
    QLCDiscoveryResponse r;
    r.fromJson({{"success", true}, {"environment", {{"quilloras", services}}}});
    return r;
}

}  // namespace

TEST_F(QlcRegistry, DiscoveryOverTheSimulatorFillsTheAvailableEndpoints) {
    TestSimulator sim;
    ASSERT_TRUE(QlcNetwork::instance().setExtraCaFile(sim.caFile()));
    // Set before the first instance() call: the registry builds its discovery client from this
    // address when it is made.
    ClientEnvironment::quilEnv().discoveryUrl = sim.discoveryAddress();
    Globals::instance().apiVersion = QStringLiteral("1");  // the service refuses bodies without it
    QlcConfig2& config = QlcConfig2::instance();
    EXPECT_EQ(config.discoveryClient->key, "discovery");

    const QlcHttpAnswer answer = runTask(config.discoveryClient->post(
        "/ql/v2/admin/info", 30, std::nullopt, QByteArray::fromStdString(discoveryBody("acme").dump())));
    QLCDiscoveryResponse discovery;
    discovery.fromJson(answer.jsonObject());
    ASSERT_TRUE(discovery.environment.loaded);
    config.setAvailableClients(discovery);

    ASSERT_EQ(config.availableClients.size(), 2u);
    EXPECT_EQ(config.qlcClient, config.availableClients[0]);
    EXPECT_EQ(config.qlcClient->key, "ACME1");
    EXPECT_EQ(config.availableClients[1]->uri, sim.serviceAddress("ACME2"));
    EXPECT_EQ(config.availableClients[1]->verify, sim.verifyAddress());
    EXPECT_EQ(config.availableClients[1]->recovery, sim.baseAddress() + "/pages/recovery");
    // Compared as dumped text, so the key order counts as well as the values.
    EXPECT_EQ(sim.requests()[0]["body"], discoveryBody("acme").dump());
}

TEST_F(QlcRegistry, DiscoveryAnswersWithoutALoadedEnvironment) {
    QLCDiscoveryResponse r;
    r.fromJson(Json::parse(R"({"success": true})"));
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.environment.loaded);

    // The environment is present here, yet success false with an error code keeps it from counting
    // as loaded.
    r.fromJson(Json::parse(R"({"success": false, "errorCode": "500", "environment": {"quilloras": []}})"));
    EXPECT_FALSE(r.environment.loaded);

    // timeoutMin has to be text: the number 45 is not converted but fails the whole answer.
    EXPECT_THROW(r.fromJson(Json::parse(R"({"environment": {"quilloras": [{"key": "A", "timeoutMin": 45}]}})")),
                 std::exception);
    EXPECT_THROW(r.fromJson(Json::parse(R"({"environment": "none"})")), std::exception);

    const QLCDiscoveryResponse e = QLCDiscoveryResponse::error("M.DISCOVERY", "Json malformed");
    EXPECT_FALSE(e.success);
    EXPECT_EQ(e.elapsed, 0);
    EXPECT_FALSE(e.environment.loaded);
}

TEST_F(QlcRegistry, AvailableClientsChangeOnlyWithServices) {
    QlcConfig2& config = QlcConfig2::instance();
    config.setAvailableClients(answerWith(Json::array({{{"key", "A"}, {"uri", "https://a.example/x"}}})));
    // Held to show that the same endpoint stays in use, not an equal one made anew.
    const QlcEndpoint inUse = config.qlcClient;
    config.setAvailableClients(answerWith(Json::array()));
    EXPECT_EQ(config.availableClients.size(), 1u);
    EXPECT_EQ(config.qlcClient, inUse);

    // A service whose address cannot make an endpoint is left out; with none left nothing changes.
    const std::vector<QLCService> none =
        config.setAvailableClients(answerWith(Json::array({{{"key", "C"}, {"uri", "http://c.example"}}})));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(config.availableClients.size(), 1u);
    EXPECT_EQ(config.qlcClient, inUse);
    // C is plain http and D has no address, so only B makes an endpoint; the list goes from [A] to
    // [B] and the client in use follows it.
    const std::vector<QLCService> kept = config.setAvailableClients(answerWith(Json::array(
        {{{"key", "C"}, {"uri", "http://c.example"}}, {{"key", "B"}, {"uri", "https://b.example"}}, {{"key", "D"}}})));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].key, "B");
    ASSERT_EQ(config.availableClients.size(), 1u);
    EXPECT_EQ(config.qlcClient, config.availableClients[0]);
    EXPECT_EQ(config.qlcClient->key, "B");
}

TEST_F(QlcRegistry, EnabledServicesFromStoredTexts) {
    QlcConfig2& config = QlcConfig2::instance();
    // A stored text is key|address. B has no separator, C has one too many and D is not https, so
    // A alone is restored, and not yet as enabled.
    config.setEnabledServices({"A|https://a.example/x", "B", "C|x|y", "D|http://d.example"});
    ASSERT_EQ(config.enabledClients.size(), 1u);
    EXPECT_EQ(config.enabledClients[0]->key, "A");
    EXPECT_EQ(config.enabledClients[0]->uri, "https://a.example/x");
    EXPECT_FALSE(config.enabledClients[0]->enabled);

    // An empty list leaves the restored client in place; getEnabledServices is still empty because
    // it reports just the clients marked enabled.
    config.setEnabledServices({});
    EXPECT_EQ(config.enabledClients.size(), 1u);
    EXPECT_TRUE(config.getEnabledServices().isEmpty());

    config.setEnabledServices({"A|https://a.example", "B|https://b.example"});
    config.enabledClients[1]->enabled = true;
    EXPECT_EQ(config.getEnabledServices(), QStringList{"B|https://b.example"});
}

TEST_F(QlcRegistry, EnvironmentToUseAndAResetBeforeDiscovery) {
    QlcConfig2& config = QlcConfig2::instance();
    // Before any discovery nothing is in use, and forgetting its token touches nothing.
    EXPECT_FALSE(config.qlcClient);
    runTask(config.clearInUseAuthorization());

    ClientEnvironment::quilEnv().uri = "https://svc.example/ZizovAdozev";
    ClientEnvironment::quilEnv().verify = "https://verify.example/ZizovAdozev";
    // Builds both clients from the two environment addresses; the one in use gets the fixed key
    // "quillora" instead of a service's own key.
    config.setEnvironmentToUse();
    EXPECT_EQ(config.qlcClient->key, "quillora");
    EXPECT_EQ(config.qlcClient->uri, "https://svc.example/ZizovAdozev");
    EXPECT_TRUE(config.qlcClient->recovery.isEmpty());
    EXPECT_EQ(config.verifyClient->key, "verify");
    config.qlcClient->restApiClient->authorize("t", "");
    runTask(config.clearInUseAuthorization());
    EXPECT_FALSE(config.qlcClient->restApiClient->bearerToken());
}
