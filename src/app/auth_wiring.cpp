/*
 * Fills the struct of services through which the login machine reaches the rest of the program.
 * The repository and the store are created at once and held by shared pointer, while the lambdas
 * look up their singletons only when called. Two coroutines serve sign-out: one settles what
 * happens to unsaved documents, the other turns the kept ones into lines for the user.
 */
#include "app/auth_wiring.h"

#include "auth/bloc/store_service_auth_store.h"
#include "core/biometric_credentials_service.h"
#include "core/clock.h"
#include "core/locale_service.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "documents/signed_keeping.h"
#include "documents/store_service_saving.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/view/sign_out_question.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/proxy_configurator.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// True lets the logout go on. With nothing to save no question is asked; otherwise stay gives
// false, discard gives true, and save gives true only if nothing is left to save after the
// download.
QCoro::Task<bool> confirmLogout(QPointer<QWidget> host) {
    StoreServiceSaving& saving = StoreServiceSaving::instance();
    if (!saving.isToSave())
        co_return true;
    // The host may be gone by the time of the sign-out; its QPointer is then null and the active
    // window is used.
    QWidget* window = host ? host->window() : QApplication::activeWindow();
    const SignOutQuestion::Answer answer = co_await SignOutQuestion::ask(window);
    switch (answer) {
        case SignOutQuestion::Answer::stay:
            co_return false;
        case SignOutQuestion::Answer::discard:
            co_return true;
        case SignOutQuestion::Answer::save:
            break;
    }
    co_await MultidocService::instance().downloadDocuments(QStringLiteral("signed"));
    // A cancelled or failed save keeps the user, and the documents, where they are.
    co_return !saving.isToSave();
}

QCoro::Task<QList<LocalisedText>> keepSignedForLogout() {
    const std::vector<KeptSigned> documents = co_await SignedKeeping::keepForLogout();
    QList<LocalisedText> lines;
    // A line holds a key and its arguments, the name and the path, and the key depends on whether
    // the document was saved. No kept documents give an empty list.
    for (const KeptSigned& kept : documents)
        lines.append(
            {QString::fromLatin1(kept.saved ? l10nKey("logout.kept.signed") : l10nKey("logout.kept.temporary")),
             {kept.name, kept.path}});
    co_return lines;
}

}  // namespace

AuthServices programAuthServices(QWidget* host) {
    AuthServices s;
    s.repository = std::make_shared<QlcRepository>();
    s.store = std::make_shared<StoreServiceAuthStore>();
    s.proxySettings = [] { return StoreService::instance().getProxySettings(); };
    s.storeProxySettings = [](ProxySettings settings) {
        return StoreService::instance().storeProxySettings(std::move(settings));
    };
    s.configureProxy = [] { return ProxyConfigurator::instance().configure(); };
    // The return type is spelled out because the lambda would otherwise deduce a value and copy
    // the singleton.
    s.webSignIn = []() -> WebSignIn& { return WebSignIn::instance(); };
    s.urlLauncher = []() -> UrlLauncher& { return UrlLauncher::instance(); };
    s.resetDocuments = [] {
        MultidocService& documents = MultidocService::instance();
        documents.reset();
        documents.submissionParams.otp.clear();
    };
    // A QPointer, because the lambda can outlive the widget.
    s.confirmLogout = [host = QPointer<QWidget>(host)] { return confirmLogout(host); };
    s.keepSignedForLogout = keepSignedForLogout;
    // The open-with poll runs from the first workspace machine until logout.
    s.disposeHandOver = [] { MethodChannelOmniBloc::instance().dispose(); };
    s.scheduler = []() -> Scheduler& { return Scheduler::instance(); };
    s.biometric = []() -> BiometricCredentialsService& { return BiometricCredentialsService::instance(); };
    return s;
}
