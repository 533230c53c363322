/*
 * Drives GlobalSettings through its whole cycle: JSON comes from the built-in asset, a server text
 * or a literal, is read into typed sections, and is written out again. Reading refuses a wrongly
 * typed or incomplete document with SettingsJsonError, fills missing sections with defaults, and
 * keeps members it does not know for the next write. One singleton holds the document, and part of
 * its content outlasts a second read. Cases that must not influence each other therefore reset it
 * first.
 */
#include "core/models/global_settings.h"

#include "clean_state.h"
#include "run_loop.h"
#include "test_output.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Short forms for the steps that the tests share. They all work on the one GlobalSettings
// instance, so two calls in a test act on the same document.
class GlobalSettingsTest : public CleanStateTest {
protected:
    static Json asset() { return runTask(GlobalSettings::parserJsonFromAssets()); }
    static GlobalSettings& doc() { return GlobalSettings::instance(); }
    // The two addresses are the fallbacks for a document that gives no recovery or support of its
    // own.
    static GlobalSettings& read(const Json& map) {
        return doc().fromJson(map, QStringLiteral("https://env/recovery"), QStringLiteral("https://env/support"));
    }
    // The version and revision passed here take the place of those that were read.
    static Json write() { return doc().toJson(QStringLiteral("9"), QStringLiteral("1.0.0.7")); }

    // ordered_json iterates in insertion order, so comparing two of these arrays checks the order
    // of the members as well as their names.
    static Json keys(const Json& object) {
        Json out = Json::array();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.push_back(it.key());
        return out;
    }
};

TEST_F(GlobalSettingsTest, TheBuiltInDocumentReads) {
    const Json map = asset();
    read(map);
    EXPECT_EQ(doc().dashKeySelected(), QStringLiteral("hidden"));
    EXPECT_EQ(doc().omniKeySelected(), QStringLiteral("onlyright"));
    EXPECT_TRUE(doc().isDashCustom());
    ASSERT_TRUE(doc().signatures && doc().signatures->pades);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(doc().signatures->pades->preferences.empty());
    for (const auto& preference : doc().signatures->pades->preferences) {
        EXPECT_TRUE(preference.key.has_value());
        EXPECT_TRUE(preference.reasonText.has_value());
    }
    EXPECT_EQ(doc().toString(), QStringLiteral("1|1||it"));
}

TEST_F(GlobalSettingsTest, ExchangeFormDecodesWithIndependentToolsInKeyOrder) {
    read(asset());
    const QString b64 = doc().toBase64();
    const QString path = keepTestOutput(QStringLiteral("settings-exchange.b64"), b64.toLatin1());
    QProcess shell;
    // Decoding with base64 and jq shows that the text can be read outside this program.
    // keys_unsorted keeps the order of the document, whereas jq's plain keys would sort the names
    // and hide a wrong order.
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("base64 -d '%1' | jq -c keys_unsorted").arg(path)});
    ASSERT_TRUE(shell.waitForFinished(10000));
    // The exit code of a shell pipe is that of its last command, here jq.
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const Json expectedKeys = keys(doc().toJson());
    EXPECT_EQ(Json::parse(shell.readAllStandardOutput().toStdString()), expectedKeys);
    EXPECT_EQ(
        Json(expectedKeys).dump(),
        R"(["version","revision","lang","customerCode","recovery","support","dash","permissions","signatures","guide","signatureProviders"])");

    // The permissions go out in the fixed switch order.
    shell.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("base64 -d '%1' | jq -c '.permissions | keys_unsorted'").arg(path)});
    // The process object can be started a second time because its first run has ended.
    ASSERT_TRUE(shell.waitForFinished(10000));
    const Json permissionKeys = Json::parse(shell.readAllStandardOutput().toStdString());
    Json expected = Json::array();
    for (const QString& key : Permissions::switchKeys())
        expected.push_back(key.toStdString());
    // These two members are not switches, so they are missing from switchKeys() and follow the
    // switches at the end.
    expected.push_back("pades.preferences");
    expected.push_back("tsp.xades");
    EXPECT_EQ(permissionKeys, expected);
}

