/*
 * Opens an anonymous session, and brings one back after a sign-in that started from it has failed.
 * Opening takes a sign-in turn, wipes the shared Signer, gives it a random user id, sets up
 * settings and menus, and emits success only while the turn is still held. Coming back relies on a
 * copy of the credentials taken when the user's sign-in got its turn, since clearing a failed
 * binding resets the Signer.
 */
#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_bloc_shared.h"
#include "core/client_environment.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/trace_event.h"
#include "dash/bloc/dash_menus.h"
#include "qlc/bind_models.h"
#include "qlc/qlc_config2.h"

#include <QUuid>

using namespace auth_bloc;
QCoro::Task<> AuthBloc::onAnonymousAccess(TraceEvent& trace, DashEventPtr) { co_await anonymousSignIn(trace); }

QCoro::Task<> AuthBloc::anonymousSignIn(TraceEvent& trace) {
    const quint64 ticket = enterSignIn();
    if (!ticket) {
        trace.append(QStringLiteral("|REFUSED.BUSY"));
        co_return;
    }
    auto life = life_;
    // The exception is held until the turn is released; otherwise signInOwner_ would stay set and
    // later sign-ins would be refused as busy until a logout.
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
    // endSession sets signInOwner_ to 0, so a logout during the awaits above shows up here. No
    // success is emitted then, because the logout shows its own state.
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
    // Emptied first, so a copy left by an earlier sign-in cannot come back after one that did not
    // start anonymously.
    anonymousKept_.reset();
    if (signer.anonymous && signer.loggedIn)
        anonymousKept_ = signer.auth;
}

QCoro::Task<> AuthBloc::restoreAnonymous(TraceEvent& trace, bool cleared) {
    if (!anonymousKept_)
        co_return;
    // Taken out before the first await, so one copy is restored at most once.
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
    // Reached even when the settings could not be set up again, as that error only goes to the
    // trace.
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
