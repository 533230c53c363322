/*
 * Checks the settings that hold a signature preference by pointer, and the edit buffer that works
 * on a copy of them. The buffer expects a fixed order: set() takes in a clone, setActual() copies
 * its values as the ones shown, edits then go to buffer.settings, and the three apply calls
 * compare the two sides, take over what differs and report it. cancel() and reset() end an edit,
 * while the changed flag is raised by the caller. Settings start from stored(), and
 * changeSelected() is the way edits get back into a stored object.
 */
#include "core/models/signature_settings.h"
#include "core/models/signature_selected.h"

#include "run_loop.h"
#include "test_pictures.h"

#include <QImage>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// A complete set of settings without an upload. It is not dirty, so a clone that marks itself
// dirty can be noticed. The two image fields hold plain words instead of pictures, so a redraw
// shows at once because the result decodes.
SignatureSettings stored() {
    SignatureSettings s;
    s.key = QStringLiteral("p1");
    s.group = SettingsGroup::personal;
    s.desc = QStringLiteral("Mine");
    s.editable = true;
    s.reason = true;
    s.tsp = false;
    s.ltv = true;
    s.dirty = false;
    SignaturePreference& p = *s.preference;
    p.setLayout(QStringLiteral("TOP"));
    p.setSignerName(std::nullopt, QStringLiteral("Mario"), QStringLiteral("Rossi"));
    p.text = QStringLiteral("Firmato da %n %s il %d");
    p.date = QStringLiteral("dd-MM-yyyy");
    p.reasonText = QStringLiteral("Approvo");
    p.fontFamily = QStringLiteral("Caveat");
    p.fontSize = 12;
    p.imgKey = QStringLiteral("img-1");
    p.builtImage = "built";
    p.completeImage = "complete";
    return s;
}

}  // namespace

TEST(SignatureSettings, CloneIsIndependentAndDirty) {
    SignatureSettings s = stored();
    // stored() has no upload, so one is added to give the check on shared bytes something to
    // compare.
    s.preference->image = solidPicture(10, 5);
    const SignatureSettings c = s.clone();
    EXPECT_TRUE(c.dirty);
    EXPECT_EQ(c.key, s.key);
    EXPECT_EQ(c.group, s.group);
    EXPECT_EQ(c.desc, s.desc);
    EXPECT_EQ(c.editable, s.editable);
    EXPECT_EQ(c.reason, s.reason);
    EXPECT_EQ(c.ltv, s.ltv);
    // If both pointers were the same, each comparison below would pass without proving anything,
    // so the test stops here in that case.
    ASSERT_NE(c.preference, s.preference);
    const SignaturePreference& a = *s.preference;
    const SignaturePreference& b = *c.preference;
    EXPECT_EQ(b.layout, a.layout);
    EXPECT_EQ(b.ratio, a.ratio);
    EXPECT_EQ(b.signerName, a.signerName);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.surname, a.surname);
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.imgKey, a.imgKey);
    EXPECT_EQ(b.fontFamily, a.fontFamily);
    // The picture bytes are shared, not copied.
    EXPECT_EQ(b.image.constData(), a.image.constData());
    // constData() is needed for this check: calling data() on a non-const array would detach it
    // and make the addresses differ.
    EXPECT_EQ(b.completeImage.constData(), a.completeImage.constData());

    // Editing the clone leaves the source alone.
    c.preference->text = QStringLiteral("changed");
    EXPECT_EQ(a.text, QStringLiteral("Firmato da %n %s il %d"));
}

TEST(SignatureSettings, ChangeSelectedTakesOverTheEditsAndRedraws) {
    SignatureSettings target = stored();
    SignatureSettings edited = target.clone();
    // Key, editable flag and description say which entry this is, and must not travel with the
    // edits. The three switches changed after them must.
    edited.key = QStringLiteral("other");
    edited.editable = false;
    edited.desc = QStringLiteral("other desc");
    edited.reason = false;
    edited.tsp = true;
    edited.ltv = false;
    SignaturePreference& e = *edited.preference;
    e.layout = SignatureLayout::LEFT;
    e.text = QStringLiteral("Firmato da %n");
    e.fontSize = 10;
    e.textColor = 0xFF000000;
    e.name = QStringLiteral("Luigi");

    runTask(target.changeSelected(edited));
    EXPECT_EQ(target.key, QStringLiteral("p1"));
    EXPECT_TRUE(target.editable);
    EXPECT_EQ(target.desc, QStringLiteral("Mine"));
    EXPECT_FALSE(target.dirty);
    EXPECT_FALSE(target.reason);
    EXPECT_TRUE(target.tsp);
    EXPECT_FALSE(target.ltv);
    // The reference is taken once and still read after the later calls, so changeSelected() has to
    // update the existing preference and not put a new one in its place.
    const SignaturePreference& t = *target.preference;
    EXPECT_EQ(t.layout, SignatureLayout::LEFT);
    EXPECT_EQ(t.text, QStringLiteral("Firmato da %n"));
    EXPECT_EQ(t.fontSize, 10);
    EXPECT_EQ(t.textColor, 0xFF000000u);
    EXPECT_EQ(t.name, QStringLiteral("Mario")) << "name and surname stay";
    EXPECT_EQ(t.imgKey, QStringLiteral("img-1")) << "no picture: the key stays";
    // Redrawn in its own layout, with the ratio of the new picture.
    QImage complete;
    // The field held the word "complete" before, so a picture that decodes can only come from a
    // redraw.
    ASSERT_TRUE(complete.loadFromData(t.completeImage));
    EXPECT_DOUBLE_EQ(t.ratio, double(complete.height()) / complete.width());

    // With a picture, a new random key every time, even for the same picture.
    edited.preference->image = solidPicture(300, 100);
    // Starts with the old key, so three calls that each make a new one bring the set to 1 + 3 = 4.
    // A repeated key would leave it smaller.
    QSet<QString> keys{QStringLiteral("img-1")};
    for (int i = 0; i < 3; ++i) {
        runTask(target.changeSelected(edited));
        EXPECT_EQ(t.image, edited.preference->image);
        // A text that is not a UUID parses to a null one, which has no random version, so this
        // checks the form and the kind of the key together.
        EXPECT_EQ(QUuid::fromString(t.imgKey).version(), QUuid::Random) << t.imgKey.toStdString();
        keys.insert(t.imgKey);
    }
    EXPECT_EQ(keys.size(), 4);
}

