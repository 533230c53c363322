#include "omni/panels/confirm/web_authentication_otp.h"

#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/panels/confirm/otp_field.h"
#include "omni/panels/confirm/timestamp_choices_view.h"

#include <QLineEdit>

WebAuthenticationOtp::WebAuthenticationOtp(QWidget* page)
    : WebAuthenticationState(false, QStringLiteral("WebAuthenticationOtp"), page),
      otp_(new OtpField(content())),
      choices_(new TimestampChoicesView(content())) {
    otp_->onChanged = [this](const QString& text) {
        sendOtp(text);
        // What is typed now answers the notice that the OTP is missing.
        if (hasNotice()) {
            setNotice(std::nullopt);
            otp_->setError(look().otpError);
        }
    };
    otp_->onSubmitted = [this](const QString&) { submitted(); };
    choices_->onChoice = [this](MySignType kind, ConfirmTimestamp value) {
        model_.choose(kind, value);
        choices_->refresh(model_.blocks());
        if (bloc())
            bloc()->add(std::make_shared<const AuthenticationEvent>(false));
    };
    // The timestamp choice, the OTP and then the buttons, as they stand from top to bottom.
    buttonsAfter(otp_->edit());
}

double WebAuthenticationOtp::prepare(const SigningState&) {
    model_.reset(frame().height());
    return model_.dialogHeight();
}

void WebAuthenticationOtp::refreshBody(const SigningState&, double height) {
    const Signer& signer = Signer::instance();
    const int w = content()->width() > 0 ? content()->width() : static_cast<int>(frame().width() - 14);
    otp_->setVisible(look().otpRow);
    // The run clears the session's OTP label as it starts: under the veil the field keeps what
    // the user confirmed, and after a failure the label of the OTP typed last, which the field
    // still holds.
    if (!signer.session.otpLabel.isEmpty())
        otpLabel_ = signer.session.otpLabel;
    if (!look().waiting)
        otp_->setDevice(signer.token.device, otpLabel_);
    otp_->setError(look().otpError || hasNotice());
    const int otpHeight = 64;
    otp_->setGeometry(24, static_cast<int>(height) - 2 - 100 - otpHeight, std::max(0, w - 48), otpHeight);
    choices_->setVisible(model_.enabled());
    if (model_.enabled()) {
        choices_->refresh(model_.blocks());
        choices_->setGeometry(24, 120 - 2, std::max(0, w - 48), choices_->height());
    }
}

QWidget* WebAuthenticationOtp::initialControl() const { return look().otpRow ? otp_->edit() : nullptr; }

void WebAuthenticationOtp::opened() { clearOtp(); }

void WebAuthenticationOtp::closed() {
    otpLabel_.clear();
    clearOtp();
}

void WebAuthenticationOtp::clearOtp() {
    otp_->clear();
    sendOtp(QString());
}

std::optional<QString> WebAuthenticationOtp::blockReason() {
    const auto reason = model_.tspBlockReason();
    return reason ? std::optional<QString>(reason->text()) : std::nullopt;
}

void WebAuthenticationOtp::confirm() {
    if (!acceptsConfirm() || blockReason())
        return;
    const QString otp = otp_->text();
    sendOtp(otp);
    if (refusedAsMissing(otp))
        return;
    logger().fine(QStringLiteral("WEB.OTP.CONFIRM | len=") + QString::number(otp.size()));
    process();
}

bool WebAuthenticationOtp::refusedAsMissing(const QString& otp) {
    if (otpComplete(otp))
        return false;
    // No run: a run would refuse it before asking the service, and take the OTP for spent.
    setNotice(QString::fromLatin1(kOtpMissingKey));
    otp_->setError(true);
    // The digits go where they are asked for, also after a tap on Confirm.
    otp_->edit()->setFocus(Qt::OtherFocusReason);
    return true;
}

void WebAuthenticationOtp::sendOtp(const QString& otp) {
    if (bloc())
        bloc()->add(std::make_shared<const OnOtpChangedEvent>(otp));
}

void WebAuthenticationOtp::submitted() {
    sendOtp(otp_->text());
    if (!acceptsConfirm() || blockReason() || refusedAsMissing(otp_->text()))
        return;
    process();
}
