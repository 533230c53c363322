#include "omni/panels/confirm/web_authentication.h"

#include "omni/bloc/biometric_check.h"
#include "omni/bloc/omni_bloc.h"
#include "platform/bloc/bloc.h"
#include "theme/brand_color.h"
#include "widgets/snack_bar.h"

WebAuthentication::WebAuthentication(QWidget* page)
    : WebAuthenticationState(true, QStringLiteral("WebAuthentication"), page) {}

double WebAuthentication::prepare(const SigningState&) { return frame().height(); }

void WebAuthentication::confirm() {
    if (!acceptsConfirm() || !bloc())
        return;
    runDetached(confirmAfterCheck(), logger());
}

QCoro::Task<> WebAuthentication::confirmAfterCheck() {
    // Latched while the prompt is open: a second press asks for nothing. A refused or failed
    // check frees Confirm again.
    struct Unlatch {
        QPointer<WebAuthentication> dialog;
        bool keep = false;
        ~Unlatch() {
            if (dialog && !keep)
                dialog->unlatch();
        }
    } guard{this};
    latch();
    // Named here and lent to the check: g++ 12 destroys temporaries of a co_await's own call twice.
    QPointer<WebAuthentication> self = guard.dialog;
    const std::function<bool()> mounted = [&self] { return !self.isNull(); };
    const std::function<void(const QString&)> showError = [&self](const QString& text) {
        if (self)
            self->showBiometricError(text);
    };
    const bool verified =
        co_await authenticateWithBiometrics(bloc()->services().userVerifier(), mounted, showError, logger());
    if (verified && guard.dialog) {
        guard.keep = true;
        guard.dialog->process();
    }
}

void WebAuthentication::showBiometricError(const QString& text) {
    SnackBar::Options bar;
    bar.width = 400;
    bar.durationMs = 4000;
    bar.background = BrandColor::instance().danger;
    bar.closeIcon = false;
    SnackBar::show(this, text, bar);
}