TEST_F(GlobalSettingsTest, WhatIsWrittenReadsAgainUnchanged) {
    Json withUnknown = asset();
    // Unknown members are planted at three depths: the top level, the permissions, and a single
    // entry of a list.
    withUnknown["futureSection"] = {{"a", 1}, {"b", {true, nullptr}}};
    withUnknown["permissions"]["future.switch"] = "enable";
    withUnknown["signatures"]["pades"]["preferences"][0]["future.member"] = 3;
    withUnknown["signatureProviders"] = Json::array({{{"code", "P1"}, {"key", "k1"}}});

    auto roundTrip = [&](const Json& source) {
        // The reset is needed because a document without signatureProviders keeps the ones already
        // held, which would carry providers from one source to the next.
        GlobalSettings::resetInstance();
        read(source);
        return write();
    };
    for (const Json& source : {asset(), withUnknown}) {
        // The first output is compared with the second, not with the source, since writing
        // replaces version and revision.
        const Json once = roundTrip(source);
        EXPECT_EQ(roundTrip(once), once) << source.dump();
    }
    // Without permissions the defaults go out, and from then on the document is stable.
    const Json once = roundTrip(Json::object());
    EXPECT_TRUE(once["signatures"].is_null());
    // Compares the third write with the second. The first may still differ from both.
    EXPECT_EQ(roundTrip(roundTrip(once)), roundTrip(once));
    GlobalSettings::resetInstance();
    read(withUnknown);
    const Json out = write();
    EXPECT_EQ(out["futureSection"], withUnknown["futureSection"]);
    EXPECT_EQ(out["permissions"]["future.switch"], "enable");
    EXPECT_EQ(out["signatures"]["pades"]["preferences"][0]["future.member"], 3);
    EXPECT_EQ(out["signatureProviders"], withUnknown["signatureProviders"]);
    EXPECT_EQ(out["guide"], withUnknown["guide"]);
}

TEST_F(GlobalSettingsTest, VersionAndRevisionAreTheClients) {
    // The revision is also read from a member spelled "revisiong". On writing it goes out as
    // "revision", and the other spelling does not come back as an unknown member.
    read(Json{{"version", "old"}, {"revisiong", "r-7"}});
    EXPECT_EQ(doc().revision, QStringLiteral("r-7"));
    const Json out = write();
    EXPECT_EQ(out["version"], "9");
    EXPECT_EQ(out["revision"], "1.0.0.7");
    EXPECT_FALSE(out.contains("revisiong"));
}

TEST_F(GlobalSettingsTest, MissingSectionsTakeTheirDefaults) {
    // A recovery that is null and a support that is absent both take the fallback address given to
    // read().
    read(Json{{"lang", "en"}, {"recovery", nullptr}});
    EXPECT_EQ(doc().recovery, QStringLiteral("https://env/recovery"));
    EXPECT_EQ(doc().support, QStringLiteral("https://env/support"));
    ASSERT_TRUE(doc().dash);
    // The section exists with an empty menu, so the two selected keys below are fallbacks and not
    // entries of a list.
    EXPECT_TRUE(doc().dash->dashmenu.isEmpty());
    EXPECT_EQ(doc().dashKeySelected(), QStringLiteral("hidden"));
    EXPECT_EQ(doc().omniKeySelected(), QStringLiteral("onlyright"));
    ASSERT_TRUE(doc().permissions);
    for (const QString& key : Permissions::switchKeys()) {
        // Two switches start disabled. Every other key of switchKeys() starts enabled.
        const bool off = key == QStringLiteral("tsp.detache") || key == QStringLiteral("sign.advanced.tsp");
        EXPECT_EQ(doc().permissions->value(key), off ? QStringLiteral("disable") : QStringLiteral("enable"))
            << key.toStdString();
    }
    const Json out = write();
    EXPECT_EQ(out["recovery"], "https://env/recovery");
    EXPECT_TRUE(out["permissions"]["pades.preferences"].is_null());
    // Without signature settings there is nothing to search, and the lookup throws instead of
    // giving an empty image.
    EXPECT_THROW(doc().padesImageByKey(QStringLiteral("x")), SettingsJsonError);
}

