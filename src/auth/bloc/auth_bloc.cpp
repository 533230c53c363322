#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_events.h"
#include "core/biometric_credentials_service.h"
#include "core/client_environment.h"
#include "core/clock.h"
#include "core/coded_exception.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/trace_event.h"
#include "dash/bloc/dash_menus.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/bind_models.h"
#include "qlc/qlc_config2.h"

#include <QMetaObject>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace {

constexpr const char* kProperty = "quillora.authBloc";

const QString kUserIdField = QStringLiteral("userid");
const QString kPasswordField = QStringLiteral("password");

QString codeOf(const QLCGetSignerResponse& answer) { return answer.errorCode.value_or(QString()); }
QString messageOf(const QLCGetSignerResponse& answer) { return answer.errorMessage.value_or(QString()); }

QString kind(const AuthState& state) { return authStateTypeText(state.authType); }

}  // namespace

AuthBloc::AuthBloc(QObject* parent) : AuthBloc(AuthServices::defaults(), parent) {}

AuthBloc::AuthBloc(AuthServices services, QObject* parent)
    : Bloc(std::make_shared<AuthStateInitial>(), Logger::padded(QStringLiteral("AuthBloc"), 15), Dispatch::concurrent,
           parent),
      services_(std::move(services)) {
    handle<OnDiscoveryEvent>("ON.DISCOVERING: ", &AuthBloc::onDiscovery);
    handle<OnRealmResetEvent>("ON.REALM.RESET: ", &AuthBloc::onRealmReset);
    handle<OnAnonymousAccessEvent>("ON.ANONYMOUS.ACCESS: ", &AuthBloc::onAnonymousAccess);
    handle<OnCancelDomainSelectionEvent>("ON.CANCEL.DOMAIN: ", &AuthBloc::onCancelDomainSelection);
    handle<OnInitializedEvent>("ON.INITIALIZED: ", &AuthBloc::onInitialized);
    handle<OnShowEntraIDEvent>("ON.ENTRAID.SHOW: ", &AuthBloc::onShowEntraID);
    handle<OnTokenEntraIDEvent>("ON.ENTRAID.TOKEN: ", &AuthBloc::onTokenEntraID);
    handle<OnAuthenticationEvent>("ON.AUTHENTICATION: ", &AuthBloc::onAuthentication);
    handle<DashChangeEvent>("ON.DASH.CHANGE: ", &AuthBloc::onDashChange);
    handle<OnLogoutEvent>("ON.LOGOUT: ", &AuthBloc::onLogout);
    handle<OnLogoutSessionEvent>("ON.LOGOUT.SESSION: ", &AuthBloc::onLogoutSession);
    handle<OnDownloadLog>("ON.DOWNLOAD.LOG: ", &AuthBloc::onDownloadLog);
    handle<OnToPageSupport>(nullptr, &AuthBloc::onToPageSupport);
    handle<OnToRecoveryPassPage>(nullptr, &AuthBloc::onToRecoveryPassPage);
    handle<OnChangeLanguages>("ON.CHANGE.LANG: ", &AuthBloc::onChangeLanguages);
    handle<OnSettingsDialogEvent>("ON.SETTING.DIALOG: ", &AuthBloc::onSettingsDialog);
    handle<OnSettingsDialogClosingEvent>("ON.SETTING.DIALOG.CLOSE: ", &AuthBloc::doSettingsDialog);
    handle<OnChangeLogLevel>("ON.CHANGE.LOGLEVEL: ", &AuthBloc::onChangeLogLevel);
    handle<OnBiometricEnableEvent>("ON.BIO.ENABLE: ", &AuthBloc::onBiometricEnable);
    handle<OnBiometricDeclineEvent>("ON.BIO.DECLINE: ", &AuthBloc::onBiometricDecline);
    handle<OnCancelEntraIDEvent>("ON.ENTRAID.CANCEL: ", &AuthBloc::onCancelEntraID);

    // The login form's fields, once for every login machine of the run.
    MyFormValidator& validator = basicValidator();
    if (!validator.getController(kUserIdField))
        validator.addField(kUserIdField, std::make_shared<TextController>(), true, {{3, 60}}, QStringLiteral("Userid"));
    if (fieldText(kUserIdField).isEmpty())
        setFieldText(kUserIdField, Signer::instance().auth.userId);
    if (!validator.getController(kPasswordField))
        validator.addField(kPasswordField, std::make_shared<TextController>(), true, {{6, 60}},
                           QStringLiteral("Password"));

    // The browser came back: to the waiting Entra ID sign-in, or, with nobody waiting (a response
    // forwarded by a later start), as a code exchange of its own.
    connect(&services_.webSignIn(), &WebSignIn::redirected, this, &AuthBloc::onRedirected);
}

