/*
 * Computes what the confirmation dialog shows, as plain values without touching any widget.
 * confirmLook combines the signing state with the session's completing state into header, buttons,
 * footer and flags; the other functions supply the result sentence, the progress, the error line
 * and the code field for each OTP device. Two state machines meet here, so the order of the tests
 * decides which one wins when they disagree.
 */
#include "omni/bloc/confirm_dialog_model.h"

#include "core/locale_service.h"
#include "core/message_errors.h"
#include "core/models/signer_auth.h"
#include "core/save_target.h"

#include <algorithm>
#include <cmath>

ConfirmLook confirmLook(const SigningState& state, const SignerSession& session, bool oauth2) {
    const CompletingState c = session.completing;
    const OmniStateType kind = state.stateType;
    const bool authentication = kind == OmniStateType::authentication;
    const bool processing = kind == OmniStateType::processing;
    const bool failed = kind == OmniStateType::failed;
    ConfirmLook look;
    look.visible = c != CompletingState::hidden;
    // Processing is tested first, so a running signature keeps the signing title whatever the
    // completing state says.
    if (processing)
        look.headerKey = QString::fromLatin1(l10nKey("form.complete.docs.signing.title"));
    else if (c != CompletingState::show)
        look.headerKey = QString::fromLatin1(l10nKey("form.complete.docs.finished.title"));
    else
        look.headerKey = QString::fromLatin1(l10nKey("form.complete.docs.tosign.title"));

    // A failed signing state keeps cancel and confirm, so the user can try again, even when the
    // completing state is failed too; close alone appears only when the signing state is none of
    // these three. In the remaining cases the default of ConfirmLook stands.
    if (authentication || processing || failed || c == CompletingState::show)
        look.buttons = ConfirmButtons::cancelConfirm;
    else if (c == CompletingState::failed)
        look.buttons = ConfirmButtons::closeOnly;

    if (failed)
        look.footer = ConfirmFooter::error;
    else if (processing || kind == OmniStateType::completed)
        look.footer = ConfirmFooter::progress;

    // Processing counts as running only once the session has an id.
    const bool running = processing && !session.sessionId.isEmpty();
    // The first part covers show and success unless the dialog is asking for authentication or
    // reporting a failure. The second adds a running session in other completing states: with
    // completing failed, an OTP run still waits while an OAuth2 run does not.
    look.waiting = ((c == CompletingState::show || c == CompletingState::success) && !authentication && !failed) ||
                   (running && (!oauth2 || (c != CompletingState::failed && c != CompletingState::success)));
    look.otpRow = !oauth2 && (c == CompletingState::show || failed);
    look.otpError = failed;
    look.confirmable = authentication || failed || c == CompletingState::show;
    return look;
}

// Returns the sentence in pieces, each holding either a translation key or ready text, so that
// single words and numbers can be coloured. Success and failure are settled first; every other
// completing state gets the question about what is to be signed.
std::vector<RichPiece> confirmResult(CompletingState completing, int activeDocuments, int documentsSigning,
                                     const QString& errorCode, bool signedUnsaved, bool refusedName) {
    const auto key = [](const char* k, Emphasis e = Emphasis::none) {
        return RichPiece{QString::fromLatin1(k), {}, e};
    };
    const auto count = [](int n, Emphasis e) { return RichPiece{{}, QString::number(n), e}; };
    if (completing == CompletingState::success)
        return {key(l10nKey("form.complete.docs.signed.1")),
                key(l10nKey("form.complete.docs.signed.2"), Emphasis::green),
                key(l10nKey("form.complete.docs.signed.3"))};
    if (completing == CompletingState::failed) {
        // With no error code and signed documents still unsaved, the signing itself worked, so the
        // sentence says signed but unsaved instead of failed.
        if (errorCode.isEmpty() && signedUnsaved)
            return {key(l10nKey("form.complete.docs.signed.1")),
                    key(l10nKey("form.complete.docs.signed.2"), Emphasis::green),
                    key(l10nKey("form.complete.docs.unsaved.3"))};
        if (errorCode == QStringLiteral("C.STORE")) {
            // A refused file name has its own explanation; other storing errors use the general
            // text for the code. Both end in " [C.STORE]".
            const QString text = refusedName ? LocaleService::instance().translate(SaveTarget::kRefusedKey)
                                             : MessageErrors::signing(errorCode);
            return {RichPiece{{}, text + QStringLiteral(" [C.STORE]"), Emphasis::none}};
        }
        return {key(l10nKey("form.complete.docs.failed.1")), key(l10nKey("form.complete.docs.failed.2")),
                key(l10nKey("form.complete.docs.failed.3"))};
    }
    // The plain sentence without numbers serves up to two active documents; the counts appear from
    // three on.
    if (activeDocuments < 3)
        return {key(l10nKey("form.complete.docs.tosign.a")),
                key(l10nKey("form.complete.docs.tosign.b"), Emphasis::green),
                key(l10nKey("form.complete.docs.tosign.c"))};
    // One less than the active count: with 5 active and 1 signing the sentence shows 1 and 4, and
    // with 3 signing it shows 3 and 4 in the plural wording. A signing count of 0 also takes the
    // singular one.
    const int open = activeDocuments - 1;
    if (documentsSigning < 2)
        return {key(l10nKey("form.complete.docs.tosign.1n.a")),
                count(documentsSigning, Emphasis::green),
                key(l10nKey("form.complete.docs.tosign.1n.b")),
                count(open, Emphasis::blue),
                key(l10nKey("form.complete.docs.tosign.1n.c")),
                key(l10nKey("form.complete.docs.tosign.1n.d"), Emphasis::green),
                key(l10nKey("form.complete.docs.tosign.1n.e"))};
    return {
        key(l10nKey("form.complete.docs.tosign.mn.a")), count(documentsSigning, Emphasis::green),
        key(l10nKey("form.complete.docs.tosign.mn.b")), count(open, Emphasis::blue),
        key(l10nKey("form.complete.docs.tosign.mn.c")), key(l10nKey("form.complete.docs.tosign.mn.d"), Emphasis::green),
        key(l10nKey("form.complete.docs.tosign.mn.e"))};
}

