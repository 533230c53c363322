/*
 * Runs the login machine's discovery, start, credentials sign-in and biometric enrolment as
 * coroutines that report by emitting a state. A credentials sign-in takes a ticket, checks the
 * form, emits progress, asks the repository, binds the answer and leaves the ending to
 * finishSignIn. The ticket tells after a wait whether the sign-in still counts, and life->closed
 * whether the machine may still be used. A password accepted for enrolment waits in the pending
 * members until the user enables or declines it.
 */
#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_bloc_shared.h"
#include "auth/bloc/auth_events.h"
#include "core/biometric_credentials_service.h"
#include "core/client_environment.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "core/within.h"
#include "dash/bloc/dash_menus.h"
#include "qlc/bind_models.h"

using namespace auth_bloc;

namespace {

// The biometric store's answer, or otherwise when it gives none in the secure store's time: a
// store that does not answer holds a sign-in no longer than the secure store may.
template <typename T>
QCoro::Task<T> biometricAnswer(QCoro::Task<T> call, T otherwise, Logger logger, QString what) {
    // An optional holding false is a real answer and passes through; only an empty one is logged
    // and replaced by otherwise.
    auto bounded = within(std::move(call), StoreService::kSecureStoreTimeoutMs);
    const std::optional<T> answer = co_await std::move(bounded);
    if (!answer)
        logger.warning(what + QStringLiteral(": no answer"));
    co_return answer.value_or(otherwise);
}

}  // namespace
QCoro::Task<> AuthBloc::onDiscovery(TraceEvent& trace, DashEventPtr event) {
    // The coroutine owns event, so this pointer stays valid across the awaits and checkId can
    // still be read after the discovery.
    const auto* discovery = static_cast<const OnDiscoveryEvent*>(event.get());
    if (!co_await delay(200))
        co_return;
    // Held in the coroutine's own frame, so closed can be tested after the await before any member
    // is used.
    auto life = life_;
    co_await services_.repository->discovery();
    if (life->closed)
        co_return;
    // The outcome of this discovery travels with its own state.
    const Globals& globals = Globals::instance();
    const QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    auto state = std::make_shared<AuthStateDiscovered>();
    // RealmCheck compares this number with its own to pick out the state that answers it.
    state->checkId = discovery->checkId;
    state->discoveryOk = globals.discoveryOk;
    state->discoveryErrorCode = globals.discoveryErrorCode;
    state->realm = env.realm;
    state->serviceKey = env.key;
    state->oauth2 = globals.oauth2Flag;
    // Inherited from AuthStateEdit, so the kind becomes edit and the login form stays usable
    // whatever the discovery found.
    state->update();
    emitState(state);
    trace.append(kind(*state));
}

QCoro::Task<> AuthBloc::onInitialized(TraceEvent& trace, DashEventPtr) {
    if (!co_await delay(200))
        co_return;
    // A flag never stored counts as false and leads to the form. When it is true, anonymousSignIn
    // takes over and no edit state is emitted here.
    if (services_.store->getAnonymousAccess().value_or(false)) {
        trace.append(QStringLiteral("|ANONYMOUS.AUTO"));
        co_await anonymousSignIn(trace);
        co_return;
    }
    auto state = updatedState<AuthStateEdit>();
    emitState(state);
    trace.append(kind(*state));
}

// Replaces the signer with the one in the answer. The signer is already overwritten when the
// checks after the await run, so on false the caller must have the binding cleared, as
// onAuthentication does through dropped.
QCoro::Task<bool> AuthBloc::bindAccepted(QLCGetSignerResponse answer, quint64 ticket) {
    auto life = life_;
    Signer& signer = Signer::instance();
    signer.reset();
    BindModels::bindGetSigner(signer, answer);
    co_await BindModels::bindSignerSettings();
    if (life->closed)
        co_return false;
    // Tested before the menus and the stored login are touched, so a logout during the settings
    // await leaves no login written.
    if (!holdsSignIn(ticket))
        co_return false;
    DashMenus::instance().reset();
    // Not awaited here: the sign-in goes on while the write runs.
    track(services_.store->storeSignerLogin());
    co_return true;
}

// The common ending once the service has been asked. A null result means the sign-in was dropped
// and emits nothing; a failure first goes through restoreAnonymous; a success is emitted directly.
// With clear set, the binding goes before anything else happens.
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
    // The ticket is given up before the state goes out, so whoever reacts to the state finds this
    // sign-in ended.
    leaveSignIn(ticket);
    // The results arrive as constructed, still of kind initial; this sets their kind and a fresh
    // stamp.
    result->update();
    emitState(result);
}