TEST(SignatureSettings, GroupAndPicturePredicates) {
    // Only the exact lower-case words are known. Any other text, an empty one or none at all means
    // all groups.
    const struct {
        std::optional<QString> type;
        SettingsGroup group;
    } groups[] = {
        {QStringLiteral("personal"), SettingsGroup::personal},
        {QStringLiteral("group"), SettingsGroup::group},
        {QStringLiteral("Personal"), SettingsGroup::all},
        {QStringLiteral("all"), SettingsGroup::all},
        {QStringLiteral(""), SettingsGroup::all},
        {std::nullopt, SettingsGroup::all},
    };
    for (const auto& c : groups) {
        SignatureSettings s;
        // Starts from a value other than all, so the fallback has to be assigned and not merely
        // left in place.
        s.group = SettingsGroup::group;
        s.setGroup(c.type);
        EXPECT_EQ(s.group, c.group) << c.type.value_or("none").toStdString();
    }
    EXPECT_EQ(toString(SettingsGroup::personal), QStringLiteral("SettingsGroup.personal"));

    // imageEmpty follows the picture alone. The other two need editable settings and a layout
    // other than TEXT, and the picture then decides between them: without one the text can be
    // edited, with one it can be reset. They are therefore never both true, and in TEXT both are
    // false even with a picture.
    const struct {
        bool editable;
        SignatureLayout layout;
        bool picture;
        bool imageEmpty, textEditable, resettable;
    } predicates[] = {
        {true, SignatureLayout::LEFT, false, true, true, false},
        {true, SignatureLayout::LEFT, true, false, false, true},
        {false, SignatureLayout::LEFT, false, true, false, false},
        {false, SignatureLayout::FULL, true, false, false, false},
        {true, SignatureLayout::TEXT, false, true, false, false},
        {true, SignatureLayout::TEXT, true, false, false, false},
    };
    for (const auto& c : predicates) {
        SignatureSettings s;
        s.editable = c.editable;
        // The picture test only looks for bytes, so any content will do; nothing is decoded here.
        s.preference->layout = c.layout;
        if (c.picture)
            s.preference->image = "bytes";
        const std::string name = signatureLayoutName(c.layout).toStdString() + (c.editable ? " editable" : "") +
                                 (c.picture ? " picture" : "");
        EXPECT_EQ(s.isImageEmpty(), c.imageEmpty) << name;
        EXPECT_EQ(s.isImgTextEditable(), c.textEditable) << name;
        EXPECT_EQ(s.isImgTextResettable(), c.resettable) << name;
    }
}