TEST_F(GlobalSettingsTest, MalformedDocumentsAreRefused) {
    const Json base = asset();
    // Changes one place in a copy of the valid document, so a refusal can only come from that
    // place.
    auto with = [&](const Json::json_pointer& at, const Json& value) {
        Json copy = base;
        copy[at] = value;
        return copy;
    };
    Json noXades = base;
    // A permissions section may be missing as a whole and then takes defaults, but one that is
    // present must hold this member and the switch removed below.
    noXades["permissions"].erase("tsp.xades");
    Json noSwitch = base;
    noSwitch["permissions"].erase("omni.left");
    // Types are not converted: 14.0 is refused as a font size although 14 is accepted, and a
    // boolean does not stand in for the text of a switch. The last case has a dash section without
    // its omnimenu.
    const Json cases[] = {
        noXades,
        noSwitch,
        with("/signatures/pades/preferences/0/font.size"_json_pointer, 14.0),
        with("/signatures/pades/preferences/0/color.text"_json_pointer, 42),
        with("/permissions/dash.custom"_json_pointer, true),
        with("/dash"_json_pointer, "menus"),
        with("/guide"_json_pointer, 1),
        with("/dash/dashmenu/0/active"_json_pointer, "yes"),
        Json{{"dash", {{"dashmenu", Json::array()}}}},
    };
    for (const Json& c : cases) {
        // Starts each case from an empty document, so nothing from a refused read is carried over.
        GlobalSettings::resetInstance();
        EXPECT_THROW(read(c), SettingsJsonError) << c.dump().substr(0, 200);
    }
    GlobalSettings::resetInstance();
    // The counterpart to the 14.0 case: the same place with a whole number shows that the number's
    // type caused the refusal.
    EXPECT_NO_THROW(read(with("/signatures/pades/preferences/0/font.size"_json_pointer, 14)));
}

TEST_F(GlobalSettingsTest, ServerTextThatIsNotADocumentGivesAnEmptyMap) {
    const QByteArray good = QByteArray::fromStdString(Json{{"lang", "en"}}.dump()).toBase64();
    EXPECT_EQ(GlobalSettings::parserJsonFromServer(QString::fromLatin1(good)), (Json{{"lang", "en"}}));
    // In turn: no text, text that is not Base64, a list instead of an object, JSON cut short, and
    // a byte that is not valid UTF-8. None of them throws; the caller gets an empty object, which
    // reads as a document with defaults.
    for (const QString& bad : {QString(), QStringLiteral("%%%"), QString::fromLatin1(QByteArray("[1,2]").toBase64()),
                               QString::fromLatin1(QByteArray("{\"a\":").toBase64()),
                               QString::fromLatin1(QByteArray("{\"a\":\"\xff\"}").toBase64())}) {
        EXPECT_EQ(GlobalSettings::parserJsonFromServer(bad), Json::object()) << bad.toStdString();
    }
}

TEST_F(GlobalSettingsTest, MenuSwitchesAndProviders) {
    // The omnimenu names "left" twice, with the active "right" between them, so the switch below
    // has two entries to turn on.
    read(Json{{"dash",
               {{"dashmenu", {{{"key", "essential"}, {"active", true}}, nullptr}},
                {"omnimenu", {{{"key", "left"}}, {{"key", "right"}, {"active", true}}, {{"key", "left"}}}}}},
              {"signatureProviders", {{{"code", "A"}}}}});
    EXPECT_EQ(doc().dashKeySelected(), QStringLiteral("essential"));
    // A null entry is a switch whose every flag is on; a missing flag in a present entry is off.
    EXPECT_TRUE(doc().dash->dashmenu[1].visible);
    EXPECT_FALSE(doc().dash->dashmenu[0].visible);
    EXPECT_EQ(doc().omniKeySelected(), QStringLiteral("right"));
    // Selecting walks the whole list: every entry with this key becomes active, here the first and
    // the third, and the others are turned off.
    doc().setOmniKeySelected(QStringLiteral("left"));
    EXPECT_TRUE(doc().dash->omnimenu[0].active);
    EXPECT_FALSE(doc().dash->omnimenu[1].active);
    EXPECT_TRUE(doc().dash->omnimenu[2].active);
    // Flags that the source left out are written as false, in a fixed order after the key.
    EXPECT_EQ(write()["dash"]["omnimenu"][0].dump(), R"({"key":"left","enable":false,"active":true,"visible":false})");

    ASSERT_EQ(doc().signatureProviders.size(), 1);
    // Read again without a reset. Unlike sections that go back to defaults, a missing
    // signatureProviders leaves the current list in place.
    read(Json::object());
    EXPECT_EQ(doc().signatureProviders.size(), 1);
    EXPECT_EQ(doc().signatureProviders[0].code, QStringLiteral("A"));
}

}  // namespace
