/*
 * Sends requests to a TestSimulator with curl and checks its certificate, its answers, its
 * injected faults and its request log. The tests that expect an answer go through curlPost(),
 * which trusts the simulator's CA and returns the exit code beside the body, so a failed transfer
 * can be told from a refusal written in the JSON. Each test creates its own simulator, and the log
 * counts rely on holding that test's requests alone.
 */
#include "simulator.h"

#include <QProcess>

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// curl is the independent client: it checks the simulator's TLS and answers without our code.
struct CurlResult {
    int exitCode;
    QByteArray body;
};

CurlResult curlPost(const TestSimulator& sim, const QString& url, const QByteArray& body) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"), sim.caFile(),
                                        QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                        QStringLiteral("--data-binary"), QString::fromUtf8(body), url});
    curl.waitForFinished(30000);
    return {curl.exitCode(), curl.readAllStandardOutput()};
}

// Kept as one constant because the discovery test compares the logged body with it character for
// character.
const QByteArray kDiscoveryBody =
    R"({"realm":"acme","quillora":"true","tarvelin":"true","apps":"true","version":"1","revision":"dev","experience":"v2"})";

}  // namespace

TEST(Simulator, CurlWithItsCaGetsDiscoveryByRealm) {
    TestSimulator sim;
    const CurlResult r = curlPost(sim, sim.discoveryAddress() + "/ql/v2/admin/info", kDiscoveryBody);
    ASSERT_EQ(r.exitCode, 0) << r.body.toStdString();
    const ordered_json answer = ordered_json::parse(r.body.toStdString());
    EXPECT_TRUE(answer["success"].get<bool>());
    const ordered_json& services = answer["environment"]["quilloras"];
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]["key"], "ACME1");
    EXPECT_EQ(services[1]["uri"], (sim.serviceAddress("ACME2")).toStdString());
    EXPECT_EQ(answer["environment"]["entraIds"].size(), 1u);

    // The request log shows what curl sent.
    const ordered_json requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["body"], kDiscoveryBody.toStdString());
}

TEST(Simulator, CurlWithoutTheCaRefusesTheCertificate) {
    TestSimulator sim;
    // curlPost() always passes --cacert, so curl is started directly here and falls back on the
    // CAs it trusts by default.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--data"), QStringLiteral("{}"),
                                        sim.discoveryAddress() + "/ql/v2/admin/info"});
    curl.waitForFinished(30000);
    EXPECT_EQ(curl.exitCode(), 60);  // peer certificate cannot be authenticated
}

TEST(Simulator, FaultsAnswerInPlaceOfTheServiceForTheirCount) {
    TestSimulator sim;
    const QString path = QStringLiteral("/ZizovAdozev/ql/v2/admin/info");
    // With times set to 1 the fault covers a single request: the first post gets the 500, and the
    // second, to the same path, gets the real discovery answer.
    sim.injectFault({{"path", path.toStdString()}, {"errorCode", "500"}, {"errorMessage", "boom"}, {"times", 1}});
    const CurlResult first = curlPost(sim, sim.baseAddress() + path, kDiscoveryBody);
    EXPECT_EQ(ordered_json::parse(first.body.toStdString())["errorCode"], "500");
    const CurlResult second = curlPost(sim, sim.baseAddress() + path, kDiscoveryBody);
    EXPECT_TRUE(ordered_json::parse(second.body.toStdString())["success"].get<bool>());

    // The star stands for the rest of the path, and a body given as text is sent as it is, so the
    // answer is compared raw instead of parsed.
    sim.injectFault({{"path", "/svc/*"}, {"body", "not json"}});
    const CurlResult raw = curlPost(sim, sim.serviceAddress("QUILLORA") + "/v1/sign/signature/getSigner", "{}");
    EXPECT_EQ(raw.body, "not json");
    // A request answered by a fault is logged as well: two posts went to this path, and the third,
    // to the service, is left out by the filter.
    EXPECT_EQ(sim.requests(path).size(), 2u);
    sim.reset();
    EXPECT_TRUE(sim.requests().empty());
}

TEST(Simulator, PasswordUsersGetTheirProfileOnlyWhereTheyHaveAnAccount) {
    TestSimulator sim;
    const QByteArray body =
        R"({"AccountCredentials":{"userid":"lbianchi","password":"Password2","version":"1","revision":"dev","experience":"v2"},)"
        R"("SignerRequest":{"signerId":"lbianchi","token":"true","cert":"true","perm":"true","settings":"true"}})";
    // Both services get the same credentials, so the differing answers come from the account and
    // not from the password.
    const auto refused = ordered_json::parse(
        curlPost(sim, sim.serviceAddress("ACME1") + "/v1/sign/signature/getSigner", body).body.toStdString());
    EXPECT_EQ(refused["errorCode"], "010");
    const auto profile = ordered_json::parse(
        curlPost(sim, sim.serviceAddress("ACME2") + "/v1/sign/signature/getSigner", body).body.toStdString());
    EXPECT_TRUE(profile["success"].get<bool>());
    EXPECT_EQ(profile["userId"], "lbianchi");
    EXPECT_EQ(profile["permissions"]["tsaMax"], "10");
    EXPECT_EQ(profile["certificate"]["certificates"].size(), 2u);
}
