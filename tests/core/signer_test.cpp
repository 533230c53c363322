/*
 * Checks how the Signer singleton picks signature settings and hands them on to new fields,
 * previews and sessions. Tests fill signatureSettings through preference(), choose keys, and
 * compare what the lookups and field builders return. Preference objects are held by pointer, and
 * several checks compare the pointers themselves to prove that an object is shared and not merely
 * equal. The fixture starts each test with a new instance, because keys, previews and session
 * state would otherwise carry over.
 */
#include "core/models/signer.h"

#include "clean_state.h"
#include "run_loop.h"

#include <gtest/gtest.h>

namespace {

// Builds one settings entry. The single flag drives reason, tsp and ltv together, and the reason
// text contains the key, so a test can tell which entry a value was taken from.
std::shared_ptr<SignatureSettings> preference(const QString& key, bool flags = false) {
    auto s = std::make_shared<SignatureSettings>();
    s->key = key;
    s->reason = s->tsp = s->ltv = flags;
    s->preference->setLayout(QStringLiteral("LEFT"));
    s->preference->reasonText = QStringLiteral("reason of ") + key;
    s->preference->signerName = QStringLiteral("Mario Rossi");
    s->preference->scale = true;
    return s;
}

class SignerTest : public CleanStateTest {
protected:
    // Resets before fetching, so the reference points to the new instance. It runs from a member
    // initialiser, once for every test, after the base fixture has been constructed.
    static Signer& fresh() {
        Signer::resetInstance();
        return Signer::instance();
    }
    Signer& signer = fresh();
};

TEST_F(SignerTest, LookupsFallBackToTheLastUsedThenTheFirst) {
    signer.signatureSettings = {preference(QStringLiteral("a")), preference(QStringLiteral("b"))};
    struct Case {
        std::optional<QString> last;
        QString asked;
        QString found;
    };
    // The asked key wins if it exists, then the last used key, then the first entry. Asking for
    // "x" with last "b" gives "b"; with last "z", which is not in the list either, it gives "a".
    const Case cases[] = {{QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("b")},
                          {QStringLiteral("z"), QStringLiteral("x"), QStringLiteral("a")},
                          {std::nullopt, QStringLiteral("x"), QStringLiteral("a")},
                          {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")}};
    for (const Case& c : cases) {
        signer.lastPrefKey = c.last;
        EXPECT_EQ(signer.getSignatureSettingsByPrefKey(c.asked)->key, c.found) << c.asked.toStdString();
    }
    signer.lastPrefKey = QStringLiteral("b");
    // With two entries, -1 and 2 lie outside the list and lead to the last used entry, while 0 is
    // a valid index and ignores it.
    EXPECT_EQ(signer.getSignatureSettingsByIndex(-1)->key, QStringLiteral("b"));
    EXPECT_EQ(signer.getSignatureSettingsByIndex(2)->key, QStringLiteral("b"));
    EXPECT_EQ(signer.getSignatureSettingsByIndex(0)->key, QStringLiteral("a"));
}

TEST_F(SignerTest, EmptyListsGiveNothing) {
    EXPECT_TRUE(signer.isSignatureSettingsEmpty());
    EXPECT_EQ(signer.getSignatureSettingsByPrefKey(QStringLiteral("a")), nullptr);
    EXPECT_EQ(signer.getSignatureSettingsByIndex(0), nullptr);
    EXPECT_EQ(signer.getSelectedSettings(), nullptr);
    // The next three calls have no result to compare; they must simply get through without any
    // settings to work on.
    signer.setSelectedPreview(QStringLiteral("a"));
    signer.setRestorePreview();
    runTask(signer.changeSelected());
    const FieldSettings field = signer.fieldChange(QStringLiteral("a"));
    EXPECT_EQ(field.preference, nullptr);
    // The asked key is recorded even though no entry was found for it.
    EXPECT_EQ(signer.lastPrefKey, QStringLiteral("a"));
    EXPECT_EQ(signer.fieldInstance(MySignType::pades).preference, signer.selection.settings.preference);
}

TEST_F(SignerTest, NewFieldsTakeTheEditedPreference) {
    signer.signatureSettings = {preference(QStringLiteral("a"), true)};
    signer.selectedPrefKey = QStringLiteral("a");

    const FieldSettings pades = signer.fieldInstance(MySignType::pades);
    EXPECT_EQ(pades.prefKey, QStringLiteral("a"));
    EXPECT_TRUE(pades.reason && pades.tsp && pades.ltv);
    EXPECT_EQ(pades.cadesType, CadesTypeList::none);
    EXPECT_TRUE(pades.scale);
    EXPECT_EQ(pades.reasonText, QStringLiteral("reason of a"));
    // A pointer comparison: the field shares the selection's preference, so a later change to that
    // object is seen through both.
    EXPECT_EQ(pades.preference, signer.selection.settings.preference);

    // The entry has its flags on, yet a p7m field starts with all three off; they are carried over
    // for pades only.
    const FieldSettings p7m = signer.fieldInstance(MySignType::p7m);
    EXPECT_EQ(p7m.cadesType, CadesTypeList::matrioska);
    EXPECT_FALSE(p7m.reason || p7m.tsp || p7m.ltv);
    EXPECT_EQ(p7m.timestampMode, TimestampMode::attached);
}

TEST_F(SignerTest, FieldChangeRecordsTheKeyAskedFor) {
    signer.signatureSettings = {preference(QStringLiteral("a"), true), preference(QStringLiteral("b"))};
    // "x" is unknown and there is no last key, so entry "a" supplies the values, while lastPrefKey
    // still becomes "x".
    const FieldSettings field = signer.fieldChange(QStringLiteral("x"));
    EXPECT_EQ(field.prefKey, QStringLiteral("a"));
    EXPECT_TRUE(field.reason);
    EXPECT_EQ(field.preference, signer.signatureSettings[0]->preference);
    EXPECT_EQ(signer.lastPrefKey, QStringLiteral("x"));
}

TEST_F(SignerTest, PreviewsAreRebuiltOnlyWhenDirty) {
    signer.signatureSettings = {preference(QStringLiteral("a")), preference(QStringLiteral("b"))};
    signer.setSelectedPreview(QStringLiteral("b"));
    EXPECT_EQ(signer.getSelectedSettings()->key, QStringLiteral("b"));
    runTask(signer.initMapPreferences());
    EXPECT_EQ(signer.previews.size(), 6);
    EXPECT_TRUE(signer.getPreviewByKey(SignatureLayout::TEXT).has_value());
    EXPECT_FALSE(signer.getPreviewByKey(SignatureLayout::EMPTY).has_value());
    EXPECT_EQ(signer.lastPrefKey, QStringLiteral("b"));

    // Removing one preview by hand serves as a marker: a rebuild would bring the count back to 6.
    // It stays at 5 and lastPrefKey stays "a", so the second call did no work.
    signer.previews.remove(SignatureLayout::TEXT);
    signer.lastPrefKey = QStringLiteral("a");
    runTask(signer.initMapPreferences());
    EXPECT_EQ(signer.previews.size(), 5);
    EXPECT_EQ(signer.lastPrefKey, QStringLiteral("a"));

    signer.setSelectedLayout(SignatureLayout::TOP);
    EXPECT_TRUE(signer.selection.changed);
    // The settings list goes, but the selected key and the previews already built survive a reset.
    signer.reset();
    EXPECT_TRUE(signer.isSignatureSettingsEmpty());
    EXPECT_EQ(signer.selectedPrefKey, QStringLiteral("b"));
    EXPECT_EQ(signer.previews.size(), 5);

    signer.resetSelectedPreview();
    EXPECT_FALSE(signer.getPreviewByKey(SignatureLayout::LEFT).has_value());
}

TEST_F(SignerTest, ResetKeepsCredentialsAndStartsANewSession) {
    // One value that must survive the reset, followed by two that must return to their starting
    // state.
    signer.auth.userId = QStringLiteral("u");
    signer.anonymous = true;
    signer.session.callback(QStringLiteral("019"));
    signer.reset();
    EXPECT_EQ(signer.auth.userId, QStringLiteral("u"));
    EXPECT_FALSE(signer.anonymous);
    EXPECT_TRUE(signer.session.ok);
    EXPECT_TRUE(signer.session.errorCode.isEmpty());
}

}  // namespace
