/*
 * Checks the functions that turn signing data into what the confirmation dialogs show, without
 * building a dialog. A device code becomes the look of the OTP field, a signing state with its
 * session becomes a ConfirmLook, a fraction becomes a progress bar, and an outcome becomes a row
 * of text pieces. Most tests are tables that compare the fields one by one and print the row's
 * name or value on a mismatch.
 */
#include "omni/bloc/confirm_dialog_model.h"
#include "core/locale_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ConfirmDialogModel, OtpDeviceKinds) {
    struct Case {
        const char* device;
        const char* tooltip;
        OtpDeviceIcon icon;
        int digits;
        bool masked;
        int width;
        bool label;
    };
    // The last row shows that codes are matched with their case: "otpsms" is not OTPSMS but falls
    // to the default. That default shares title and icon with AUTO, yet is unmasked and 140 wide
    // instead of 175.
    for (const Case& c : {
             Case{"OTPSMS", "form.complete.extauth.sms.title", OtpDeviceIcon::sms, 6, false, 190, true},
             Case{"OTPEMAIL", "form.complete.extauth.email.title", OtpDeviceIcon::email, 6, false, 190, true},
             Case{"OATHMOBILE", "form.complete.extauth.oath.title", OtpDeviceIcon::mobileApp, 6, false, 140, false},
             Case{"TOATHMOBILE", "form.complete.extauth.oath.title", OtpDeviceIcon::mobileApp, 6, false, 140, false},
             Case{"GOOGLET", "form.complete.extauth.authenticator.title", OtpDeviceIcon::authenticator, 6, false, 140,
                  false},
             Case{"AUTOTEMP", "form.complete.extauth.autotemp.title", OtpDeviceIcon::staticCode, 6, true, 175, false},
             Case{"EXTERNALONESPAN", "form.complete.extauth.externaonespan.title", OtpDeviceIcon::token, 10, false, 160,
                  false},
             Case{"AUTO", "form.complete.extauth.auto.title", OtpDeviceIcon::staticCode, 6, true, 175, false},
             Case{"otpsms", "form.complete.extauth.auto.title", OtpDeviceIcon::staticCode, 6, false, 140, false},
         }) {
        const OtpDeviceKind k = otpDeviceKind(QString::fromLatin1(c.device));
        EXPECT_EQ(k.tooltipKey, QLatin1String(c.tooltip)) << c.device;
        EXPECT_EQ(k.icon, c.icon) << c.device;
        EXPECT_EQ(k.maxDigits, c.digits) << c.device;
        EXPECT_EQ(k.masked, c.masked) << c.device;
        EXPECT_EQ(k.widthLimit, c.width) << c.device;
        EXPECT_EQ(k.showsLabel, c.label) << c.device;
    }
}

// Calls update() before returning, so that the SigningState handed out already carries what the
// call sets in it.
template <typename T>
SigningState stateOf() {
    T state;
    state.update();
    return state;
}