AuthBloc::~AuthBloc() { close(); }

template <typename E>
void AuthBloc::handle(const char* tag, Member member) {
    const QString text = tag ? QString::fromLatin1(tag) : QString();
    on<E>(
        [this, text, member](std::shared_ptr<const E> event, Emit) { return traced(text, member, std::move(event)); });
}

QCoro::Task<> AuthBloc::traced(QString tag, Member member, DashEventPtr event) {
    TraceEvent trace(tag);
    auto life = life_;
    try {
        co_await (this->*member)(trace, std::move(event));
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    if (!tag.isEmpty() && !life->closed)
        trace.traceCall(logger());
}

void AuthBloc::close() {
    if (entraWaiting_)
        Q_EMIT entraWaitEnded(loggedOut);
    Bloc::close();
}

QCoro::Task<bool> AuthBloc::delay(qint64 ms) {
    const bool open = co_await emitter().delay(ms);
    co_return open;
}

MyFormValidator& AuthBloc::basicValidator() {
    static MyFormValidator validator;
    return validator;
}

QString AuthBloc::fieldText(const QString& name) {
    const auto controller = basicValidator().getController(name);
    return controller ? controller->text() : QString();
}

void AuthBloc::setFieldText(const QString& name, const QString& text) {
    if (const auto controller = basicValidator().getController(name))
        controller->setText(text);
}

void AuthBloc::resetFieldTexts() {
    setFieldText(kUserIdField, QString());
    setFieldText(kPasswordField, QString());
}

AuthBloc* AuthBloc::of(const QObject* object) { return static_cast<AuthBloc*>(findAs(object, kProperty)); }

void AuthBloc::provide(QObject* holder, AuthBloc* bloc) { provideAs(holder, kProperty, bloc); }

// ---- the turn of one sign-in, store writes, clearing

quint64 AuthBloc::enterSignIn() {
    if (signInOwner_)
        return 0;
    signInOwner_ = ++signInNext_;
    return signInOwner_;
}

void AuthBloc::leaveSignIn(quint64 ticket) {
    if (holdsSignIn(ticket))
        signInOwner_ = 0;
}

void AuthBloc::track(QCoro::Task<> write) {
    ++pendingWrites_;
    [](AuthBloc* self, std::shared_ptr<bloc_detail::Life> life, QCoro::Task<> w) -> QCoro::Task<> {
        const Logger logger = self->logger();
        try {
            co_await std::move(w);
        } catch (const std::exception& e) {
            logger.severe(QStringLiteral("ERROR: ") + errorText(e), std::nullopt, currentStackTrace());
        }
        if (!life->closed && --self->pendingWrites_ == 0)
            Q_EMIT self->storeWritesSettled();
    }(this, life_, std::move(write));
}

QCoro::Task<> AuthBloc::storeWritesDone() {
    while (pendingWrites_ > 0)
        co_await qCoro(this, &AuthBloc::storeWritesSettled);
}

void AuthBloc::clearSecrets() {
    Signer& signer = Signer::instance();
    signer.auth.password.clear();
    signer.auth.signaturePassword.clear();
    signer.auth.bearerToken.clear();
    signer.accessToken = AccessToken();
    pendingUserId_.reset();
    pendingPassword_.reset();
    if (services_.resetDocuments)
        services_.resetDocuments();
}

QCoro::Task<> AuthBloc::clearBinding() {
    Signer::instance().loggedIn = false;
    clearSecrets();
    forgetSigner();
    co_await services_.repository->clearAuthorization();
}

void AuthBloc::forgetSigner() {
    Signer& signer = Signer::instance();
    // The session keeps the code the login page is to show.
    const SignerSession session = signer.session;
    signer.reset();
    signer.session = session;
    signer.customerCode.reset();
    signer.surName.reset();
    signer.givenName.reset();
    signer.email.reset();
    signer.certificate = SignerCertificate();
    signer.token = SignerToken();
    signer.perm = SignerPerm();
    GlobalSettings::resetInstance();
    // In place: the menu views hold these lists.
    DashMenus& menus = DashMenus::instance();
    menus.layouts.clear();
    menus.settings.clear();
    menus.languages.clear();
}

void AuthBloc::endSession() {
    // The sign-in still running loses its turn: whatever it gets later is dropped.
    signInOwner_ = 0;
    tokenHandOver_ = 0;
    if (entraWaiting_)
        Q_EMIT entraWaitEnded(loggedOut);
    if (services_.disposeHandOver)
        services_.disposeHandOver();
    Signer::instance().loggedIn = false;
    clearSecrets();
    runDetached(services_.repository->clearAuthorization(), logger());
}

void AuthBloc::onRedirected(const QMap<QString, QString>& params) {
    Signer::instance().oauth.receive(params);
    if (entraWaiting_)
        Q_EMIT entraWaitEnded(redirected);
    else
        add(sharedEvent<OnTokenEntraIDEvent>());
}

// ---- handlers

QCoro::Task<> AuthBloc::onDiscovery(TraceEvent& trace, DashEventPtr event) {
    const auto* discovery = static_cast<const OnDiscoveryEvent*>(event.get());
    if (!co_await delay(200))
        co_return;
    auto life = life_;
    co_await services_.repository->discovery();
    if (life->closed)
        co_return;
    // The outcome of this discovery travels with its own state.
    const Globals& globals = Globals::instance();
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    auto state = std::make_shared<AuthStateDiscovered>();
    state->checkId = discovery->checkId;
    state->discoveryOk = globals.discoveryOk;
    state->discoveryErrorCode = globals.discoveryErrorCode;
    state->realm = env.realm;
    state->serviceKey = env.key;
    state->oauth2 = globals.oauth2Flag;
    state->update();
    emitState(state);
    trace.append(kind(*state));
}

QCoro::Task<> AuthBloc::onRealmReset(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    co_await performFullReset();
    if (life->closed)
        co_return;
    auto state = updatedState<AuthStateEdit>();
    emitState(state);
    trace.append(kind(*state));
}

QCoro::Task<> AuthBloc::performFullReset() {
    auto life = life_;
    // The reset ends on the login form: whoever was signed in is signed out first, as by a
    // logout, so that no session, document or time-out outlives it.
    setFieldText(kPasswordField, QString());
    endSession();
    track(services_.store->storeSignerLogout());
    Signer::instance().anonymousUpgrade = false;
    forgetSigner();

    ClientEnvironment::quilEnv().reset();
    Globals::instance().oauth2Flag = QStringLiteral("false");
    ClientEnvironment::templateLayout() = LayoutPageType::due;

    track(services_.store->resetLoginInfo());
    // Nothing this machine wrote may land after the erase.
    co_await storeWritesDone();
    co_await services_.store->resetAll();

    Signer::instance().anonymous = false;
    SignerSettings::instance().recoveryUrl.clear();
    co_await services_.repository->clearAuthorization();
    co_await services_.repository->discovery();
    BiometricCredentialsService& biometric = BiometricCredentialsService::instance();
    co_await biometric.clear();
    co_await biometric.setDeclined(false);
    if (life->closed)
        co_return;
    setFieldText(kUserIdField, QString());
    setFieldText(kPasswordField, QString());
}

QCoro::Task<> AuthBloc::onAnonymousAccess(TraceEvent& trace, DashEventPtr) { co_await anonymousSignIn(trace); }

QCoro::Task<> AuthBloc::anonymousSignIn(TraceEvent& trace) {
    const quint64 ticket = enterSignIn();
    if (!ticket) {
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        co_return;
    }
    auto life = life_;
    std::exception_ptr failure;
    try {
        co_await bootstrapAnonymousAccess(trace, ticket);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!life->closed)
        leaveSignIn(ticket);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AuthBloc::bootstrapAnonymousAccess(TraceEvent& trace, quint64 ticket) {
    auto life = life_;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    trace.append(QLatin1Char('|') + uuid);
    Signer& signer = Signer::instance();
    // Nothing of an earlier user travels into the anonymous session.
    clearSecrets();
    signer.reset();
    signer.auth.entraIdId.clear();
    signer.loggedIn = true;
    signer.anonymous = true;
    signer.auth.userId = uuid;
    try {
        co_await anonymousSettings();
        co_await services_.store->storeAnonymousAccess(true);
    } catch (...) {
        signer.loggedIn = false;
        signer.anonymous = false;
        throw;
    }
    if (life->closed)
        co_return;
    if (!holdsSignIn(ticket)) {
        trace.append(QStringLiteral("|DROPPED.LOGOUT"));
        signer.loggedIn = false;
        signer.anonymous = false;
        co_return;
    }
    trace.append(QStringLiteral("|RES.OK"));
    auto state = updatedState<AuthStateSuccess>();
    emitState(state);
    trace.append(QLatin1Char('|') + kind(*state));
}

QCoro::Task<> AuthBloc::anonymousSettings() {
    GlobalSettings::instance().fromJson(co_await GlobalSettings::parserJsonFromAssets());
    co_await BindModels::bindSignerSettings();
    SignerSettings::instance().recoveryUrl.clear();
    QlcConfig2::instance().setEnvironmentToUse();
    DashMenus::instance().reset();
}

void AuthBloc::keepAnonymous() {
    const Signer& signer = Signer::instance();
    anonymousKept_.reset();
    if (signer.anonymous && signer.loggedIn)
        anonymousKept_ = signer.auth;
}

QCoro::Task<> AuthBloc::restoreAnonymous(TraceEvent& trace, bool cleared) {
    if (!anonymousKept_)
        co_return;
    const SignerAuth auth = *anonymousKept_;
    anonymousKept_.reset();
    auto life = life_;
    Signer& signer = Signer::instance();
    if (cleared) {
        try {
            co_await anonymousSettings();
        } catch (const std::exception& e) {
            trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        }
        if (life->closed)
            co_return;
    }
    signer.auth = auth;
    signer.loggedIn = true;
    signer.anonymous = true;
    trace.append(QStringLiteral("|ANONYMOUS.KEPT"));
}

QCoro::Task<> AuthBloc::onCancelDomainSelection(TraceEvent& trace, DashEventPtr) {
    Globals::instance().realmKey.clear();
    auto state = updatedState<AuthStateEdit>();
    emitState(state);
    trace.append(kind(*state));
    co_return;
}

QCoro::Task<> AuthBloc::onInitialized(TraceEvent& trace, DashEventPtr) {
    if (!co_await delay(200))
        co_return;
    if (services_.store->getAnonymousAccess().value_or(false)) {
        trace.append(QStringLiteral("|ANONYMOUS.AUTO"));
        co_await anonymousSignIn(trace);
        co_return;
    }
    auto state = updatedState<AuthStateEdit>();
    emitState(state);
    trace.append(kind(*state));
}

QCoro::Task<> AuthBloc::onShowEntraID(TraceEvent& trace, DashEventPtr) {
    const quint64 ticket = enterSignIn();
    if (!ticket) {
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        co_return;
    }
    auto life = life_;
    Signer& signer = Signer::instance();
    keepAnonymous();
    SignerOauth& oauth = signer.oauth;
    WebSignIn& web = services_.webSignIn();
    // A platform failure: its code and message; empty while the sign-in goes on.
    QString failureCode;
    QString failureMessage;
    try {
        const QUrl address(oauth.urlAuthorizeLogon(signer.auth.entraIdId));
        logger().fine(QStringLiteral("ON.ENTRAID.SHOW "));
        const QUrl redirect(oauth.redirectUri);
        trace.append(QStringLiteral("|AUTH.URL.OK|SCHEME=") + redirect.scheme());
        emitState(updatedState<AuthStateTokenProgress>());

        oauth.codeReceived = false;
        if (WebSignIn::isLoopbackRedirect(redirect) && !web.listen(redirect)) {
            failureCode = QStringLiteral("LISTEN");
            failureMessage = QStringLiteral("The redirect address cannot be listened on");
        } else if (!services_.urlLauncher().open(address)) {
            failureCode = QStringLiteral("LAUNCH");
            failureMessage = QStringLiteral("The browser cannot be opened");
        } else {
            entraWaiting_ = true;
            Scheduler& scheduler = services_.scheduler();
            const Scheduler::TaskId timer = scheduler.schedule(kEntraIdWaitMs, [this, life] {
                if (!life->closed && entraWaiting_)
                    Q_EMIT entraWaitEnded(timedOut);
            });
            const int end = co_await qCoro(this, &AuthBloc::entraWaitEnded);
            if (life->closed)
                co_return;
            entraWaiting_ = false;
            scheduler.cancel(timer);
            switch (end) {
                case redirected:
                    if (!web.lastError().isEmpty() || oauth.code.isEmpty()) {
                        failureCode = web.lastError().isEmpty() ? QStringLiteral("NO.CODE") : web.lastError();
                        failureMessage = web.lastErrorDescription();
                        break;
                    }
                    trace.append(QStringLiteral("|CALLBACK.RECEIVED"));
                    // The exchange takes over this sign-in's turn.
                    tokenHandOver_ = ticket;
                    add(sharedEvent<OnTokenEntraIDEvent>());
                    co_return;
                case cancelled:
                    failureCode = QStringLiteral("CANCELLED");
                    break;
                case timedOut:
                    failureCode = QStringLiteral("TIMEOUT");
                    break;
                default:
                    // A logout ended the wait; its state is the one shown.
                    web.stop();
                    trace.append(QStringLiteral("|LOGGED.OUT"));
                    co_return;
            }
        }
        trace.append(QStringLiteral("|EXC.PLT: ") + failureCode + QLatin1Char('|') + failureMessage);
    } catch (const CodedException& e) {
        trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('|') + e.message);
        failureMessage = e.message;
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        failureMessage.clear();
    }
    if (life->closed)
        co_return;
    // Every end of the wait but a redirect is a failed Entra ID sign-in.
    web.stop();
    oauth.codeReceived = false;
    leaveSignIn(ticket);
    signer.session.callback(QStringLiteral("028A"), failureMessage);
    emitState(updatedState<AuthStateFailure>());
}

QCoro::Task<> AuthBloc::onCancelEntraID(TraceEvent& trace, DashEventPtr) {
    if (entraWaiting_) {
        trace.append(QStringLiteral("|CANCELLED"));
        Q_EMIT entraWaitEnded(cancelled);
    }
    co_return;
}

QCoro::Task<bool> AuthBloc::bindAccepted(QLCGetSignerResponse answer, quint64 ticket) {
    auto life = life_;
    Signer& signer = Signer::instance();
    signer.reset();
    BindModels::bindGetSigner(signer, answer);
    co_await BindModels::bindSignerSettings();
    if (life->closed)
        co_return false;
    if (!holdsSignIn(ticket))
        co_return false;
    DashMenus::instance().reset();
    track(services_.store->storeSignerLogin());
    co_return true;
}

QCoro::Task<> AuthBloc::onTokenEntraID(TraceEvent& trace, DashEventPtr) {
    quint64 ticket = holdsSignIn(tokenHandOver_) ? tokenHandOver_ : enterSignIn();
    tokenHandOver_ = 0;
    if (!ticket) {
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        co_return;
    }
    auto life = life_;
    Signer& signer = Signer::instance();
    keepAnonymous();
    SignerOauth& oauth = signer.oauth;
    trace.append(oauth.realm + QStringLiteral(" | ") + oauth.tenantId + QLatin1Char(' '));
    auto progress = updatedState<AuthStateTokenProgress>();
    emitState(progress);
    trace.append(QLatin1Char('|') + kind(*progress));
    if (!co_await delay(500))
        co_return;
    if (!holdsSignIn(ticket)) {
        trace.append(QStringLiteral("|DROPPED.LOGOUT"));
        co_return;
    }

    AuthStatePtr result;
    bool accepted = false;
    bool dropped = false;
    bool failedAfterYes = false;
    try {
        const QLCGetSignerResponse answer = co_await services_.repository->tokenAvailable(
            oauth.realm, oauth.clientId, oauth.code, oauth.state, oauth.codeVerifier);
        if (life->closed)
            co_return;
        oauth.codeReceived = false;
        if (!holdsSignIn(ticket)) {
            dropped = true;
        } else {
            signer.loggedIn = false;
            if (answer.success) {
                accepted = true;
                if (co_await bindAccepted(answer, ticket)) {
                    signer.loggedIn = true;
                    trace.append(QStringLiteral("|RES.OK"));
                    result = std::make_shared<AuthStateSuccess>();
                } else {
                    dropped = true;
                }
            } else {
                trace.append(QStringLiteral("|RES.KO: ") + codeOf(answer) + QLatin1Char('|') + messageOf(answer));
                signer.session.callback(QStringLiteral("028A"), messageOf(answer));
                result = std::make_shared<AuthStateFailure>();
            }
        }
    } catch (const CodedException& e) {
        trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('|') + e.message);
        signer.session.callback(QStringLiteral("028A"), e.message);
        result = std::make_shared<AuthStateFailure>();
        failedAfterYes = accepted;
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        signer.session.callback(QStringLiteral("028A"), QString());
        result = std::make_shared<AuthStateFailure>();
        failedAfterYes = accepted;
    }
    if (dropped)
        result.reset();
    if (!life->closed)
        co_await finishSignIn(trace, ticket, result, dropped || failedAfterYes);
}

