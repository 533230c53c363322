/*
 * Checks the binding between the settings document held by GlobalSettings and the Signer
 * singleton, in both directions. bind() loads a document and runs bindSignerSettings(), turning a
 * QLCException into its code; bindSetSigner() and bindSignerLayout() then carry changes made on
 * the signer back into the document. Both objects are shared singletons, so a test that loads
 * several documents resets them in between. A log listener runs for the whole of each test and
 * supplies the records in which the profile test looks for its session line.
 */
#include "qlc/bind_models.h"
#include "core/client_environment.h"
#include "core/coded_exception.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "qlc/qlc_responses.h"

#include "clean_state.h"
#include "run_loop.h"
#include "test_output.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using Json = nlohmann::ordered_json;

namespace {

Json fixture(const char* name) {
    QFile f(fixturePath(QStringLiteral("core/") + QString::fromLatin1(name)));
    // This check does not stop the helper. With an unopened file the read gives no bytes and the
    // parser throws on them, so the name printed here tells which fixture was at fault.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return Json::parse(f.readAll().toStdString());
}

class BindModelsTest : public CleanStateTest {
protected:
    BindModelsTest() {
        // The callback holds this and writes to records, so the destructor has to remove it before
        // the members go away.
        listener = Logging::listen([this](const LogRecord& r) { records.push_back(r); });
    }
    ~BindModelsTest() override { Logging::unlisten(listener); }

    // Reads the document and binds it; the code of the failure, or none.
    static std::optional<QString> bind(const Json& document) {
        // Loading stays outside the try block: an exception thrown here fails the test and is not
        // mistaken for a binding code.
        GlobalSettings::instance().fromJson(document);
        try {
            runTask(BindModels::bindSignerSettings());
        } catch (const QLCException& e) {
            return e.code;
        }
        return std::nullopt;
    }

    static Json preferences() { return fixture("settings_preferences.json"); }
    static Signer& signer() { return Signer::instance(); }
    // Dereferences both levels without a check, so a document with signatures must have been
    // loaded. The reference leads to the stored settings, and changes through it are seen by the
    // next save.
    static SettingPades& pades() { return *GlobalSettings::instance().signatures->pades; }

