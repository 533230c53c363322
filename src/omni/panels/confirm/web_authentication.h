#pragma once

#include "omni/panels/confirm/web_authentication_state.h"

// The confirmation of an OAuth2 sign-in: no OTP; Confirm asks the operating system to verify the
// user first, and where the computer offers no verification the run starts at once. It writes
// nothing into the submission parameters.
class WebAuthentication final : public WebAuthenticationState {
    Q_OBJECT
public:
    explicit WebAuthentication(QWidget* page);

protected:
    double prepare(const SigningState& state) override;
    void refreshBody(const SigningState&, double) override {}
    void confirm() override;

private:
    QCoro::Task<> confirmAfterCheck();
    // The failure of a verification: a red bar at the bottom of the window, replacing the one shown.
    void showBiometricError(const QString& text);
};
