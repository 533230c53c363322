/*
 * Checks the editing of signature preferences: the machine works on a buffer in Signer's
 * selection, while the stored preference changes when the service accepts a save. SetUp loads the
 * settings, binds them to the signer and opens the preference "full", so each test starts with a
 * filled buffer and no recorded states or calls. Tests edit the buffer directly and then send a
 * changing event, which is how the machine learns of the edit.
 */
#include "omni_bloc_fixture.h"

#include "core/models/signer.h"
#include "qlc/bind_models.h"

#include "run_loop.h"

#include <QFile>

namespace {

class PreferenceHandlersTest : public OmniBlocTest {
protected:
    void SetUp() override {
        OmniBlocTest::SetUp();
        GlobalSettings::resetInstance();
        // The settings document's stored preferences, "full" among them.
        QFile file(QStringLiteral(QUILLORA_FIXTURES_DIR "/core/settings_preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The order matters: the signer is bound from the loaded settings, and "full" can be
        // selected once it is bound.
        GlobalSettings::instance().fromJson(nlohmann::ordered_json::parse(file.readAll().toStdString()));
        runTask(BindModels::bindSignerSettings());
        send(std::make_shared<const OnPreferencesSelectingEvent>(QStringLiteral("full")));
        send<DoPreferencesSelectedEvent>();
        take();
        // Opening the preference may call the services; without this the tests that compare the
        // whole call list would see those calls too.
        services->calls.clear();
    }
    void TearDown() override {
        GlobalSettings::resetInstance();
        OmniBlocTest::TearDown();
    }
    Signer& signer() { return Signer::instance(); }
    // Reads the stored preference and not the buffer, so an edit that was not saved does not show
    // here.
    QString storedName() {
        return signer().getSignatureSettingsByPrefKey(QStringLiteral("full"))->preference->signerName;
    }
    std::shared_ptr<TextController> field(const char* name) {
        return OmniBloc::basicValidator().getController(QLatin1String(name));
    }
};

TEST_F(PreferenceHandlersTest, OpeningSelectingAndEditing) {
    EXPECT_TRUE(signer().selection.editing);
    EXPECT_EQ(field("imgText")->text(), QStringLiteral("M. Rossi"));

    // An edit that changes nothing emits nothing and does not re-render.
    send<OnPreferencesChangingImageEvent>();
    send<OnPreferencesChangingTextEvent>();
    send<OnPreferencesChangingOthersEvent>();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(services->calls.isEmpty());

    // The buffer now differs from the stored name, so the same event that was silent above marks
    // the selection changed, emits a state and renders again.
    signer().selection.settings.preference->signerName = QStringLiteral("M. R.");
    send<OnPreferencesChangingImageEvent>();
    EXPECT_EQ(take(), Names{"PreferenceChangingState"});
    EXPECT_TRUE(signer().selection.changed);
    EXPECT_EQ(services->calls, QStringList{"initMapPreferences"});

    // Restoring fills the buffer from the stored preference again, so the name goes back to "M.
    // Rossi".
    send<OnPreferencesRestoreEvent>();
    EXPECT_EQ(take(), Names{"PreferenceSelectingState"});
    EXPECT_FALSE(signer().selection.changed);
    EXPECT_EQ(signer().selection.settings.preference->signerName, QStringLiteral("M. Rossi"));

    send<OnShowingSignaturePreferenceEvent>();
    EXPECT_EQ(take(), (Names{"SignaturePreferenceLoadingState", "SignaturePreferenceShowState"}));
    EXPECT_FALSE(signer().selection.isEditable());  // opening starts from an empty buffer
    send<OnPreferencesClosingEvent>();
    send<OnHideSignaturePreferenceEvent>();
    EXPECT_EQ(take(), (Names{"PreferenceHiddenState", "SignaturePreferenceHiddenState"}));
}

TEST_F(PreferenceHandlersTest, ImageUploadAndReset) {
    services->imagesTaken = 0;  // cancelled or refused
    send<OnPreferencesUploadImageEvent>();
    EXPECT_TRUE(take().empty());
    services->imagesTaken = 1;
    send<OnPreferencesUploadImageEvent>();
    // Upload and reset each count as a change, hence two states. The empty image below shows that
    // the reset undid the upload.
    send<OnPreferencesResetImageEvent>();
    EXPECT_EQ(take(), (Names{"PreferenceChangingState", "PreferenceChangingState"}));
    EXPECT_TRUE(signer().selection.settings.preference->image.isEmpty());
}

TEST_F(PreferenceHandlersTest, SavingChangesTheStoredPreferenceOnlyWhenAccepted) {
    struct Case {
        const char* name;
        bool accepted;
        bool throws;
        Names states;
        QString stored;
    };
    const QString before = GlobalSettings::instance().toBase64();
    // The accepted case has to be last, because it changes the stored name that the other two
    // expect to find untouched.
    for (const Case& c : {Case{"refused", false, false, {"PreferenceFailedState"}, "M. Rossi"},
                          Case{"exception", false, true, {"PreferenceFailedState"}, "M. Rossi"},
                          Case{"accepted", true, false, {"PreferenceSavingState"}, "M. R."}}) {
        SCOPED_TRACE(c.name);
        signer().selection.settings.preference->signerName = QStringLiteral("M. R.");
        send<OnPreferencesChangingImageEvent>();
        take();
        services->signerAccepted = c.accepted;
        // A refusal is an answer of false from the service, an exception is a throw from the same
        // call. Both end in PreferenceFailedState.
        services->failing = c.throws ? QStringList{"setSigner"} : QStringList{};
        // A new capture for each case, so an error line from the case before cannot be found.
        LogCapture log;
        send<OnPreferencesSavingEvent>(100);
        EXPECT_EQ(take(), c.states);
        EXPECT_EQ(storedName(), c.stored);
        EXPECT_FALSE(services->sentSettings.isEmpty());
        if (!c.accepted) {
            EXPECT_EQ(GlobalSettings::instance().toBase64(), before);  // the document too
        }
        // Only the exception leaves an error line; a plain refusal is not logged as one.
        EXPECT_EQ(log.find(QStringLiteral("ERROR: fake setSigner")) != nullptr, c.throws);
    }
}

}  // namespace
