/*
 * Checks the field values that state classes carry after construction and after update(), and
 * which of them log the change. A table gives one expected row per class, and one loop builds the
 * state, moves the clock, calls update() and compares. The other tests cover the snapshot a state
 * takes of the shared Signer when it is built, and the texts of the enumerations.
 */
#include "omni/bloc/signing_state.h"

#include "core/models/signer.h"
#include "documents_fixture.h"

#include "clean_state.h"
#include "virtual_time.h"

#include <functional>

namespace {

class SigningStateTest : public CleanStateTest {
protected:
    // The clock stands still until a test advances it, so states built one after the other fall in
    // the same millisecond.
    VirtualTime time;
};

// One expected row of the table: how to build the state and what its fields must hold once
// update() has run.
struct Row {
    // A factory instead of a finished state, so that the state is built inside the loop, after the
    // log capture has started and just before the clock moves.
    std::function<std::shared_ptr<SigningState>()> make;
    OmniStateType stateType;
    OmniLayoutType layout;
    VerifingState verifying;
    GlobalPreferenceState global;
    SignaturePreferenceState preference;
    omni::SettingsModalStatus modal;
    // Whether update() writes the STATE.CHANGED line; false means that the line must be absent.
    bool logs;
};

// Gives the table a plain function for each class that yields the base pointer. T must derive from
// SigningState and be constructible without arguments.
template <typename T>
std::shared_ptr<SigningState> make() {
    return std::make_shared<T>();
}

TEST_F(SigningStateTest, UpdateSetsTheClassFieldsAndLogsWhereTheTableSays) {
    using O = OmniStateType;
    using L = OmniLayoutType;
    using V = VerifingState;
    using G = GlobalPreferenceState;
    using P = SignaturePreferenceState;
    using M = omni::SettingsModalStatus;
    // The logs column cannot be derived from stateType: DocUploaingState and FieldSettingState are
    // both editing, yet only the first one logs.
    const Row rows[] = {
        {make<DocUploaingState>, O::editing, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<DocUploadedState>, O::completed, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<DocRemoveState>, O::completed, L::changing, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<OmniChangeState>, O::editing, L::changing, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<FieldSignedSelectedState>, O::completed, L::changed, V::show, G::hidden, P::hidden, M::hidden, true},
        {make<FieldSettingState>, O::editing, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, false},
        {make<LoadingState>, O::waiting, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<AuthenticationState>, O::authentication, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<SignedState>, O::signed_, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<FailedState>, O::failed, L::changed, V::hidden, G::hidden, P::hidden, M::hidden, true},
        {make<PreferenceFailedState>, O::editing, L::changed, V::hidden, G::hidden, P::show, M::hidden, false},
        {make<omni::AuthStateShowSettings>, O::editing, L::changed, V::hidden, G::hidden, P::hidden, M::show, false},
        // The panel states extend SignedState, yet stay editing.
        {make<GlobalPreferenceShowState>, O::editing, L::changed, V::hidden, G::show, P::hidden, M::hidden, false},
        {make<GlobalPreferenceLoadingState>, O::editing, L::changed, V::hidden, G::loading, P::hidden, M::hidden,
         false},
        {make<SignaturePreferenceLoadingState>, O::editing, L::changed, V::hidden, G::hidden, P::loading, M::hidden,
         false},
    };
    for (const Row& row : rows) {
        // A new capture for each row; a shared one would let find() hit the line of an earlier row
        // and hide a missing or unwanted one.
        LogCapture log;
        auto state = row.make();
        const qint64 built = state->millis;
        // The time stamp taken at construction must be renewed by update(), so the clock moves
        // between the two.
        time.advance(5);
        state->update();
        // All rows fail at the same lines, so the trace names the class concerned.
        SCOPED_TRACE(state->name());
        EXPECT_EQ(state->stateType, row.stateType);
        EXPECT_EQ(state->layoutChange, row.layout);
        EXPECT_EQ(state->verifying, row.verifying);
        EXPECT_EQ(state->globalPreference, row.global);
        EXPECT_EQ(state->signaturePreference, row.preference);
        EXPECT_EQ(state->settingsModal, row.modal);
        EXPECT_GT(state->millis, built);
        const LogRecord* line = log.find(QStringLiteral("STATE.CHANGED "));
        EXPECT_EQ(line != nullptr, row.logs);
        if (line) {
            EXPECT_EQ(line->message, QStringLiteral("STATE.CHANGED ") + state->name());
            EXPECT_EQ(line->level, LogLevel::FINEST);
            // The logger name carries three trailing spaces, and they are part of the comparison.
            EXPECT_EQ(line->loggerName, QStringLiteral("SigningState   "));
        }
    }
}

TEST_F(SigningStateTest, ConstructionSnapshotsTheSignerAndCarriesNothingOver) {
    Signer::instance().session.completing = CompletingState::show;
    Signer::instance().settings().selectedLanguage = LanguageTypes::english;
    const omni::LanguageState first;
    // Changed after the first state was built: first must keep show while plain, built next, reads
    // success. A state that read the Signer on access would report success for both.
    Signer::instance().session.completing = CompletingState::success;
    const SigningCloseState plain;  // emitted without update: no log, construction values

    EXPECT_EQ(first.completing, CompletingState::show);
    EXPECT_EQ(first.selectedLanguage, LanguageTypes::english);
    // update() is not called on first, so editing and changed are the values from construction.
    EXPECT_EQ(first.stateType, OmniStateType::editing);
    EXPECT_EQ(first.layoutChange, OmniLayoutType::changed);
    EXPECT_EQ(plain.completing, CompletingState::success);
    EXPECT_GT(plain.millis, first.millis);  // strictly later, in the same millisecond
    Signer::instance().settings().selectedLanguage = LanguageTypes::italiano;
}

TEST_F(SigningStateTest, EnumerationTexts) {
    EXPECT_EQ(toText(OmniStateType::completed), QStringLiteral("OmniStateType.completed"));
    // The enumerator needs its underscore because signed is a C++ keyword; the text leaves it out.
    EXPECT_EQ(toText(OmniStateType::signed_), QStringLiteral("OmniStateType.signed"));
    EXPECT_EQ(toText(OmniLayoutType::changing), QStringLiteral("OmniLayoutType.changing"));
    EXPECT_EQ(toText(CompletingState::failed), QStringLiteral("CompletingState.failed"));
    EXPECT_EQ(toText(SignaturePreferenceState::loading), QStringLiteral("SignaturePreferenceState.loading"));
}

}  // namespace