    std::vector<LogRecord> records;
    Logging::ListenerId listener = 0;
};

TEST_F(BindModelsTest, ProfileFillsTheSigner) {
    QLCGetSignerResponse profile;
    profile.fromJson(fixture("signer_profile.json"));
    ASSERT_TRUE(profile.success);
    BindModels::bindGetSigner(signer(), profile);

    const Signer& s = signer();
    EXPECT_EQ(s.auth.userId, QStringLiteral("mrossi"));
    EXPECT_EQ(s.auth.entraIdId, QStringLiteral("0f2c-entra"));
    EXPECT_EQ(s.auth.bearerToken, QStringLiteral("eyJhbGciOiJub25lIn0.e30."));
    EXPECT_EQ(s.customerCode, QStringLiteral("ACME01"));
    EXPECT_EQ(s.fullName(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(s.email, QStringLiteral("mario.rossi@example.com"));
    ASSERT_EQ(s.certificate.certificates.size(), 1);
    ASSERT_TRUE(s.certificate.certificates[0].x509);
    // The parsed certificate has to give back as many bytes as the DER data it came from.
    EXPECT_EQ(s.certificate.certificates[0].x509->der().size(),
              static_cast<std::size_t>(s.certificate.certificates[0].der.size()));
    EXPECT_EQ(s.token.device, QStringLiteral("OTPSMS"));
    EXPECT_EQ(s.token.maskOTPDestination(), QStringLiteral("+39*********4567"));
    EXPECT_EQ(s.perm.tsaMax, QStringLiteral("10"));
    EXPECT_EQ(s.accessToken.expiresIn, QStringLiteral("300"));

    bool logged = false;
    // The match is exact, including the space at the end of the logger name. The line carries the
    // user id and the two lifetimes.
    for (const auto& r : records)
        logged = logged || (r.loggerName == QStringLiteral("GlobalSettings ") &&
                            r.message == QStringLiteral("LOGIN.SESSION mrossi|EXPIRES_IN:300|REFRESH_EXPIRES_IN:1800"));
    EXPECT_TRUE(logged);
}

TEST_F(BindModelsTest, DocumentFillsSettingsAndPreferences) {
    // The names have to be set before binding, because the "bare" preference below takes "Mario
    // Rossi" as its signer name.
    signer().givenName = QStringLiteral("Mario");
    signer().surName = QStringLiteral("Rossi");
    // An empty optional means that binding raised no QLCException.
    ASSERT_FALSE(bind(preferences()));

    const SignerSettings& settings = signer().settings();
    EXPECT_EQ(settings.dashKey, QStringLiteral("essential"));
    EXPECT_EQ(settings.omniKey, QStringLiteral("left"));
    EXPECT_EQ(settings.supportUrl, QStringLiteral("https://help.example.com/Tickets/tickets.html"));
    EXPECT_EQ(settings.recoveryUrl, QStringLiteral("https://accounts.example.com/recovery"));
    ASSERT_EQ(signer().signatureSettings.size(), 2);
    EXPECT_EQ(signer().lastPrefKey, QStringLiteral("bare"));

    // Defaults of a preference that says almost nothing.
    const SignatureSettings& bare = *signer().signatureSettings[0];
    EXPECT_FALSE(bare.editable);
    EXPECT_TRUE(bare.reason);
    EXPECT_FALSE(bare.tsp || bare.ltv);
    EXPECT_EQ(bare.group, SettingsGroup::all);
    EXPECT_EQ(bare.preference->layout, SignatureLayout::LEFT);
    EXPECT_DOUBLE_EQ(initialRatio(SignatureLayout::LEFT), 0.25);
    EXPECT_EQ(bare.preference->signerName, QStringLiteral("Mario Rossi"));
    // The placeholders %n, %s and %d are kept as they are; binding does not fill them in.
    EXPECT_EQ(bare.preference->text, QStringLiteral("Firmato da %n %s il %d"));
    EXPECT_EQ(bare.preference->date, QStringLiteral("dd-MM-yyyy"));
    EXPECT_EQ(bare.preference->fontFamily, QStringLiteral("Nanum"));
    EXPECT_EQ(bare.preference->fontSize, 12);
    EXPECT_EQ(bare.preference->textColor, 0xFF1F1F1Fu);

    const SignatureSettings& full = *signer().signatureSettings[1];
    EXPECT_EQ(full.group, SettingsGroup::personal);
    EXPECT_TRUE(full.editable && full.tsp && full.ltv);
    EXPECT_FALSE(full.reason);
    EXPECT_EQ(full.preference->layout, SignatureLayout::TOP);
    EXPECT_EQ(full.preference->signerName, QStringLiteral("M. Rossi"));
    EXPECT_EQ(full.preference->fontSize, 14);
    EXPECT_EQ(full.preference->textColor, 0xFF000080u);
    // Colours are 32-bit ARGB numbers: 4278190335 is 0xFF0000FF, opaque blue.
    EXPECT_EQ(full.preference->graphicColor, 4278190335u);
    EXPECT_EQ(full.preference->imgKey, QStringLiteral("pic-1"));
    EXPECT_FALSE(full.preference->image.isEmpty());
}

TEST_F(BindModelsTest, FailureCodes) {
    // Each case edits its own freshly read copy, so a field erased in one is still there in the
    // next.
    auto edit = [](const std::function<void(Json&)>& change) {
        Json document = preferences();
        change(document);
        return document;
    };
    struct Case {
        const char* name;
        Json document;
        const char* code;
        // The number of preferences already on the signer when binding fails. They are bound in
        // order and not rolled back: an error in the second leaves 1, an error in the first leaves
        // 0.
        int bound;
    };
    const Case cases[] = {
        {"second preference without key",
         edit([](Json& d) { d["signatures"]["pades"]["preferences"][1].erase("key"); }), "C.PAD.PREF", 1},
        {"no reason text", edit([](Json& d) { d["signatures"]["pades"]["preferences"][0].erase("reason.text"); }),
         "C.BIND.SETT", 0},
        {"colour not an integer",
         edit([](Json& d) { d["signatures"]["pades"]["preferences"][1]["color.text"] = "blue"; }), "C.BIND.SETT", 1},
        {"no signatures", edit([](Json& d) { d.erase("signatures"); }), "C.BIND.SETT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed binding leaves its partial list behind, which would otherwise add to the count
        // of the next case.
        resetSingletons();
        EXPECT_EQ(bind(c.document), QString::fromLatin1(c.code));
        EXPECT_EQ(signer().signatureSettings.size(), c.bound);
    }
    // The first case runs once more without bind(), which returns only the code and drops the
    // message checked here.
    resetSingletons();
    try {
        GlobalSettings::instance().fromJson(cases[0].document);
        runTask(BindModels::bindSignerSettings());
        FAIL();
    } catch (const QLCException& e) {
        EXPECT_EQ(e.message, QStringLiteral("Pades Key Preference in null"));
    }
}

TEST_F(BindModelsTest, SavingANewPictureReplacesTheOldOne) {
    ASSERT_FALSE(bind(preferences()));
    signer().setSelectedPreview(QStringLiteral("full"));
    // The edits go to the selection and reach the stored document only when bindSetSigner() runs.
    SignatureSettings& copy = signer().selection.settings;
    copy.preference->image = QByteArray("new picture bytes");
    copy.preference->imgKey = QStringLiteral("pic-2");
    copy.preference->layout = SignatureLayout::BOTTOM;
    copy.tsp = false;
    BindModels::bindSetSigner();

    const auto& prefs = pades().preferences;
    EXPECT_EQ(prefs[1].imgKey, QStringLiteral("pic-2"));
    EXPECT_EQ(prefs[1].layout, QStringLiteral("BOTTOM"));
    EXPECT_EQ(prefs[1].tsp, false);
    // Colours are written as decimal text: 0xFF000080 becomes 4278190208.
    EXPECT_EQ(prefs[1].colorText, QStringLiteral("4278190208"));
    EXPECT_EQ(prefs[1].fontSize, 14);
    // Fields that were not edited, such as the locks and the description key, have to survive the
    // save.
    EXPECT_EQ(prefs[1].locks, QStringLiteral("layout"));
    EXPECT_EQ(prefs[1].descLocKey, QStringLiteral("pref.full"));
    // The new picture takes the place of the old one. A second entry here would mean that a
    // picture no longer in use was kept.
    ASSERT_EQ(pades().images.size(), 1u);
    EXPECT_EQ(pades().images[0].key, QStringLiteral("pic-2"));
    EXPECT_EQ(pades().images[0].base64, QString::fromLatin1(QByteArray("new picture bytes").toBase64()));

    // The non-selected preference is written from its stored record, with an empty picture key.
    EXPECT_EQ(prefs[0].imgKey, QString());
    EXPECT_EQ(prefs[0].layout, QStringLiteral("LEFT"));
    // A value that was absent stays absent: the default of false seen when binding is not written
    // out.
    EXPECT_EQ(prefs[0].editable, std::nullopt);

    // What goes out reads back.
    const Json out = GlobalSettings::instance().toJson();
    // Dropping the old instance first makes sure that the second reading starts from the written
    // JSON alone.
    GlobalSettings::resetInstance();
    EXPECT_NO_THROW(GlobalSettings::instance().fromJson(out));
}

TEST_F(BindModelsTest, PictureWithoutKeyFailsTheSaving) {
    ASSERT_FALSE(bind(preferences()));
    // The added picture has no key set, and the save has to throw on it.
    pades().images.push_back(SettingPadesImage{});
    EXPECT_THROW(BindModels::bindSetSigner(), QLCException);
}

TEST_F(BindModelsTest, LayoutAndLanguage) {
    ASSERT_FALSE(bind(preferences()));
    SignerSettings& settings = signer().settings();
    settings.omniKey = QStringLiteral("right");
    for (const auto& [language, code] :
         {std::pair{LanguageTypes::english, "en"}, std::pair{LanguageTypes::italiano, "it"}}) {
        // One signer is saved twice with different languages, so the second save also has to
        // overwrite the code left by the first.
        settings.selectedLanguage = language;
        BindModels::bindSignerLayout();
        EXPECT_EQ(GlobalSettings::instance().lang, QString::fromLatin1(code));
    }
    EXPECT_EQ(GlobalSettings::instance().omniKeySelected(), QStringLiteral("right"));
}

}  // namespace
