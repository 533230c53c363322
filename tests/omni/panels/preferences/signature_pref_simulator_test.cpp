// The preferences panel against the simulator through the real workspace machine and service
// client: a pass of edits through the panel's own controls ends in a save that the service
// stores, and a refused save changes nothing the service or the signer keeps.

#include "pref_panel_fixture.h"

#include "simulator_signer.h"

#include "pref/view/tabs_component.h"
#include "qlc/qlc_client2.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_container.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QLineEdit>
#include <QSlider>

namespace {

using Json = nlohmann::ordered_json;

// Runs the fixture's panel with the service client pointed at a simulator. SetUp() calls the
// overridden signIn() and workspaceServices() in turn, so the page, the machine and the click
// helpers stay those of the base. What the service keeps is read back with storedOnService(), what
// the signer keeps with stored(), and the edits under way with copy().
class PrefPanelSimulatorTest : public WithSuiteSimulator<PrefPanelTest> {
protected:
    void SetUp() override {
        // Must come before the base SetUp(), which already calls the service through signIn();
        // settle() tests the pointer and then just waits.
        time.reset();  // the service client times its calls in real time here
        PrefPanelTest::SetUp();
    }
    void signIn() override {
        // The simulator is emptied and the signer and services are pointed at it before profile()
        // makes the first call. A failed ASSERT here leaves only signIn(); the rest of SetUp()
        // still runs.
        sim().reset();
        useSimulatorSigner(sim());
        useSimulatorServices(sim());
        const QLCGetSignerResponse answer = profile();
        ASSERT_TRUE(answer.success);
        // A signer without stored settings gets the default document, so there is a "default"
        // preference to open either way.
        GlobalSettings::instance().fromJson(answer.settingsB64.isEmpty()
                                                ? runTask(GlobalSettings::parserJsonFromAssets())
                                                : GlobalSettings::parserJsonFromServer(answer.settingsB64));
        BindModels::bindGetSigner(Signer::instance(), answer);
        runTask(BindModels::bindSignerSettings());
    }
    // The member `services` stays null in this class, so a test here must not read services->sent
    // or set services->accepted.
    std::shared_ptr<OmniServices> workspaceServices() override { return nullptr; }  // the real ones

    static QLCGetSignerResponse profile() {
        return runTask(QlcClient2::instance().getSigner(QlcConfig2::instance().qlcClient, Signer::instance().auth,
                                                        "true", "true"));
    }
    // The "default" preference as the service keeps it.
    static Json storedOnService() {
        // Asks the service afresh on each call, so the answer does not depend on what the signer
        // holds in memory.
        const QLCGetSignerResponse answer = profile();
        // A null value stands for "nothing stored", here and when the key is not found; the caller
        // tells it apart with is_object().
        if (answer.settingsB64.isEmpty())
            return Json();
        const Json document = GlobalSettings::parserJsonFromServer(answer.settingsB64);
        for (const Json& p : document["signatures"]["pades"]["preferences"])
            if (p["key"] == "default")
                return p;
        return Json();
    }
    // Searches all that was recorded since the last clear, so a state from before the action
    // counts too. Clear `states` first when only the next action is meant.
    bool reaches(const std::string& state) {
        return spinUntil([&] { return std::find(states.begin(), states.end(), state) != states.end(); }, 20000);
    }

