/*
 * Builds the login bloc, then the view that listens to its state changes, and only then adds the
 * first event, so the shell is already connected when that event changes the state. Separately,
 * the first show starts a coroutine that stores the opened file's path in Globals.
 */
#include "app/app.h"

#include "app/auth_wiring.h"
#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "platform/native_host.h"

#include <QVBoxLayout>

namespace {

// Runs on its own; every failure ends here, logged.
QCoro::Task<> askOpenedFile() {
    try {
        const QString path = co_await NativeHost::instance().openAs();
        if (!path.isEmpty())
            Globals::instance().openWithPath = path;
    } catch (const std::exception& e) {
        Logger::padded(QStringLiteral("APP"), 15)
            .severe(QStringLiteral("OPEN.AS.WINDOWS.ERROR: ") + errorText(e), std::nullopt, currentStackTrace());
    }
}

}  // namespace

App::App(Options options, QWidget* parent) : QWidget(parent) {
    bloc_ = options.createBloc ? options.createBloc(this) : new AuthBloc(programAuthServices(this), this);
    AuthBloc::provide(this, bloc_);
    view_ = new AppView(bloc_, options.timeoutSessionSeconds, std::move(options.hooks), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // AppView clears this flag on the next successful login.
    if (Signer::instance().oauth.codeReceived)
        bloc_->add(sharedEvent<OnTokenEntraIDEvent>());
    else
        bloc_->add(sharedEvent<OnInitializedEvent>());
}

void App::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt calls showEvent again after each hide and show; the flag keeps the question to one per
    // App.
    if (askedHost_)
        return;
    askedHost_ = true;
    // The dropped task runs on by itself; it uses no member of App, so it may outlive the widget.
    askOpenedFile();
}
