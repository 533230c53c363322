#include "app/auth_wiring.h"

#include "auth/bloc/store_service_auth_store.h"
#include "core/biometric_credentials_service.h"
#include "core/clock.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/proxy_configurator.h"

AuthServices programAuthServices() {
    AuthServices s;
    s.repository = std::make_shared<QlcRepository>();
    s.store = std::make_shared<StoreServiceAuthStore>();
    s.proxySettings = [] { return StoreService::instance().getProxySettings(); };
    s.storeProxySettings = [](ProxySettings settings) {
        return StoreService::instance().storeProxySettings(std::move(settings));
    };
    s.configureProxy = [] { return ProxyConfigurator::instance().configure(); };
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
    s.biometric = []() -> BiometricCredentialsService& { return BiometricCredentialsService::instance(); };
    return s;
}