// 0.456 becomes "46 %" and 1.3 is held at "100 %".
ConfirmProgress confirmProgress(double percent) {
    // Must come before the clamp, which does not remove NaN; converting NaN to int would be
    // undefined. The default value is returned instead.
    if (std::isnan(percent))
        return {};
    const double p = std::clamp(percent, 0.0, 1.0);
    return {true, p, QString::number(static_cast<int>(std::round(p * 100))) + QStringLiteral(" %")};
}

QString confirmErrorLine(const QString& errorCode) {
    return MessageErrors::signing(errorCode) + QStringLiteral(" [") + errorCode + QLatin1Char(']');
}

// Maps the device name to title, icon, code length, masking, field width and label flag. The
// comparison is exact and case-sensitive.
OtpDeviceKind otpDeviceKind(const QString& device) {
    // The label flag defaults to false; only the SMS and e-mail entries set it.
    const auto kind = [](const char* key, OtpDeviceIcon icon, int digits, bool masked, int width, bool label = false) {
        return OtpDeviceKind{QString::fromLatin1(key), icon, digits, masked, width, label};
    };
    if (device == QStringLiteral("OTPSMS"))
        return kind(l10nKey("form.complete.extauth.sms.title"), OtpDeviceIcon::sms, 6, false, 190, true);
    if (device == QStringLiteral("OTPEMAIL"))
        return kind(l10nKey("form.complete.extauth.email.title"), OtpDeviceIcon::email, 6, false, 190, true);
    if (device == QStringLiteral("OATHMOBILE") || device == QStringLiteral("TOATHMOBILE"))
        return kind(l10nKey("form.complete.extauth.oath.title"), OtpDeviceIcon::mobileApp, 6, false, 140);
    if (device == QStringLiteral("GOOGLET"))
        return kind(l10nKey("form.complete.extauth.authenticator.title"), OtpDeviceIcon::authenticator, 6, false, 140);
    if (device == QStringLiteral("AUTOTEMP"))
        return kind(l10nKey("form.complete.extauth.autotemp.title"), OtpDeviceIcon::staticCode, 6, true, 175);
    if (device == QStringLiteral("EXTERNALONESPAN"))
        return kind(l10nKey("form.complete.extauth.externaonespan.title"), OtpDeviceIcon::token, 10, false, 160);
    if (device == QStringLiteral("AUTO"))
        return kind(l10nKey("form.complete.extauth.auto.title"), OtpDeviceIcon::staticCode, 6, true, 175);
    // An unknown or empty name borrows the title and icon of AUTO, but the code stays readable and
    // the field is 140 wide instead of 175.
    return kind(l10nKey("form.complete.extauth.auto.title"), OtpDeviceIcon::staticCode, 6, false, 140);
}

// Checks the length alone, against one minimum for all devices: neither the characters nor the
// digits value of otpDeviceKind count, and a longer code passes too.
bool otpComplete(const QString& otp) { return otp.size() >= SignerAuth::kMinOtpLength; }