QCoro::Task<> AuthBloc::finishSignIn(TraceEvent& trace, quint64 ticket, AuthStatePtr result, bool clear) {
    auto life = life_;
    // A failure after the service said yes, or a logout meanwhile, leaves nothing of the sign-in.
    if (clear)
        co_await clearBinding();
    if (life->closed)
        co_return;
    if (!result) {
        anonymousKept_.reset();
        trace.append(QStringLiteral("|DROPPED.LOGOUT"));
        co_return;
    }
    if (dynamic_cast<const AuthStateFailure*>(result.get())) {
        co_await restoreAnonymous(trace, clear);
        if (life->closed)
            co_return;
    }
    anonymousKept_.reset();
    leaveSignIn(ticket);
    result->update();
    emitState(result);
}

QCoro::Task<> AuthBloc::onAuthentication(TraceEvent& trace, DashEventPtr) {
    const quint64 ticket = enterSignIn();
    if (!ticket) {
        // Enter under the spinner, or a second button press.
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        co_return;
    }
    auto life = life_;
    Signer& signer = Signer::instance();
    keepAnonymous();
    signer.loggedIn = false;
    signer.auth.userId = fieldText(kUserIdField).trimmed();
    signer.auth.password = fieldText(kPasswordField).trimmed();
    signer.auth.signaturePassword.clear();
    trace.append(QLatin1Char('|') + signer.auth.userId + QStringLiteral("|*******"));

    if (signer.auth.userId.size() < 3 || signer.auth.password.size() < 6) {
        signer.session.callback(QStringLiteral("010"));
        co_await restoreAnonymous(trace, false);
        if (life->closed)
            co_return;
        auto state = updatedState<AuthStateFailure>();
        emitState(state);
        trace.append(QLatin1Char('|') + kind(*state));
        leaveSignIn(ticket);
        co_return;
    }
    auto progress = std::make_shared<AuthStateInProgress>();
    trace.append(QLatin1Char('|') + authStateTypeText(AuthStateType::inProgress));
    progress->update();
    emitState(progress);
    if (!co_await delay(500))
        co_return;
    if (!holdsSignIn(ticket)) {
        trace.append(QStringLiteral("|DROPPED.LOGOUT"));
        co_return;
    }

    AuthStatePtr result;
    std::optional<QLCGetSignerResponse> answer;
    bool dropped = false;
    bool failedAfterYes = false;
    try {
        const SignerAuth used = signer.auth;
        answer = co_await services_.repository->loginAvailable(used);
        if (life->closed)
            co_return;
        if (!holdsSignIn(ticket)) {
            dropped = true;
        } else if (answer->success) {
            signer.loggedIn = true;
            if (!co_await bindAccepted(*answer, ticket)) {
                dropped = true;
            } else {
                track(services_.store->storeAnonymousAccess(false));
                runDetached(services_.repository->scan(used), logger());
                trace.append(QStringLiteral("|RES.OK"));
                BiometricCredentialsService& biometric = BiometricCredentialsService::instance();
                const bool holdsCredentials = co_await biometric.hasStored();
                if (holdsCredentials) {
                    const bool stored = co_await biometric.store({used.userId, used.password});
                    trace.append(stored ? QStringLiteral("|BIO.UPDATED") : QStringLiteral("|BIO.UPDATE.FAILED"));
                }
                const bool prompt = co_await shouldPromptBiometricEnrollment();
                if (prompt) {
                    pendingUserId_ = used.userId;
                    pendingPassword_ = used.password;
                    trace.append(QStringLiteral("|BIO.PROMPT"));
                    result = std::make_shared<AuthStateBiometricEnrollmentPrompt>();
                } else {
                    result = std::make_shared<AuthStateSuccess>();
                }
            }
        } else {
            trace.append(QStringLiteral("|RES.KO: ") + codeOf(*answer) + QLatin1Char('|') + messageOf(*answer));
            signer.session.callback(codeOf(*answer), messageOf(*answer));
            result = std::make_shared<AuthStateFailure>();
        }
    } catch (const CodedException& e) {
        trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('|') + e.message);
        signer.session.callback(e.code, e.message);
        result = std::make_shared<AuthStateFailure>();
        failedAfterYes = answer && answer->success;
    } catch (const std::exception& e) {
        failedAfterYes = answer && answer->success;
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        const QLCGetSignerResponse none = answer.value_or(QLCGetSignerResponse::empty());
        trace.append(QStringLiteral("|RES.KO: ") + codeOf(none) + QLatin1Char('|') + messageOf(none));
        signer.session.callback(codeOf(none), messageOf(none));
        result = std::make_shared<AuthStateFailure>();
    }
    if (dropped)
        result.reset();
    if (!life->closed)
        co_await finishSignIn(trace, ticket, result, dropped || failedAfterYes);
}

