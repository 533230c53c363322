#pragma once

#include "core/models/signer_session.h"
#include "omni/bloc/signing_state.h"
#include "omni/bloc/timestamp_choice_model.h"

#include <QString>

#include <vector>

// The rules of the two signing confirmation dialogs (the OTP one and the OAuth2 one), without
// widgets: what each shows for a workspace state and the session's completing state.

enum class ConfirmButtons { none, cancelConfirm, closeOnly };
enum class ConfirmFooter { none, error, progress };

struct ConfirmLook {
    bool visible = false;  // the completing state is not hidden
    QString headerKey;
    ConfirmButtons buttons = ConfirmButtons::none;
    ConfirmFooter footer = ConfirmFooter::none;
    bool waiting = false;  // the veil over the body that takes every press
    bool otpRow = false;
    bool otpError = false;  // the OTP outline turns red
    // The state lets Confirm start a run (the block reason and the veil are checked apart).
    bool confirmable = false;
};

// oauth2: the OAuth2 dialog, whose veil also waits for the run's outcome.
ConfirmLook confirmLook(const SigningState& state, const SignerSession& session, bool oauth2);

// The centred result text: the documents to sign, or the outcome. activeDocuments counts the
// placeholder; documentsSigning the documents with fields to sign. signedUnsaved: signed
// documents wait to be saved (a run whose save dialog was cancelled ends failed with no code).
// refusedName: the save failed because the chosen name was no regular file, or another user's
// link led to its folder.
std::vector<RichPiece> confirmResult(CompletingState completing, int activeDocuments, int documentsSigning,
                                     const QString& errorCode, bool signedUnsaved = false, bool refusedName = false);

// The footer's progress bar: none when the fraction is not a number.
struct ConfirmProgress {
    bool bar = false;
    double fraction = 0;  // clamped to 0..1
    QString label;        // "42 %"
};
ConfirmProgress confirmProgress(double percent);

// The footer line of a failed run: the code's message and the code in brackets.
QString confirmErrorLine(const QString& errorCode);

// How the OTP field looks and what it accepts, by the signer's OTP device kind.
enum class OtpDeviceIcon { sms, email, mobileApp, authenticator, staticCode, token };
struct OtpDeviceKind {
    QString tooltipKey;
    OtpDeviceIcon icon = OtpDeviceIcon::staticCode;
    int maxDigits = 6;
    bool masked = false;
    int widthLimit = 140;
    bool showsLabel = false;  // the session's OTP label text stands before the digits
};
OtpDeviceKind otpDeviceKind(const QString& device);
// The OTP typed can be sent: it has at least the digits every OTP has (none is too few).
bool otpComplete(const QString& otp);