// The road of one confirmation: what each dialog shows at each step.
TEST(ConfirmDialogModel, LookAlongTheRoad) {
    // One step with its input (state, completing and whether the session has an id) and the look
    // expected from it. Waiting has two columns because the OTP and the OAuth2 dialog can differ
    // there.
    struct Case {
        const char* step;
        SigningState state;
        CompletingState completing;
        bool session;
        const char* header;
        ConfirmButtons buttons;
        ConfirmFooter footer;
        bool waitingOtp, waitingOauth2, otpRow, confirmable;
    };
    const char* tosign = "form.complete.docs.tosign.title";
    const char* signing = "form.complete.docs.signing.title";
    // This header is not a sign of success: the hidden and the failed rows expect it too.
    const char* finished = "form.complete.docs.finished.title";
    using B = ConfirmButtons;
    using F = ConfirmFooter;
    using C = CompletingState;
    // The state alone does not settle the look. SignedState keeps the to-sign header and its
    // buttons while completing is show, but gets the finished header and no buttons once it is
    // success. Among the failed rows, those with a session id keep Cancel and Confirm, and the one
    // without has Close only.
    const std::vector<Case> cases{
        {"hidden", stateOf<SigningCloseState>(), C::hidden, false, finished, B::none, F::none, false, false, false,
         false},
        {"authentication", stateOf<AuthenticationState>(), C::show, false, tosign, B::cancelConfirm, F::none, false,
         false, true, true},
        {"processing", stateOf<ProcessingState>(), C::show, false, signing, B::cancelConfirm, F::progress, true, true,
         true, true},
        {"signed", stateOf<SignedState>(), C::show, true, tosign, B::cancelConfirm, F::none, true, true, true, true},
        {"success", stateOf<SignedState>(), C::success, false, finished, B::none, F::none, true, true, false, false},
        {"reloaded", stateOf<LoadedState>(), C::success, false, finished, B::none, F::progress, true, true, false,
         false},
        {"failed", stateOf<FailedState>(), C::failed, true, finished, B::cancelConfirm, F::error, false, false, true,
         true},
        {"error reloaded", stateOf<LoadedState>(), C::failed, false, finished, B::closeOnly, F::progress, false, false,
         false, false},
        // A processing state with a session id after the outcome: the OTP veil stays, OAuth2's goes.
        {"late processing", stateOf<ProcessingState>(), C::failed, true, signing, B::cancelConfirm, F::progress, true,
         false, false, false},
    };
    for (const Case& c : cases) {
        // A new session for each row keeps the id set in one step from leaking into the next.
        SignerSession session;
        session.completing = c.completing;
        if (c.session)
            session.setSessionId(QStringLiteral("S1"));
        // The last argument picks the dialog: false for OTP, true for OAuth2. Both looks come from
        // the same state and session, so any difference between them is due to this flag.
        const ConfirmLook otp = confirmLook(c.state, session, false);
        const ConfirmLook oauth2 = confirmLook(c.state, session, true);
        EXPECT_EQ(otp.visible, c.completing != C::hidden) << c.step;
        EXPECT_EQ(otp.headerKey, QLatin1String(c.header)) << c.step;
        EXPECT_EQ(otp.buttons, c.buttons) << c.step;
        EXPECT_EQ(otp.footer, c.footer) << c.step;
        EXPECT_EQ(otp.waiting, c.waitingOtp) << c.step;
        EXPECT_EQ(oauth2.waiting, c.waitingOauth2) << c.step;
        EXPECT_EQ(otp.otpRow, c.otpRow) << c.step;
        // The OAuth2 dialog has no row for a code at any step, even where the OTP dialog shows
        // one.
        EXPECT_FALSE(oauth2.otpRow) << c.step;
        EXPECT_EQ(otp.confirmable, c.confirmable) << c.step;
        // The error mark follows the signing state and not the outcome kept in completing, so it
        // is worked out here rather than listed in the table.
        EXPECT_EQ(otp.otpError, c.state.stateType == OmniStateType::failed) << c.step;
    }
}

TEST(ConfirmDialogModel, ProgressIsClampedAndNaNShowsNoBar) {
    struct Case {
        double percent;
        bool bar;
        double fraction;
        const char* label;
    };
    // 1.3 is cut to 1.0 and -0.2 raised to 0. For 0.424 the bar keeps the exact fraction while the
    // label shows whole percent, "42 %". NaN compares false with every limit, so clamping alone
    // would not catch it; it must give no bar and an empty label.
    for (const Case& c : {Case{1.3, true, 1.0, "100 %"}, Case{-0.2, true, 0.0, "0 %"}, Case{0.424, true, 0.424, "42 %"},
                          Case{std::numeric_limits<double>::quiet_NaN(), false, 0.0, ""}}) {
        const ConfirmProgress p = confirmProgress(c.percent);
        EXPECT_EQ(p.bar, c.bar) << c.percent;
        // NaN never equals anything, so the last row passes only if the fraction was really
        // replaced by 0.
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.percent;
        EXPECT_EQ(p.label, QLatin1String(c.label)) << c.percent;
    }
}

