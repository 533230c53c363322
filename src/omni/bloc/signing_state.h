#pragma once

#include "core/locale_service.h"
#include "core/models/refused_file.h"
#include "core/models/signer_session.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// The phase of the workspace.
enum class OmniStateType { waiting, editing, authentication, processing, signed_, failed, completed };
// changing asks the document body to lay itself out again.
enum class OmniLayoutType { changing, changed };
// The signature verification detail panel.
enum class VerifingState { hidden, show };
enum class GlobalPreferenceState { hidden, show, loading };
enum class SignaturePreferenceState { hidden, show, loading };

// The login machine has types of these names too; the workspace's live in this namespace.
namespace omni {
enum class SettingsModalStatus { hidden, show };
}

// "OmniStateType.completed" and the like, as log and trace lines write them.
QString toText(OmniStateType value);
QString toText(OmniLayoutType value);
QString toText(VerifingState value);
QString toText(CompletingState value);
QString toText(GlobalPreferenceState value);
QString toText(SignaturePreferenceState value);
QString toText(omni::SettingsModalStatus value);

// One state of the signing workspace. Every emission is a new object: what its class's
// update() does not set keeps the construction value, so an unrelated state closes the panels.
// completing and selectedLanguage are snapshots of the signer at construction.
struct SigningState {
    SigningState();
    virtual ~SigningState() = default;

    // The class name, for "STATE.CHANGED " lines and tests.
    virtual const char* name() const { return "SigningState"; }
    // Sets the class's fields and stamps the state again; some classes log "STATE.CHANGED".
    virtual void update() {}

    std::int64_t millis;
    GlobalPreferenceState globalPreference = GlobalPreferenceState::hidden;
    SignaturePreferenceState signaturePreference = SignaturePreferenceState::hidden;
    OmniStateType stateType = OmniStateType::editing;
    OmniLayoutType layoutChange = OmniLayoutType::changed;
    VerifingState verifying = VerifingState::hidden;
    CompletingState completing;
    LanguageTypes selectedLanguage;
    omni::SettingsModalStatus settingsModal = omni::SettingsModalStatus::hidden;

protected:
    // The common end of update(): a new stamp, and the FINEST line when the class logs.
    void restamp(bool logs);
};

using SigningStatePtr = std::shared_ptr<const SigningState>;

// A new state of class T, updated or not.
template <typename T>
requires std::is_base_of_v<SigningState, T> std::shared_ptr<const T> updatedState() {
    auto state = std::make_shared<T>();
    state->update();
    return state;
}
template <typename T>
std::shared_ptr<const T> plainState() {
    return std::make_shared<const T>();
}

template <typename T>
bool isState(const SigningStatePtr& state) {
    return dynamic_cast<const T*>(state.get()) != nullptr;
}

// Each class adds no field; BODY is what its update() sets, LOGS whether it logs.
#define QUILLORA_SIGNING_STATE(NAME, BASE, LOGS, BODY)      \
    struct NAME : BASE {                                    \
        const char* name() const override { return #NAME; } \
        void update() override {                            \
            BODY;                                           \
            restamp(LOGS);                                  \
        }                                                   \
    };

namespace omni {
// The machine's first state; it has no update().
struct LanguageState : SigningState {
    const char* name() const override { return "LanguageState"; }
};
}  // namespace omni
QUILLORA_SIGNING_STATE(DocUploaingState, SigningState, true, )
QUILLORA_SIGNING_STATE(DocUploadedState, SigningState, true, stateType = OmniStateType::completed)
QUILLORA_SIGNING_STATE(DocResettingState, SigningState, true, )
// Files that could not become documents; nothing else in the workspace changed.
struct DocRefusedState : SigningState {
    const char* name() const override { return "DocRefusedState"; }
    void update() override { restamp(true); }
    std::vector<RefusedFile> refused;
};
QUILLORA_SIGNING_STATE(DocRemoveState, SigningState, true, stateType = OmniStateType::completed;
                       layoutChange = OmniLayoutType::changing)
QUILLORA_SIGNING_STATE(OmniChangeState, SigningState, true, layoutChange = OmniLayoutType::changing)
QUILLORA_SIGNING_STATE(FieldsUpdableState, SigningState, true, stateType = OmniStateType::completed)
QUILLORA_SIGNING_STATE(FieldSelectedState, SigningState, true, stateType = OmniStateType::completed)
QUILLORA_SIGNING_STATE(FieldSignedSelectedState, SigningState, true, stateType = OmniStateType::completed;
                       verifying = VerifingState::show)
QUILLORA_SIGNING_STATE(FieldSettingState, SigningState, false, )
QUILLORA_SIGNING_STATE(LoadingState, SigningState, true, stateType = OmniStateType::waiting)
QUILLORA_SIGNING_STATE(LoadedState, SigningState, true, stateType = OmniStateType::completed)
QUILLORA_SIGNING_STATE(AuthenticationState, SigningState, true, stateType = OmniStateType::authentication)
QUILLORA_SIGNING_STATE(ProcessingState, SigningState, true, stateType = OmniStateType::processing)
QUILLORA_SIGNING_STATE(SignedState, SigningState, true, stateType = OmniStateType::signed_)
QUILLORA_SIGNING_STATE(FailedState, SigningState, true, stateType = OmniStateType::failed)
QUILLORA_SIGNING_STATE(SigningCloseState, SigningState, true, stateType = OmniStateType::editing)
QUILLORA_SIGNING_STATE(PreferenceHiddenState, SigningState, true, )
QUILLORA_SIGNING_STATE(PreferenceLoadingState, SigningState, true, )
QUILLORA_SIGNING_STATE(PreferenceFailedState, SigningState, false, signaturePreference = SignaturePreferenceState::show)
QUILLORA_SIGNING_STATE(PreferenceSavingState, SigningState, false, signaturePreference = SignaturePreferenceState::show)
QUILLORA_SIGNING_STATE(PreferenceSelectingState, SigningState, false,
                       signaturePreference = SignaturePreferenceState::show)
QUILLORA_SIGNING_STATE(PreferenceSelectedState, SigningState, false,
                       signaturePreference = SignaturePreferenceState::show)
QUILLORA_SIGNING_STATE(PreferenceChangingState, SigningState, false,
                       signaturePreference = SignaturePreferenceState::show)
namespace omni {
QUILLORA_SIGNING_STATE(AuthStateShowSettings, SigningState, false, settingsModal = SettingsModalStatus::show)
QUILLORA_SIGNING_STATE(AuthStateSettingsHiddenState, SigningState, false, settingsModal = SettingsModalStatus::hidden)
}  // namespace omni
// The panel states extend SignedState but replace its update(): their stateType stays editing.
QUILLORA_SIGNING_STATE(GlobalPreferenceHiddenState, SignedState, false,
                       globalPreference = GlobalPreferenceState::hidden)
QUILLORA_SIGNING_STATE(GlobalPreferenceLoadingState, SignedState, false,
                       globalPreference = GlobalPreferenceState::loading)
QUILLORA_SIGNING_STATE(GlobalPreferenceShowState, SignedState, false, globalPreference = GlobalPreferenceState::show)
QUILLORA_SIGNING_STATE(SignaturePreferenceHiddenState, SignedState, false,
                       signaturePreference = SignaturePreferenceState::hidden)
QUILLORA_SIGNING_STATE(SignaturePreferenceLoadingState, SignedState, false,
                       signaturePreference = SignaturePreferenceState::loading)
QUILLORA_SIGNING_STATE(SignaturePreferenceShowState, SignedState, false,
                       signaturePreference = SignaturePreferenceState::show)

#undef QUILLORA_SIGNING_STATE