TEST(SignatureSelected, EditsAreAppliedOnlyWhenTheyChangeSomething) {
    const struct {
        const char* name;
        std::function<void(SignatureSettings&)> edit;
        // Each edit belongs to one group. Template, font size and text colour change the text;
        // signer name, graphic colour and font family change the name picture; the switches and
        // the scale count as other. An edit reported by the wrong group would fail in two columns.
        bool txt, img, other;
    } cases[] = {
        {"no edit", [](SignatureSettings&) {}, false, false, false},
        {"template", [](SignatureSettings& s) { s.preference->text = QStringLiteral("x %n"); }, true, false, false},
        {"font size only", [](SignatureSettings& s) { s.preference->fontSize = 14; }, true, false, false},
        {"text colour", [](SignatureSettings& s) { s.preference->textColor = 1; }, true, false, false},
        {"signer name", [](SignatureSettings& s) { s.preference->signerName = QStringLiteral("M."); }, false, true,
         false},
        {"graphic colour", [](SignatureSettings& s) { s.preference->graphicColor = 2; }, false, true, false},
        {"font family", [](SignatureSettings& s) { s.preference->fontFamily = QStringLiteral("Nanum"); }, false, true,
         false},
        {"ltv", [](SignatureSettings& s) { s.ltv = !s.ltv; }, false, false, true},
        {"tsp", [](SignatureSettings& s) { s.tsp = !s.tsp; }, false, false, true},
        {"reason", [](SignatureSettings& s) { s.reason = !s.reason; }, false, false, true},
        {"scale", [](SignatureSettings& s) { s.preference->scale = !s.preference->scale; }, false, false, true},
    };
    for (const auto& c : cases) {
        SignatureSelected buffer;
        buffer.set(stored());
        // Must come before the edit, as it sets the values the edit is compared with. Called after
        // it, both sides would agree and no edit would be seen.
        buffer.setActual();
        c.edit(buffer.settings);
        // The three calls stand in separate statements, so each one runs whatever the others
        // return.
        EXPECT_EQ(buffer.applyTxtChanges(), c.txt) << c.name;
        EXPECT_EQ(buffer.applyImgChanges(), c.img) << c.name;
        EXPECT_EQ(buffer.applyOtherChanges(), c.other) << c.name;
        // Applied once, the same edit is no longer a change.
        EXPECT_FALSE(buffer.applyTxtChanges() || buffer.applyImgChanges() || buffer.applyOtherChanges()) << c.name;
        EXPECT_FALSE(buffer.changed) << "the workspace sets changed, not the buffer";
    }
}

TEST(SignatureSelected, EmptiedTextsAreRestored) {
    SignatureSelected buffer;
    buffer.set(stored());
    buffer.setActual();
    SignaturePreference& p = *buffer.settings.preference;

    p.text.clear();
    // An emptied text differs from the shown one, so it is reported as a change, although the
    // outcome is the old text put back from buffer.text.
    EXPECT_TRUE(buffer.applyTxtChanges());
    EXPECT_EQ(p.text, QStringLiteral("Firmato da %n %s il %d"));
    EXPECT_EQ(buffer.text, p.text);

    p.signerName.clear();
    // The signer name is restored in the same way, from the value setActual() copied.
    EXPECT_TRUE(buffer.applyImgChanges());
    EXPECT_EQ(p.signerName, QStringLiteral("Mario Rossi"));

    // A real edit is taken, and an emptied template then comes back as the edited one.
    p.text = QStringLiteral("Firmato %d");
    // This call also makes "Firmato %d" the shown value, which is why clearing the text next
    // brings back this template and not the first one.
    EXPECT_TRUE(buffer.applyTxtChanges());
    p.text.clear();
    EXPECT_TRUE(buffer.applyTxtChanges());
    EXPECT_EQ(p.text, QStringLiteral("Firmato %d"));
}

TEST(SignatureSelected, LifecycleOfTheCopy) {
    SignatureSelected buffer;
    // A fresh buffer has not been given any settings yet, and its shown values are placeholders
    // until setActual() runs.
    EXPECT_FALSE(buffer.isEditable());
    EXPECT_EQ(buffer.graphicColor, 0xFFFFFFFFu);
    EXPECT_EQ(buffer.textColor, 0xFFFFFFFFu);
    EXPECT_EQ(buffer.fontSize, 12);

    SignatureSettings source = stored();
    // Raised by hand before set() to see that loading settings does not clear it.
    buffer.changed = true;
    buffer.set(source);
    EXPECT_TRUE(buffer.isEditable());
    EXPECT_TRUE(buffer.changed) << "set keeps the flag";
    // The source is not dirty; the flag comes from the clone that set() makes.
    EXPECT_TRUE(buffer.settings.dirty);
    EXPECT_NE(buffer.settings.preference, source.preference);
    EXPECT_EQ(buffer.signerName, QString()) << "set keeps the shown values";

    buffer.setActual();
    EXPECT_EQ(buffer.signerName, QStringLiteral("Mario Rossi"));
    EXPECT_EQ(buffer.fontFamily, QStringLiteral("Caveat"));
    // stored() sets no colour, so the shown one moves from the buffer's white to the default of
    // the preference.
    EXPECT_EQ(buffer.graphicColor, SignaturePreference::kDefaultColor);
    EXPECT_TRUE(buffer.reason);
    EXPECT_TRUE(buffer.ltv);

    // Cancel keeps the edits in the copy and marks it for redrawing.
    buffer.settings.preference->text = QStringLiteral("edited");
    // Lowered by hand, since set() had already raised it and cancel() could not be seen to do so
    // otherwise.
    buffer.settings.dirty = false;
    buffer.cancel();
    EXPECT_FALSE(buffer.changed);
    EXPECT_TRUE(buffer.settings.dirty);
    EXPECT_EQ(buffer.settings.preference->text, QStringLiteral("edited"));
    EXPECT_EQ(source.preference->text, QStringLiteral("Firmato da %n %s il %d"));

    buffer.changed = true;
    // Unlike cancel(), this drops the copy itself: the key is empty and the buffer can no longer
    // be edited.
    buffer.reset();
    EXPECT_FALSE(buffer.changed);
    EXPECT_FALSE(buffer.isEditable());
    EXPECT_TRUE(buffer.settings.key.isEmpty());
}
