/*
 * Feeds text, command-line arguments and discovery payloads into the client's configuration
 * objects and compares the fields that come out. EnvironmentProperties, ClientEnvironment and
 * Globals are reached through static accessors and share state across the process, so the tests
 * that touch them hold a CleanState and call resetInstance where a fresh object is needed midway.
 * The QUILLORA_ENVIRONMENT variable has to be set before the reset, because the next instance()
 * takes its source from it. Discovery services pass through the setAvailable calls, which pick one
 * entry and copy its values into the environment object.
 */
#include "core/client_environment.h"
#include "core/engaged_parameters.h"
#include "core/environment_properties.h"

#include "clean_state.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PropertiesReader, ReadsTheUsualForms) {
    const auto v =
        PropertiesReader::parse(QStringLiteral("# comment\n"
                                               "  ! also a comment\n"
                                               "a=1\n"
                                               "b = two words \n"
                                               "c:3\n"
                                               "d 4\n"
                                               "e=\n"
                                               "long=first \\\n    second\n"
                                               "esc=line\\nbreak\\u0041\\\\\n"
                                               "key\\=with=eq\r\n"
                                               "url=https://h/p?x=1#frag\n"));
    EXPECT_EQ(v.value("a"), QStringLiteral("1"));
    // Blanks around the separator are dropped, but those at the end of the value stay: "b = two
    // words " gives ten characters, the last one a space.
    EXPECT_EQ(v.value("b"), QStringLiteral("two words "));
    EXPECT_EQ(v.value("c"), QStringLiteral("3"));
    EXPECT_EQ(v.value("d"), QStringLiteral("4"));
    // Asking contains as well tells a key with nothing after its separator from a key that is
    // absent.
    EXPECT_TRUE(v.contains("e") && v.value("e").isEmpty());
    // The leading blanks of the continued line are dropped. The single space left is the one
    // before the backslash.
    EXPECT_EQ(v.value("long"), QStringLiteral("first second"));
    // The two backslashes that end this line are one escaped backslash, not a continuation, so the
    // next line still starts its own entry.
    EXPECT_EQ(v.value("esc"), QStringLiteral("line\nbreakA\\"));
    // An escaped = belongs to the key and the first bare one splits the line. The carriage return
    // before the newline is not part of the value.
    EXPECT_EQ(v.value("key=with"), QStringLiteral("eq"));
    // After the first separator, further :, = and # characters are plain value text.
    EXPECT_EQ(v.value("url"), QStringLiteral("https://h/p?x=1#frag"));
    // The nine are a, b, c, d, e, long, esc, key=with and url. The two comment lines and the
    // continued line add no entry.
    EXPECT_EQ(v.size(), 9);
    EXPECT_THROW(PropertiesReader::parse(QStringLiteral("x=\\u12")), std::runtime_error);
}