QCoro::Task<bool> AuthBloc::shouldPromptBiometricEnrollment() {
    try {
        // One await after the other: g++ 12 mishandles an await inside a condition.
        BiometricCredentialsService& biometric = BiometricCredentialsService::instance();
        const BiometricSupport support = co_await biometric.support();
        const bool stored = co_await biometric.hasStored();
        const bool declined = co_await biometric.isDeclined();
        co_return support == BiometricSupport::available && !stored && !declined;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> AuthBloc::onDashChange(TraceEvent& trace, DashEventPtr event) {
    SignerSettings::instance().dashKey = static_cast<const DashChangeEvent*>(event.get())->key;
    DashMenus::instance().reset();
    auto state = updatedState<AuthStateSuccess>();
    emitState(state);
    trace.append(kind(*state));
    co_return;
}

QCoro::Task<> AuthBloc::onLogout(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    setFieldText(kPasswordField, QString());
    endSession();
    track(services_.store->storeSignerLogout());
    Signer& signer = Signer::instance();
    if (signer.anonymousUpgrade) {
        // Signed in from the workspace's anonymous modal: back to anonymous access.
        signer.anonymousUpgrade = false;
        signer.anonymousReturn = true;
        Globals::instance().realmKey.clear();
        co_await services_.store->storeAnonymousAccess(true);
        if (life->closed)
            co_return;
    }
    signer.anonymous = false;
    auto state = updatedState<AuthStateEdit>();
    emitState(state);
    trace.append(kind(*state));
}

QCoro::Task<> AuthBloc::onLogoutSession(TraceEvent& trace, DashEventPtr) {
    setFieldText(kPasswordField, QString());
    endSession();
    track(services_.store->storeSignerLogout());
    Signer::instance().session.callback(QStringLiteral("140"));
    auto state = updatedState<AuthStateEdit>();
    state->authType = AuthStateType::failure;
    trace.append(kind(*state));
    emitState(state);
    co_return;
}

QCoro::Task<> AuthBloc::onDownloadLog(TraceEvent& trace, DashEventPtr) {
    // One export at a time: a second press while the first runs is dropped.
    if (logExportRunning_) {
        trace.append(QStringLiteral("|RUNNING"));
        co_return;
    }
    auto life = life_;
    logExportRunning_ = true;
    Q_EMIT logExportChanged(true);
    std::exception_ptr failure;
    QString path;
    try {
        path = co_await services_.store->zipCipherAndDownloadLog();
    } catch (...) {
        failure = std::current_exception();
    }
    if (life->closed) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    logExportRunning_ = false;
    Q_EMIT logExportChanged(false);
    if (failure) {
        // The dialog that asked tells the user; the trace line keeps the reason.
        Q_EMIT noticeRaised(QString::fromLatin1(kNoticeLogExportFailed));
        std::rethrow_exception(failure);
    }
    logger().fine(QStringLiteral("FILE COMPRESSED ") + path);
}

QCoro::Task<> AuthBloc::onToPageSupport(TraceEvent&, DashEventPtr) {
    runDetached(services_.repository->openSupportPage(), logger());
    co_return;
}

QCoro::Task<> AuthBloc::onToRecoveryPassPage(TraceEvent&, DashEventPtr) {
    auto life = life_;
    bool known = true;
    bool failed = false;
    try {
        known = co_await services_.repository->openRecoveryPage();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("ON.PAGE.RECOVERY: |EXC.EXC: ") + errorText(e));
        failed = true;
    }
    if (life->closed)
        co_return;
    if (failed)
        Q_EMIT noticeRaised(QString::fromLatin1(kNoticeRecoveryFailed));
    else if (!known)
        emitState(updatedState<AuthStateRecoveryUnavailable>());
}

QCoro::Task<> AuthBloc::onChangeLanguages(TraceEvent& trace, DashEventPtr event) {
    auto life = life_;
    const LanguageTypes language = static_cast<const OnChangeLanguages*>(event.get())->selectedLanguage;
    SignerSettings& settings = SignerSettings::instance();
    trace.append(settings.languageCode() + QStringLiteral("->") + languageCode(language));
    settings.selectedLanguage = language;
    track(services_.store->storeSignerSetting());
    co_await LocaleService::instance().change(language);
    if (!life->closed)
        emitState(std::make_shared<auth::LanguageState>());
}

QCoro::Task<> AuthBloc::onSettingsDialog(TraceEvent& trace, DashEventPtr) {
    emitState(updatedState<AuthStateShowSettings>());
    trace.append(QStringLiteral("|OPEN"));
    co_return;
}

QCoro::Task<> AuthBloc::doSettingsDialog(TraceEvent&, DashEventPtr) {
    emitState(updatedState<AuthStateSettingsHiddenState>());
    co_return;
}

QCoro::Task<> AuthBloc::onChangeLogLevel(TraceEvent& trace, DashEventPtr) {
    trace.append(SignerSettings::instance().logLevel + QLatin1Char('|') + Logging::rootLevel().name());
    track(services_.store->storeSignerSetting());
    emitState(updatedState<AuthStateShowSettings>());
    co_return;
}

QCoro::Task<> AuthBloc::onBiometricEnable(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    const std::optional<QString> userId = std::exchange(pendingUserId_, std::nullopt);
    const std::optional<QString> password = std::exchange(pendingPassword_, std::nullopt);
    if (!userId || !password) {
        trace.append(QStringLiteral("|NO.PENDING.CREDS"));
    } else {
        const bool saved = co_await BiometricCredentialsService::instance().store({*userId, *password});
        trace.append(saved ? QStringLiteral("|SAVED") : QStringLiteral("|SAVE.FAILED"));
    }
    if (!life->closed)
        emitState(updatedState<AuthStateSuccess>());
}

QCoro::Task<> AuthBloc::onBiometricDecline(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    pendingUserId_.reset();
    pendingPassword_.reset();
    co_await BiometricCredentialsService::instance().setDeclined(true);
    trace.append(QStringLiteral("|DECLINED.PERSISTED"));
    if (!life->closed)
        emitState(updatedState<AuthStateSuccess>());
}
