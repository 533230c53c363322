#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_bloc_shared.h"
#include "core/biometric_credentials_service.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "core/within.h"
#include "dash/bloc/dash_menus.h"

#include <qcoro/qcorosignal.h>

using namespace auth_bloc;
// ---- the turn of one sign-in, store writes, clearing

quint64 AuthBloc::enterSignIn() {
    if (signInOwner_)
        return 0;
    signInOwner_ = ++signInNext_;
    return signInOwner_;
}

quint64 AuthBloc::enterUserSignIn(TraceEvent& trace, quint64 held) {
    const quint64 ticket = held ? held : enterSignIn();
    if (!ticket) {
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        return 0;
    }
    keepAnonymous();
    return ticket;
}

QCoro::Task<bool> AuthBloc::progressPause(TraceEvent& trace, quint64 ticket) {
    const bool alive = co_await delay(500);
    if (!alive)
        co_return false;
    if (!holdsSignIn(ticket)) {
        trace.append(QStringLiteral("|DROPPED.LOGOUT"));
        co_return false;
    }
    co_return true;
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
    entraWait_.end(loggedOut);
    if (services_.disposeHandOver)
        services_.disposeHandOver();
    Signer::instance().loggedIn = false;
    clearSecrets();
    runDetached(services_.repository->clearAuthorization(), logger());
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
    // The login page comes at once, veiled while the steps below wait on the store and the network.
    auto waiting = std::make_shared<AuthStateInProgress>();
    waiting->update();
    emitState(waiting);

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
    BiometricCredentialsService& biometric = services_.biometric();
    // Held no longer than any other secure-store call: the reset ends though the store does not answer.
    auto clearing = within(finished(biometric.clear()), StoreService::kSecureStoreTimeoutMs);
    if (!co_await std::move(clearing))
        logger().warning(QStringLiteral("RESET.BIO.CLEAR: no answer"));
    auto undeclining = within(finished(biometric.setDeclined(false)), StoreService::kSecureStoreTimeoutMs);
    if (!co_await std::move(undeclining))
        logger().warning(QStringLiteral("RESET.BIO.DECLINED: no answer"));
    if (life->closed)
        co_return;
    setFieldText(kUserIdField, QString());
    setFieldText(kPasswordField, QString());
}

QCoro::Task<> AuthBloc::onLogout(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    // Signed documents not saved yet go with the session: the user decides first.
    if (services_.confirmLogout && !co_await services_.confirmLogout()) {
        trace.append(QStringLiteral("|STAYED"));
        co_return;
    }
    if (life->closed)
        co_return;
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
    auto life = life_;
    // Nobody can be asked: the signed documents not saved yet are kept before they are dropped.
    QList<LocalisedText> kept;
    if (services_.keepSignedForLogout)
        kept = co_await services_.keepSignedForLogout();
    if (life->closed)
        co_return;
    if (!kept.isEmpty())
        trace.append(QStringLiteral("|KEPT:") + QString::number(kept.size()));
    setFieldText(kPasswordField, QString());
    endSession();
    track(services_.store->storeSignerLogout());
    Signer::instance().session.callback(QStringLiteral("140"));
    auto state = updatedState<AuthStateEdit>();
    state->authType = AuthStateType::failure;
    state->notices = kept;
    trace.append(kind(*state));
    emitState(state);
}