TEST(EnvironmentProperties, BuiltInAssetAndItsReplacement) {
    qunsetenv("QUILLORA_ENVIRONMENT");
    const CleanState clean;
    auto& builtIn = EnvironmentProperties::instance();
    EXPECT_TRUE(builtIn.loaded());
    // Presence is what counts here: has_value() also holds for a key whose text is empty.
    for (const char* key : {"version.api", "discovery.url", "lang.default", "jwt.verify.key", "log.export.key",
                            "log.export.nonce", "tls.ca.file"})
        EXPECT_TRUE(builtIn.value(QLatin1String(key)).has_value()) << key;
    EXPECT_TRUE(isHttpsAddress(builtIn.text(QStringLiteral("discovery.url"))));
    EXPECT_TRUE(builtIn.text(QStringLiteral("jwt.verify.key")).isEmpty());  // no built-in key

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("env.properties"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file leaves out version.api, which the built-in asset has, so the check below can tell a
    // full replacement from a merge.
    f.write("discovery.url=https://127.0.0.1:4433/ZizovAdozev\ntls.ca.file=/tmp/ca.pem\n");
    // QFile buffers its writes, so the file must be closed before another reader opens it.
    f.close();
    qputenv("QUILLORA_ENVIRONMENT", file.toLocal8Bit());
    // The instance used above was built from the asset. After the reset the next instance() call
    // looks at the variable again.
    EnvironmentProperties::resetInstance();
    EXPECT_EQ(EnvironmentProperties::instance().sourcePath(), file);
    EXPECT_EQ(EnvironmentProperties::instance().text(QStringLiteral("discovery.url")),
              QStringLiteral("https://127.0.0.1:4433/ZizovAdozev"));
    EXPECT_FALSE(EnvironmentProperties::instance().value(QStringLiteral("version.api")).has_value());  // replaced whole

    // A named file that is missing leaves the configuration empty, never the built-in one.
    qputenv("QUILLORA_ENVIRONMENT", dir.filePath(QStringLiteral("missing")).toLocal8Bit());
    EnvironmentProperties::resetInstance();
    EXPECT_FALSE(EnvironmentProperties::instance().loaded());
    EXPECT_FALSE(EnvironmentProperties::instance().value(QStringLiteral("discovery.url")).has_value());
    // The variable belongs to the process. Left set, it would point later tests at a file that
    // does not exist.
    qunsetenv("QUILLORA_ENVIRONMENT");
}

TEST(EngagedParameters, CommandLineTable) {
    const CleanState clean;
    // Each row is one argument list with the values expected from it. A blank tenant or an empty
    // brand becomes "default", while " x " keeps its blanks as a brand; a code is trimmed. When a
    // name comes twice the last one wins, so tenant=one followed by tenant=two gives "two". An
    // argument without = leaves the checked values alone.
    struct Case {
        QStringList args;
        // The status tells three cases apart: no code argument gives MISSING, a blank one gives
        // EMPTY, and a usable code gives an empty status.
        QString tenant, brand, code, status;
        // Expected from codeReceived(). It follows the state argument, not the code: "state= "
        // with no code is true, while "state=" with code=123 is false.
        bool pending;
    } cases[] = {
        {{}, "default", "default", "", "PARAMS.CODE.MISSING", false},
        {{"tenant= ", "brand="}, "default", "default", "", "PARAMS.CODE.MISSING", false},
        {{"tenant=ACME", "brand= x "}, "ACME", " x ", "", "PARAMS.CODE.MISSING", false},
        {{"code= abc "}, "default", "default", "abc", "", false},
        {{"code="}, "default", "default", "", "PARAMS.CODE.EMPTY", false},
        {{"code=  "}, "default", "default", "", "PARAMS.CODE.EMPTY", false},
        {{"state=xyz", "code=123"}, "default", "default", "123", "", true},
        {{"state=", "code=123"}, "default", "default", "123", "", false},
        {{"state= "}, "default", "default", "", "PARAMS.CODE.MISSING", true},
        {{"a=b=c", "/home/u/file.pdf", "tenant=one", "tenant=two"}, "two", "default", "", "PARAMS.CODE.MISSING", false},
    };
    for (const auto& c : cases) {
        // ClientEnvironment outlives a row. Without the reset the tenant ACME of the third row
        // could still be there when the fourth expects "default".
        ClientEnvironment::resetInstance();
        EngagedParameters p;
        p.desktop(c.args);
        const auto& tarv = ClientEnvironment::tarvEnv();
        const std::string label = c.args.join(' ').toStdString();
        EXPECT_EQ(p.params.value("tenant"), c.tenant) << label;
        EXPECT_EQ(p.params.value("brand"), c.brand) << label;
        EXPECT_EQ(p.params.value("role"), QStringLiteral("SIGNER")) << label;
        EXPECT_EQ(p.status, c.status) << label;
        EXPECT_EQ(p.codeReceived(), c.pending) << label;
        EXPECT_EQ(tarv.tenant, c.tenant) << label;
        EXPECT_EQ(tarv.brand, c.brand) << label;
        EXPECT_EQ(tarv.role, QStringLiteral("SIGNER")) << label;
        EXPECT_EQ(tarv.code, c.code) << label;
    }
    EngagedParameters p;
    // "=word" is stored under an empty key and "word=" as a key with empty text. The role stays
    // SIGNER although the arguments name another one.
    p.desktop({"role=ADMIN", "=word", "word=", "state=xyz", "code=123"});
    EXPECT_EQ(p.params.value("role"), QStringLiteral("SIGNER"));
    EXPECT_EQ(p.params.value(""), QStringLiteral("word"));
    EXPECT_TRUE(p.params.contains("word") && p.params.value("word").isEmpty());
    EXPECT_EQ(p.oauthState(), QStringLiteral("xyz"));
    EXPECT_EQ(p.oauthCode(), QStringLiteral("123"));
    // Blanks around the tenant name do not keep ownTenant from being set.
    p.desktop({"tenant= Brisolan "});
    EXPECT_TRUE(ClientEnvironment::tarvEnv().ownTenant);
}

namespace {

// Builds a service with just a key and two https addresses. The other fields keep the defaults of
// QLCService, so a test sets only what it is about.
QLCService service(const char* key, const char* uri = "https://a.example/ZizovAdozev") {
    QLCService s;
    s.key = QString::fromLatin1(key);
    s.uri = QString::fromLatin1(uri);
    s.verify = QStringLiteral("https://v.example/ZizovAdozev");
    return s;
}

}  // namespace

TEST(ClientEnvironment, DiscoveryChoosesTheServiceOfTheCurrentKey) {
    const CleanState clean;
    auto& env = ClientEnvironment::quilEnv();
    // B has a host of its own, so the uri shows which entry was taken.
    const std::vector<QLCService> abc{service("A"), service("B", "https://b.example/ZizovAdozev"), service("C")};
    env.setAvailableQuillora(abc);
    // No key was set before this call, and the first service of the list is taken.
    EXPECT_EQ(env.key, QStringLiteral("A"));
    // The match ignores case and outer blanks: "b " finds "B", and the key is then rewritten in
    // the service's own spelling.
    env.key = QStringLiteral("b ");
    env.setAvailableQuillora(abc);
    EXPECT_EQ(env.key, QStringLiteral("B"));
    EXPECT_EQ(env.uri, QStringLiteral("https://b.example/ZizovAdozev"));

    // Both keys match "dup" when case is ignored. The later entry wins, so the values checked
    // below are those of the second service.
    auto first = service("Dup", "https://one.example/ZizovAdozev");
    auto second = service("dUP", "https://two.example/ZizovAdozev");
    second.timeoutSession = QStringLiteral("900");
    // Not a number, so timeoutMin ends at 30, while the "900" of the same service is taken.
    second.timeoutMin = QStringLiteral("x");
    second.layout = QStringLiteral("tre");
    second.oauth2 = QStringLiteral("true");
    env.key = QStringLiteral("dup");
    env.setAvailableQuillora({first, second});
    EXPECT_EQ(env.uri, QStringLiteral("https://two.example/ZizovAdozev"));
    EXPECT_EQ(env.timeoutSession, 900);
    EXPECT_EQ(env.timeoutMin, 30);
    EXPECT_EQ(ClientEnvironment::templateLayout(), LayoutPageType::tre);
    EXPECT_EQ(Globals::instance().oauth2Flag, QStringLiteral("true"));

    // The current key matches nothing in this list, so its first entry is used. The unreadable
    // timeout gives 600, not the 900 left by the service before. Layout names are case-sensitive:
    // "UNO" falls back to due, not to the earlier tre.
    auto odd = service("Odd");
    odd.timeoutSession = QStringLiteral("ten");
    odd.layout = QStringLiteral("UNO");
    env.setAvailableQuillora({odd});
    EXPECT_EQ(env.timeoutSession, 600);
    EXPECT_EQ(ClientEnvironment::templateLayout(), LayoutPageType::due);

    env.setAvailableQuillora({});  // nothing changes
    EXPECT_EQ(env.key, QStringLiteral("Odd"));
}

TEST(ClientEnvironment, OnlyHttpsAddressesAreTaken) {
    const CleanState clean;
    auto& env = ClientEnvironment::quilEnv();
    // Each address is judged by itself: the http uri and the script address are refused, and the
    // https guide of the same service is still taken.
    auto plain = service("P", "http://plain.example/ZizovAdozev");
    plain.support = QStringLiteral("javascript:alert(1)");
    plain.guide = QStringLiteral("https://g.example/app-guide");
    env.setAvailableQuillora({plain});
    // A refused address leaves the field empty. The default uri that the environment starts with
    // does not stay in its place.
    EXPECT_EQ(env.uri, QString());
    EXPECT_EQ(env.support, QString());
    EXPECT_EQ(env.guide, QStringLiteral("https://g.example/app-guide"));
    // The scheme alone is not enough, a host must follow it. An address with a port, as below, is
    // accepted.
    EXPECT_FALSE(isHttpsAddress(QStringLiteral("https://")));
    EXPECT_FALSE(isHttpsAddress(QStringLiteral("ftp://h/x")));
    EXPECT_TRUE(isHttpsAddress(QStringLiteral("https://127.0.0.1:8443/ZizovAdozev")));

    auto& tarv = ClientEnvironment::tarvEnv();
    tarv.setTenantParam(QStringLiteral("acme"), QStringLiteral("default"));
    // Set before the discovery data arrives. The service for ACME, found although the tenant was
    // given as "acme", supplies the redirect addresses but does not change this uri.
    tarv.uri = QStringLiteral("https://kept.example");
    TarvelinService a{QStringLiteral("OTHER"), QStringLiteral("https://a.example"),
                      QStringLiteral("https://a.example/r"), QString(), QString()};
    TarvelinService b{QStringLiteral("ACME"), QStringLiteral("https://b.example"), QStringLiteral("http://b.example/r"),
                      QStringLiteral("https://b.example/out"), QString()};
    tarv.setAvailableTarvelins({a, b});
    EXPECT_EQ(tarv.uri, QStringLiteral("https://kept.example"));
    EXPECT_EQ(tarv.redirectUri, QString());  // http is missing
    EXPECT_EQ(tarv.redirectLogout, QStringLiteral("https://b.example/out"));
}

TEST(ClientEnvironment, ResetKeepsTheDiscoveryAddressAndSignInCopiesAddresses) {
    const CleanState clean;
    auto& env = ClientEnvironment::quilEnv();
    // Kept from the untouched object, so the check after reset() needs no fixed address.
    const QString defaultUri = env.uri;
    EXPECT_TRUE(defaultUri.endsWith(QStringLiteral("/ZizovAdozev")));
    EXPECT_TRUE(env.support.endsWith(QStringLiteral("/Tickets/tickets.html")));
    EXPECT_TRUE(env.guide.endsWith(QStringLiteral("/app-guide")));
    env.discoveryUrl = QStringLiteral("https://configured.example/ZizovAdozev");
    // Five texts in a row: address, recovery, support, guide, verify. They share one type, so the
    // compiler would not notice two of them swapped.
    env.setLoggedQuillora(QStringLiteral("https://s.example/ZizovAdozev"), QStringLiteral("https://s.example/rec"),
                          QStringLiteral("https://s.example/sup"), QStringLiteral("https://s.example/guide"),
                          QStringLiteral("https://v.example/ZizovAdozev"));
    EXPECT_EQ(env.uri, QStringLiteral("https://s.example/ZizovAdozev"));
    EXPECT_EQ(env.recovery, QStringLiteral("https://s.example/rec"));
    env.timeoutSession = 5;
    // The configured discovery address is the value checked to survive. The sign-in addresses go
    // back to their starting state and the timeout of 5 returns to 600.
    env.reset();
    EXPECT_EQ(env.discoveryUrl, QStringLiteral("https://configured.example/ZizovAdozev"));
    EXPECT_EQ(env.uri, defaultUri);
    EXPECT_EQ(env.recovery, QString());
    EXPECT_EQ(env.timeoutSession, 600);

    Globals::instance().discoveryErrorCode = QStringLiteral("M.DISCOVERY");
    Globals::instance().discoveryErrorMessage = QStringLiteral("no route");
    // The trace is built from the two Globals fields, code first, joined by " - ".
    EXPECT_EQ(ClientEnvironment::errorTrace(), QStringLiteral("M.DISCOVERY - no route"));
}

TEST(ClientEnv, ReadsTheDiscoveryPayloadStrictly) {
    ClientEnv env;
    // Members that a service leaves out take text defaults, here "30", "false" and "due". Timeouts
    // stay text at this stage; they become numbers when the environment takes the service.
    env.fromJson(nlohmann::ordered_json::parse(R"({
        "quilloras": [{"key": "Q", "uri": "https://q.example/ZizovAdozev", "title": "t", "timeoutSession": "900"}],
        "entraIds": [{"key": "E", "clientId": "c", "mfa": "yes"}]})"));
    EXPECT_TRUE(env.loaded);
    // ASSERT ends the test here, since indexing an empty vector below would be undefined.
    ASSERT_EQ(env.quilloras.size(), 1u);
    EXPECT_EQ(env.quilloras[0].timeoutSession, QStringLiteral("900"));
    EXPECT_EQ(env.quilloras[0].timeoutMin, QStringLiteral("30"));
    EXPECT_EQ(env.quilloras[0].oauth2, QStringLiteral("false"));
    EXPECT_EQ(env.quilloras[0].layout, QStringLiteral("due"));
    EXPECT_TRUE(env.tarvelins.empty());
    ASSERT_EQ(env.entraIds.size(), 1u);
    EXPECT_EQ(env.entraIds[0].clientId, QStringLiteral("c"));

    // In turn: a number as key, a number as title, an object where a list belongs, and a text
    // where a list entry must be an object. None of them is converted.
    for (const char* bad : {R"({"quilloras": [{"key": 5}]})", R"({"quilloras": [{"title": 1}]})",
                            R"({"tarvelins": {"realm": "x"}})", R"({"entraIds": ["x"]})"}) {
        ClientEnv broken;
        EXPECT_THROW(broken.fromJson(nlohmann::ordered_json::parse(bad)), std::runtime_error) << bad;
        // A failed read leaves loaded false, so the object does not pass for a filled one.
        EXPECT_FALSE(broken.loaded) << bad;
    }
    ClientEnv nulls;
    // A null list counts as an empty one, and a payload without services still counts as loaded.
    nulls.fromJson(nlohmann::ordered_json::parse(R"({"quilloras": null, "tarvelins": []})"));
    EXPECT_TRUE(nulls.loaded && nulls.quilloras.empty());
}