QCoro::Task<> AuthBloc::onAuthentication(TraceEvent& trace, DashEventPtr) {
    // Enter under the spinner, or a second button press, is refused.
    const quint64 ticket = enterUserSignIn(trace);
    if (!ticket)
        co_return;
    auto life = life_;
    Signer& signer = Signer::instance();
    signer.loggedIn = false;
    signer.auth.userId = fieldText(kUserIdField).trimmed();
    signer.auth.password = fieldText(kPasswordField).trimmed();
    signer.auth.signaturePassword.clear();
    // A fixed row of stars, so neither the password nor its length reaches the trace.
    trace.append(QLatin1Char('|') + signer.auth.userId + QStringLiteral("|*******"));

    // Lengths count after trimming: "abc" with six characters passes, " ab " counts as two and
    // fails. Nothing has been bound yet, so this ending needs no clearing and bypasses
    // finishSignIn.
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
    const bool going = co_await progressPause(trace, ticket);
    if (!going)
        co_return;

    AuthStatePtr result;
    // Declared outside the try so that the handlers can tell whether the service had already
    // answered.
    std::optional<QLCGetSignerResponse> answer;
    bool dropped = false;
    bool failedAfterYes = false;
    try {
        // A copy, because bindAccepted resets the signer while the user id and password are still
        // needed for the scan and the biometric store.
        const SignerAuth used = signer.auth;
        answer = co_await services_.repository->loginAvailable(used);
        if (life->closed)
            co_return;
        // Once the ticket is lost the answer no longer matters, not even a yes.
        if (!holdsSignIn(ticket)) {
            dropped = true;
        } else if (answer->success) {
            signer.loggedIn = true;
            if (!co_await bindAccepted(*answer, ticket)) {
                dropped = true;
            } else {
                // With the flag off, the next start shows the form instead of signing in
                // anonymously.
                track(services_.store->storeAnonymousAccess(false));
                runDetached(services_.repository->scan(used), logger());
                trace.append(QStringLiteral("|RES.OK"));
                BiometricCredentialsService& biometric = services_.biometric();
                // Credentials already stored are overwritten with the pair just accepted, so a
                // changed password does not leave the old one behind. No answer counts as none
                // stored and skips the update.
                auto holding = biometricAnswer(biometric.hasStored(), false, logger(), QStringLiteral("BIO.STORED"));
                const bool holdsCredentials = co_await std::move(holding);
                if (holdsCredentials) {
                    BiometricCredentials credentials{used.userId, used.password};
                    auto storing = biometricAnswer(biometric.store(std::move(credentials)), false, logger(),
                                                   QStringLiteral("BIO.UPDATE"));
                    const bool stored = co_await std::move(storing);
                    trace.append(stored ? QStringLiteral("|BIO.UPDATED") : QStringLiteral("|BIO.UPDATE.FAILED"));
                }
                const bool prompt = co_await shouldPromptBiometricEnrollment();
                if (prompt) {
                    // Kept only until the user answers the prompt: onBiometricEnable and
                    // onBiometricDecline both empty the two members.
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
        // If loginAvailable itself threw, answer is empty and there is nothing to clear. If
        // binding or a later step threw after a yes, this is true and finishSignIn clears the
        // binding.
        failedAfterYes = answer && answer->success;
    } catch (const std::exception& e) {
        failedAfterYes = answer && answer->success;
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        // Such an exception carries no code of its own, so code and message come from the answer,
        // or from an empty one when the call threw.
        const QLCGetSignerResponse none = answer.value_or(QLCGetSignerResponse::empty());
        trace.append(QStringLiteral("|RES.KO: ") + codeOf(none) + QLatin1Char('|') + messageOf(none));
        signer.session.callback(codeOf(none), messageOf(none));
        result = std::make_shared<AuthStateFailure>();
    }
    // C++ allows no co_await inside a catch handler, so the handlers only set the result and
    // flags, and the shared ending is awaited here.
    if (dropped)
        result.reset();
    if (!life->closed)
        co_await finishSignIn(trace, ticket, result, dropped || failedAfterYes);
}

// Unanswered questions lean towards no prompt: support counts as unavailable and declined as true,
// and either rules it out. An unanswered hasStored counts as false and leaves the decision to the
// other two.
QCoro::Task<bool> AuthBloc::shouldPromptBiometricEnrollment() {
    try {
        // One await after the other: g++ 12 mishandles an await inside a condition.
        BiometricCredentialsService& biometric = services_.biometric();
        auto asking = biometricAnswer(biometric.support(), BiometricSupport::unavailable, logger(),
                                      QStringLiteral("BIO.SUPPORT"));
        const BiometricSupport support = co_await std::move(asking);
        auto holding = biometricAnswer(biometric.hasStored(), false, logger(), QStringLiteral("BIO.STORED"));
        const bool stored = co_await std::move(holding);
        auto declining = biometricAnswer(biometric.isDeclined(), true, logger(), QStringLiteral("BIO.DECLINED"));
        const bool declined = co_await std::move(declining);
        co_return support == BiometricSupport::available && !stored && !declined;
    } catch (const std::exception&) {
        // Caught here, because in onAuthentication the exception would turn an accepted sign-in
        // into a failure and clear it.
        co_return false;
    }
}

QCoro::Task<> AuthBloc::onBiometricEnable(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    // Taken and emptied before the first await, so a repeated event finds nothing and stores
    // nothing twice.
    const std::optional<QString> userId = std::exchange(pendingUserId_, std::nullopt);
    const std::optional<QString> password = std::exchange(pendingPassword_, std::nullopt);
    if (!userId || !password) {
        trace.append(QStringLiteral("|NO.PENDING.CREDS"));
    } else {
        BiometricCredentials credentials{*userId, *password};
        auto storing = biometricAnswer(services_.biometric().store(std::move(credentials)), false, logger(),
                                       QStringLiteral("BIO.SAVE"));
        const bool saved = co_await std::move(storing);
        trace.append(saved ? QStringLiteral("|SAVED") : QStringLiteral("|SAVE.FAILED"));
    }
    // The sign-in was accepted before the prompt, so it ends as success even when nothing could be
    // saved.
    if (!life->closed)
        emitState(updatedState<AuthStateSuccess>());
}

QCoro::Task<> AuthBloc::onBiometricDecline(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    // Dropped before the wait, so the password is not held while the store works.
    pendingUserId_.reset();
    pendingPassword_.reset();
    auto declining = biometricAnswer(finished(services_.biometric().setDeclined(true)), false, logger(),
                                     QStringLiteral("BIO.DECLINE"));
    // No answer in time is traced as not persisted, and the user still goes on to success.
    const bool persisted = co_await std::move(declining);
    trace.append(persisted ? QStringLiteral("|DECLINED.PERSISTED") : QStringLiteral("|DECLINED.NOT.PERSISTED"));
    if (!life->closed)
        emitState(updatedState<AuthStateSuccess>());
}