    void type(const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // The typed keys replace the old text instead of being added to it; Return then ends the
        // edit.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        settle();
    }
    // Opens the menu and taps its entry with that text.
    void choose(const char* menu, const QString& entry) {
        auto* button = child<CustomPopupMenu>(menu);
        ASSERT_NE(button, nullptr);
        click(button);
        // Checked straight after the click, without settle(): the menu has to open within the
        // click itself.
        ASSERT_TRUE(button->isOpen());
        for (auto* item : button->menu()->findChildren<MyContainer*>(QStringLiteral("pref.menu.item"))) {
            // Entries share one object name, so the shown text is what tells them apart; callers
            // pass the displayed name.
            if (item->findChild<MyText*>()->text() == entry) {
                click(item);
                settle();
                return;
            }
        }
        // Does not stop the test, so the expectations after it still run and may fail as a
        // consequence.
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }
    void pickColor(const char* swatch, int primary) {
        click(child(swatch));
        ColorPickerDialog* dialog = ColorPickerDialog::current(page.get());
        ASSERT_NE(dialog, nullptr);
        // The pick is written at once; close(true) is the OK of the dialog, close(false) would
        // take the colour back.
        dialog->pickPrimary(primary);
        dialog->close(true);
        settle();
    }
    // The signer's own preference, not the working copy of the editor; the two differ while an
    // edit is pending.
    const SignatureSettings& stored() const { return *Signer::instance().getSignatureSettingsByPrefKey("default"); }
};

TEST_F(PrefPanelSimulatorTest, APassThroughThePanelIsStoredOnTheServiceAndARefusalChangesNothing) {
    openPanel("default", true);
    ASSERT_TRUE(child("pref.form")->isVisible());

    // Edits of every kind, then restore.
    type("pref.imgText", QStringLiteral("Maria Bianchi"));
    // The tap goes to the veil over the tile's picture, found by name inside the tile.
    click(child("pref.tile.TOP")->findChild<QWidget*>(QStringLiteral("tileVeil")));
    settle();
    choose("pref.font", QStringLiteral("Caveat"));
    pickColor("pref.imgColor", 5);
    // A slider position is not a size: position 10 gives size 11, as expected below, and position
    // 4 later gives 5.
    child<QSlider>("pref.size")->setValue(10);
    settle();
    choose("pref.pattern", PatternDiFirmaExt::name(PatternDiFirma::patter01));
    EXPECT_EQ(copy().preference->signerName, QStringLiteral("Maria Bianchi"));
    EXPECT_EQ(copy().preference->fontFamily, QStringLiteral("Caveat"));
    EXPECT_EQ(copy().preference->fontSize, 11);
    EXPECT_TRUE(Signer::instance().selection.changed);
    click(child("pref.restore"));
    ASSERT_TRUE(reaches("PreferenceSelectingState"));
    settle();
    // Restore discards all of the edits at once: the name, the TOP layout and the changed flag are
    // checked for it.
    EXPECT_EQ(child<QLineEdit>("pref.imgText")->text(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(copy().preference->layout, SignatureLayout::LEFT);
    EXPECT_FALSE(Signer::instance().selection.changed);

    // Changed again, and saved.
    type("pref.imgText", QStringLiteral("M. Rossi"));
    choose("pref.font", QStringLiteral("Dancing"));
    pickColor("pref.txtColor", 1);
    child<QSlider>("pref.size")->setValue(4);
    settle();
    type("pref.txtText", QStringLiteral("Firmato da %n %s"));
    click(child("pref.tsp"));
    settle();
    // The earlier edits left their states behind; from here only those of the save can satisfy
    // reaches().
    states.clear();
    click(child("pref.save"));
    ASSERT_TRUE(reaches("PreferenceSavingState"));
    settle();
    EXPECT_TRUE(child("pref.list")->isVisible());
    const Json saved = storedOnService();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["signer.name"], "M. Rossi");
    EXPECT_EQ(saved["font.family"], "Dancing");
    EXPECT_EQ(saved["font.size"], 5);
    EXPECT_EQ(saved["text"], "Firmato da %n %s");
    EXPECT_EQ(saved["tsp"], true);
    // Colours are stored as decimal text. A primary picked without a shade takes shade 5, hence
    // shade(1, 5) for pickColor(..., 1).
    EXPECT_EQ(saved["color.text"], std::to_string(ColorPickerDialog::shade(1, 5)));
    EXPECT_EQ(stored().preference->signerName, QStringLiteral("M. Rossi"));

    // A refusal: the service and the signer keep the saved preference, and the panel says so.
    for (const char* path : {"/svc/QUILLORA/v1/sign/signature/setSigner", "/svc/QUILLORA/ql/v2/admin/signer/set"})
        sim().injectFault(
            {{"path", path}, {"body", R"({"success":false,"errorCode":"017","errorMessage":"rifiutato"})"}});
    // The save closed the editor on the list but "default" is still chosen, so the edit link opens
    // it again.
    click(child("pref.edit"));
    settle();
    type("pref.imgText", QStringLiteral("Altro Nome"));
    states.clear();
    click(child("pref.save"));
    ASSERT_TRUE(reaches("PreferenceFailedState"));
    settle();
    ASSERT_NE(SnackBar::current(page.get()), nullptr);
    // The notice is the client's translated text, not the "rifiutato" of the refused answer.
    EXPECT_EQ(SnackBar::current(page.get())->text(),
              LocaleService::instance().translate("v3.error.client.status.code"));
    EXPECT_TRUE(child("pref.form")->isVisible());
    EXPECT_EQ(stored().preference->signerName, QStringLiteral("M. Rossi"));
    sim().clearFaults();
    // Compares the whole preference, not just the name, with what the accepted save left.
    EXPECT_EQ(storedOnService(), saved);
}

}  // namespace
