#pragma once

#include "auth/bloc/auth_services.h"
#include "auth/bloc/store_service_auth_store.h"
#include "core/biometric_credentials_service.h"
#include "core/clock.h"
#include "core/models/global_settings.h"
#include "core/save_target.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/proxy_configurator.h"

#include <QStringList>

#include <coroutine>
#include <functional>
#include <utility>
#include <vector>

// A repository that answers from the test's script after a pause in virtual time, and counts
// what it was asked.
class FakeAuthRepository final : public QlcRepository {
public:
    // Pause before each sign-in or exchange answer.
    qint64 answerDelayMs = 0;
    // Pause of the background scan.
    qint64 scanDelayMs = 0;
    std::function<QLCGetSignerResponse(const SignerAuth&)> loginAnswer = [](const SignerAuth& auth) {
        return profile(auth.userId);
    };
    std::function<QLCGetSignerResponse()> tokenAnswer = [] { return profile(QStringLiteral("entra.user")); };
    std::function<void()> discoveryEffect;
    bool recoveryKnown = true;

    QList<SignerAuth> logins;
    int discoveries = 0;
    int scans = 0;
    int scansDone = 0;
    int tokens = 0;
    int clears = 0;
    int supportPages = 0;

    // An accepted sign-in of userId with a token, an e-mail and a name.
    static QLCGetSignerResponse profile(const QString& userId) {
        QLCGetSignerResponse answer = QLCGetSignerResponse::empty();
        answer.success = true;
        answer.errorCode.reset();
        answer.errorMessage.reset();
        answer.userId = userId;
        answer.email = userId + QStringLiteral("@example.test");
        answer.surName = QStringLiteral("Bianchi");
        answer.accessToken.accessToken = QStringLiteral("tok-") + userId + QStringLiteral("-secret");
        return answer;
    }

    QCoro::Task<> discovery() override {
        ++discoveries;
        if (discoveryEffect)
            discoveryEffect();
        co_await Scheduler::instance().delay(answerDelayMs);
    }
    QCoro::Task<QLCGetSignerResponse> loginAvailable(SignerAuth auth) override {
        logins.append(auth);
        co_await Scheduler::instance().delay(answerDelayMs);
        co_await loadBuiltInSettings();
        co_return loginAnswer(auth);
    }
    QCoro::Task<> scan(SignerAuth) override {
        ++scans;
        co_await Scheduler::instance().delay(scanDelayMs);
        ++scansDone;
    }
    QCoro::Task<QLCGetSignerResponse> tokenAvailable(QString, QString, QString, QString, QString) override {
        ++tokens;
        co_await Scheduler::instance().delay(answerDelayMs);
        co_await loadBuiltInSettings();
        co_return tokenAnswer();
    }
    // The address is known but the page does not open.
    bool recoveryFails = false;
    QCoro::Task<bool> openRecoveryPage() override {
        if (recoveryFails)
            throw std::runtime_error("the browser cannot be opened");
        co_return recoveryKnown;
    }
    // The support page does not open.
    bool supportFails = false;
    QCoro::Task<bool> openSupportPage() override {
        ++supportPages;
        co_return !supportFails;
    }
    QCoro::Task<> clearAuthorization() override {
        ++clears;
        co_return;
    }

private:
    // As an answer without a settings document of its own: the built-in one is read.
    static QCoro::Task<> loadBuiltInSettings() {
        GlobalSettings::instance().fromJson(co_await GlobalSettings::parserJsonFromAssets());
    }
};

// A store that finishes each write after a pause in virtual time and records, in order, the
// writes as they complete and every erase.
class FakeAuthStore final : public AuthStore {
public:
    qint64 writeDelayMs = 0;
    std::optional<bool> anonymousAccess;
    QStringList done;