TEST(ConfirmDialogModel, ResultByMode) {
    // The literal pieces below are compared as English text.
    LocaleService::instance().changeNow(LanguageTypes::english);
    // Makes a result readable in one line: a piece with a key becomes the key's last two dotted
    // parts, such as "tosign.a", and a piece without one becomes its literal text in brackets.
    const auto keys = [](const std::vector<RichPiece>& pieces) {
        QStringList out;
        for (const auto& p : pieces)
            out << (p.key.isEmpty() ? QStringLiteral("[") + p.literal + QStringLiteral("]") : p.key.section('.', -2));
        return out.join(QLatin1Char(' '));
    };
    // The second argument counts one more than the text shows, and the third is shown as it is: 4
    // and 1 read [1] and [3], 4 and 2 read [2] and [3]. The wording changes with the third
    // argument, 1n for one and mn for more, while 2 and 1 need no numbers at all.
    EXPECT_EQ(keys(confirmResult(CompletingState::show, 2, 1, {})), QStringLiteral("tosign.a tosign.b tosign.c"));
    EXPECT_EQ(keys(confirmResult(CompletingState::show, 4, 1, {})), QStringLiteral("1n.a [1] 1n.b [3] 1n.c 1n.d 1n.e"));
    EXPECT_EQ(keys(confirmResult(CompletingState::show, 4, 2, {})), QStringLiteral("mn.a [2] mn.b [3] mn.c mn.d mn.e"));
    EXPECT_EQ(keys(confirmResult(CompletingState::success, 4, 2, {})), QStringLiteral("signed.1 signed.2 signed.3"));
    EXPECT_EQ(keys(confirmResult(CompletingState::failed, 4, 2, QStringLiteral("019"))),
              QStringLiteral("failed.1 failed.2 failed.3"));
    // With the fifth argument true and no error code, the first two pieces are those of a success
    // and only the last one says that saving failed.
    EXPECT_EQ(keys(confirmResult(CompletingState::failed, 2, 1, {}, true)),
              QStringLiteral("signed.1 signed.2 unsaved.3"));
    // The code C.STORE replaces the keyed pieces by one literal sentence that ends with the code,
    // whether the fifth argument is true or, as below, left out.
    EXPECT_EQ(keys(confirmResult(CompletingState::failed, 2, 1, QStringLiteral("C.STORE"), true)),
              QStringLiteral("[The signed documents could not be saved. [C.STORE]]"));
    const auto store = confirmResult(CompletingState::failed, 2, 1, QStringLiteral("C.STORE"));
    // Stops the test before store[0] is read from an empty result.
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].literal, QStringLiteral("The signed documents could not be saved. [C.STORE]"));
    EXPECT_EQ(store[0].emphasis, Emphasis::none);
    // A chosen name refused as a link, a folder or a special file says so.
    EXPECT_EQ(keys(confirmResult(CompletingState::failed, 2, 1, QStringLiteral("C.STORE"), true, true)),
              QStringLiteral("[Not saved: the chosen name is a link, a folder or a special file. Choose another name. "
                             "[C.STORE]]"));
    const auto mn = confirmResult(CompletingState::show, 4, 2, {});
    // Pieces 1 and 3 are the two numbers, [2] and [3] in the line above, and each has its own
    // colour.
    EXPECT_EQ(mn[1].emphasis, Emphasis::green);
    EXPECT_EQ(mn[3].emphasis, Emphasis::blue);
    // Here the code 019 gets advice of its own with the code added in brackets, while
    // confirmResult() above gives it just the general failed pieces.
    EXPECT_EQ(confirmErrorLine(QStringLiteral("019")),
              QStringLiteral("No valid OTP: Cancel, then Complete, sends a new one. [019]"));
}

}  // namespace
