/*
 * Writes the workspace's enum values as text and gives each state its stamp. A state is stamped
 * when constructed and again when its update() ends in restamp(), so an updated state carries the
 * later stamp.
 */
#include "omni/bloc/signing_state.h"

#include "core/logger.h"
#include "core/models/signer.h"
#include "platform/bloc/state_millis.h"

namespace {

// The value is used directly as an index into names, so each table must keep its enum's
// declaration order and gain an entry with every new value. OmniStateType::signed_ is 4 and gives
// "OmniStateType.signed", without the underscore.
template <std::size_t N>
QString enumText(const char* type, const char* const (&names)[N], int value) {
    return QLatin1String(type) + QLatin1Char('.') + QLatin1String(names[value]);
}

}  // namespace

QString toText(OmniStateType v) {
    static const char* const n[] = {"waiting", "editing", "authentication", "processing",
                                    "signed",  "failed",  "completed"};
    return enumText("OmniStateType", n, static_cast<int>(v));
}
QString toText(OmniLayoutType v) {
    static const char* const n[] = {"changing", "changed"};
    return enumText("OmniLayoutType", n, static_cast<int>(v));
}
QString toText(VerifingState v) {
    static const char* const n[] = {"hidden", "show"};
    return enumText("VerifingState", n, static_cast<int>(v));
}
QString toText(CompletingState v) {
    static const char* const n[] = {"hidden", "show", "success", "failed"};
    return enumText("CompletingState", n, static_cast<int>(v));
}
QString toText(GlobalPreferenceState v) {
    static const char* const n[] = {"hidden", "show", "loading"};
    return enumText("GlobalPreferenceState", n, static_cast<int>(v));
}
QString toText(SignaturePreferenceState v) {
    static const char* const n[] = {"hidden", "show", "loading"};
    return enumText("SignaturePreferenceState", n, static_cast<int>(v));
}
QString toText(omni::SettingsModalStatus v) {
    static const char* const n[] = {"hidden", "show"};
    return enumText("SettingsModalStatus", n, static_cast<int>(v));
}

SigningState::SigningState()
    : millis(StateMillis::next()),
      completing(Signer::instance().session.completing),
      selectedLanguage(Signer::instance().settings().selectedLanguage) {}

// Runs from update(), after construction is complete, so the virtual name() yields the concrete
// class and not "SigningState".
void SigningState::restamp(bool logs) {
    millis = StateMillis::next();
    if (logs)
        Logger::padded(QStringLiteral("SigningState")).finest(QStringLiteral("STATE.CHANGED ") + QLatin1String(name()));
}