    QCoro::Task<> storeSignerLogin() override { return write(QStringLiteral("login")); }
    QCoro::Task<> storeSignerLogout() override { return write(QStringLiteral("logout")); }
    QCoro::Task<> storeSignerSetting() override { return write(QStringLiteral("setting")); }
    QCoro::Task<> storeRealmInfo() override { return write(QStringLiteral("realm")); }
    QCoro::Task<> resetLoginInfo() override { return write(QStringLiteral("resetLoginInfo")); }
    QCoro::Task<> resetAll() override {
        anonymousAccess.reset();
        done.append(QStringLiteral("resetAll"));
        co_return;
    }
    QCoro::Task<> storeAnonymousAccess(bool flag) override {
        co_await write(flag ? QStringLiteral("anonymous:true") : QStringLiteral("anonymous:false"));
        anonymousAccess = flag;
    }
    std::optional<bool> getAnonymousAccess() const override { return anonymousAccess; }
    // The export fails as the archive's own failures do, or refuses the chosen name.
    bool exportFails = false;
    bool exportRefused = false;
    // How long an export takes, and how many were started.
    qint64 exportDelayMs = 0;
    int exports = 0;
    // How many times the login tour was stored as seen.
    int loginToursSeen = 0;
    void markLoginTutorialSeen() override { ++loginToursSeen; }
    QCoro::Task<QString> zipCipherAndDownloadLog() override {
        ++exports;
        co_await Scheduler::instance().delay(exportDelayMs);
        if (exportFails)
            throw std::runtime_error("the log archive cannot be written");
        if (exportRefused)
            throw SaveTargetRefused(QStringLiteral("/tmp/planted.zip.p7e"));
        co_return QStringLiteral("/tmp/logs.zip");
    }

private:
    QCoro::Task<> write(QString name) {
        co_await Scheduler::instance().delay(writeDelayMs);
        done.append(name);
    }
};

// A biometric store of a platform that has biometrics: it reports the support the test sets,
// keeps what it is given and counts the questions. Hanging, it answers no question until
// released (at the latest when it goes).
class FakeBiometricCredentials final : public BiometricCredentialsService {
public:
    ~FakeBiometricCredentials() override { release(); }

    BiometricSupport supported = BiometricSupport::available;
    std::optional<BiometricCredentials> stored;
    bool declined = false;
    int clears = 0;
    bool hanging = false;
    int asked = 0;  // questions asked while hanging

    QCoro::Task<BiometricSupport> support() override {
        Answer waiting{this};
        co_await waiting;
        co_return supported;
    }
    QCoro::Task<bool> hasStored() override {
        Answer waiting{this};
        co_await waiting;
        co_return stored.has_value();
    }
    QCoro::Task<bool> isDeclined() override {
        Answer waiting{this};
        co_await waiting;
        co_return declined;
    }
    QCoro::Task<> setDeclined(bool flag) override {
        Answer waiting{this};
        co_await waiting;
        declined = flag;
    }
    QCoro::Task<bool> store(BiometricCredentials credentials) override {
        Answer waiting{this};
        co_await waiting;
        stored = std::move(credentials);
        co_return true;
    }
    // Answers every question left waiting.
    void release() {
        for (auto h : std::exchange(pending_, {}))
            h.resume();
    }
    QCoro::Task<std::optional<BiometricCredentials>> authenticateAndLoad() override { co_return stored; }
    QCoro::Task<> clear() override {
        ++clears;
        stored.reset();
        co_return;
    }

private:
    struct Answer {
        FakeBiometricCredentials* store;
        bool await_ready() const noexcept { return !store->hanging; }
        void await_suspend(std::coroutine_handle<> h) const {
            ++store->asked;
            store->pending_.push_back(h);
        }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> pending_;
};

// The program's own login services, as the tests of the machines' layer build them (the
// program wires its own in src/app/, above that layer).
inline AuthServices realAuthServices() {
    AuthServices services;
    services.repository = std::make_shared<QlcRepository>();
    services.store = std::make_shared<StoreServiceAuthStore>();
    services.proxySettings = [] { return StoreService::instance().getProxySettings(); };
    services.storeProxySettings = [](ProxySettings settings) {
        return StoreService::instance().storeProxySettings(std::move(settings));
    };
    services.configureProxy = [] { return ProxyConfigurator::instance().configure(); };
    services.webSignIn = []() -> WebSignIn& { return WebSignIn::instance(); };
    services.urlLauncher = []() -> UrlLauncher& { return UrlLauncher::instance(); };
    services.resetDocuments = [] {
        MultidocService& documents = MultidocService::instance();
        documents.reset();
        documents.submissionParams.otp.clear();
    };
    services.disposeHandOver = [] { MethodChannelOmniBloc::instance().dispose(); };
    services.scheduler = []() -> Scheduler& { return Scheduler::instance(); };
    services.biometric = []() -> BiometricCredentialsService& { return BiometricCredentialsService::instance(); };
    return services;
}

// The login machine's services with both fakes; the rest are the program's own.
inline AuthServices fakeAuthServices(std::shared_ptr<FakeAuthRepository> repository,
                                     std::shared_ptr<FakeAuthStore> store) {
    AuthServices services = realAuthServices();
    services.repository = std::move(repository);
    services.store = std::move(store);
    return services;
}
