/*
 * Wires the login machine to the program's own services. The store adapter and the functions look
 * up their singletons at each call, so defaults() itself fetches none of them. The proxy, logout
 * and biometric functions stay empty here and must be set before use, since calling an empty
 * std::function throws.
 */
#include "auth/bloc/auth_services.h"

#include "core/clock.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "platform/file_dialogs.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"

namespace {

class StoreServiceAuthStore final : public AuthStore {
public:
    QCoro::Task<> storeSignerLogin() override { return store().storeSignerLogin(); }
    QCoro::Task<> storeSignerLogout() override { return store().storeSignerLogout(); }
    QCoro::Task<> storeSignerSetting() override { return store().storeSignerSetting(); }
    QCoro::Task<> storeRealmInfo() override { return store().storeRealmInfo(); }
    QCoro::Task<> resetLoginInfo() override { return store().resetLoginInfo(); }
    QCoro::Task<> resetAll() override { return store().resetAll(); }
    QCoro::Task<> storeAnonymousAccess(bool flag) override { return store().storeAnonymousAccess(flag); }
    std::optional<bool> getAnonymousAccess() const override { return store().getAnonymousAccess(); }
    QCoro::Task<QString> zipCipherAndDownloadLog() override {
        // The platform's save dialog, reached through its injected layer.
        return store().zipCipherAndDownloadLog([](QString title, QString proposedName) {
            return FileDialogs::instance().saveFile(std::move(title), std::move(proposedName));
        });
    }

private:
    static StoreService& store() { return StoreService::instance(); }
};

}  // namespace

AuthServices AuthServices::defaults() {
    AuthServices s;
    // Held by shared_ptr, so copies of AuthServices work on the same repository and store.
    s.repository = std::make_shared<QlcRepository>();
    s.store = std::make_shared<StoreServiceAuthStore>();
    // The reference return type has to be spelled out: a lambda without it would return by value.
    s.webSignIn = []() -> WebSignIn& { return WebSignIn::instance(); };
    s.urlLauncher = []() -> UrlLauncher& { return UrlLauncher::instance(); };
    s.resetDocuments = [] {
        MultidocService& documents = MultidocService::instance();
        documents.reset();
        documents.submissionParams.otp.clear();
    };
    // The open-with poll runs from the first workspace machine until logout.
    s.disposeHandOver = [] { MethodChannelOmniBloc::instance().dispose(); };
    s.scheduler = []() -> Scheduler& { return Scheduler::instance(); };
    return s;
}
