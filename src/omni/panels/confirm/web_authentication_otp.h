#pragma once

#include "core/locale_service.h"
#include "omni/bloc/timestamp_choice_model.h"
#include "omni/panels/confirm/web_authentication_state.h"

class OtpField;
class TimestampChoicesView;

// The confirmation with a one-time password: the OTP row with the device's icon, the timestamp
// choices, Confirm and the outcome of the run. It writes the OTP and the timestamp choices into
// the run's submission parameters; the OTP is never logged (its length only), is masked for the
// devices that ask it and is cleared from the field and the parameters when the dialog comes up
// and when it closes.
class WebAuthenticationOtp final : public WebAuthenticationState {
    Q_OBJECT
public:
    explicit WebAuthenticationOtp(QWidget* page);

    // Said in the footer when Confirm or Enter finds no OTP, or one too short to send.
    static constexpr const char* kOtpMissingKey = l10nKey("form.complete.extauth.required");

    OtpField* otpField() const { return otp_; }
    TimestampChoicesView* timestampChoices() const { return choices_; }

protected:
    double prepare(const SigningState& state) override;
    void refreshBody(const SigningState& state, double height) override;
    void opened() override;
    void closed() override;
    void confirm() override;
    std::optional<QString> blockReason() override;
    QWidget* initialControl() const override;

private:
    void clearOtp();
    void submitted();
    // The OTP is too short to send (none included): the footer says so, the outline turns red.
    bool refusedAsMissing(const QString& otp);
    // The machine keeps what the field holds for the signing run.
    void sendOtp(const QString& otp);

    TimestampChoiceModel model_;
    // The label sent with the OTP, kept from the session until the dialog closes.
    QString otpLabel_;
    OtpField* otp_;
    TimestampChoicesView* choices_;
};
