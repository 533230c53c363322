/*
 * Signs a user in through Entra ID in two steps: a browser page that returns a code, and the
 * exchange of that code with the service. onShowEntraID takes the sign-in turn, listens on the
 * redirect address, opens the browser and sleeps in entraWait_ until a redirect, a cancel, the
 * timeout or a logout wakes it. On a redirect it hands its turn to onTokenEntraID, which sends the
 * code and binds the signer. A logout takes the turn away, so the exchange checks it again after
 * its awaits.
 */
#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_bloc_shared.h"
#include "auth/bloc/auth_events.h"
#include "core/clock.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"

#include <QUrl>

using namespace auth_bloc;
void AuthBloc::onRedirected(const QMap<QString, QString>& params) {
    // The parameters are stored before the waiting handler wakes, because it reads oauth.code
    // next. With nobody waiting, the exchange is requested directly and has to get a turn of its
    // own.
    Signer::instance().oauth.receive(params);
    if (entraWait_.waiting())
        entraWait_.end(redirected);
    else
        add(sharedEvent<OnTokenEntraIDEvent>());
}

QCoro::Task<> AuthBloc::onShowEntraID(TraceEvent& trace, DashEventPtr) {
    const quint64 ticket = enterUserSignIn(trace);
    if (!ticket)
        co_return;
    auto life = life_;
    Signer& signer = Signer::instance();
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
        // Listening starts before the browser opens, so that a quick redirect finds a listener; if
        // it cannot start, the browser is not opened at all.
        if (!web.expect(redirect, oauth.authorizeState)) {
            failureCode = QStringLiteral("LISTEN");
            failureMessage = QStringLiteral("The redirect address cannot be listened on");
        } else if (!services_.urlLauncher().open(address)) {
            failureCode = QStringLiteral("LAUNCH");
            failureMessage = QStringLiteral("The browser cannot be opened");
        } else {
            Scheduler& scheduler = services_.scheduler();
            const Scheduler::TaskId timer = scheduler.schedule(kEntraIdWaitMs, [this, life] {
                // The timer can outlive the machine, since a closed machine returns below without
                // cancelling it; the captured life keeps this check valid.
                if (!life->closed)
                    entraWait_.end(timedOut);
            });
            const int end = co_await entraWait_.wait();
            if (life->closed)
                co_return;
            scheduler.cancel(timer);
            switch (end) {
                case redirected:
                    // A redirect alone is not success: with both lastError and the code empty, for
                    // example, the failure is recorded as NO.CODE.
                    if (!web.lastError().isEmpty() || oauth.code.isEmpty()) {
                        failureCode = web.lastError().isEmpty() ? QStringLiteral("NO.CODE") : web.lastError();
                        failureMessage = web.lastErrorDescription();
                        break;
                    }
                    trace.append(QStringLiteral("|CALLBACK.RECEIVED"));
                    // The exchange takes over this sign-in's turn.
                    tokenHandOver_ = ticket;
                    // No leaveSignIn on this path: the turn stays taken for the exchange, so no
                    // other sign-in can slip in between.
                    add(sharedEvent<OnTokenEntraIDEvent>());
                    co_return;
                case cancelled:
                    failureCode = QStringLiteral("CANCELLED");
                    break;
                case timedOut:
                    failureCode = QStringLiteral("TIMEOUT");
                    break;
                // endSession has already cleared the turn, so there is none to leave here.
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
    // The turn is given back before the final state goes out, so a new attempt made in response is
    // not refused as busy.
    leaveSignIn(ticket);
    if (failureCode == QLatin1String("LAUNCH")) {
        // Nothing was refused: the page never opened, and the user is told so.
        Q_EMIT noticeRaised(QString::fromLatin1(kNoticeSignInPageFailed));
        emitState(updatedState<AuthStateEdit>());
        co_return;
    }
    signer.session.callback(QStringLiteral("028A"), failureMessage);
    emitState(updatedState<AuthStateFailure>());
}

QCoro::Task<> AuthBloc::onCancelEntraID(TraceEvent& trace, DashEventPtr) {
    // Only wakes onShowEntraID, which stops listening, releases the turn and shows the failure
    // itself. With no wait running, the event has no effect.
    if (entraWait_.waiting()) {
        trace.append(QStringLiteral("|CANCELLED"));
        entraWait_.end(cancelled);
    }
    co_return;
}

QCoro::Task<> AuthBloc::onTokenEntraID(TraceEvent& trace, DashEventPtr) {
    // A handed-over ticket 7 is kept while signInOwner_ is still 7; with no hand-over, the 0 asks
    // for a fresh turn, which is refused if a sign-in is running.
    const quint64 ticket = enterUserSignIn(trace, holdsSignIn(tokenHandOver_) ? tokenHandOver_ : 0);
    tokenHandOver_ = 0;
    if (!ticket)
        co_return;
    auto life = life_;
    Signer& signer = Signer::instance();
    SignerOauth& oauth = signer.oauth;
    trace.append(oauth.realm + QStringLiteral(" | ") + oauth.tenantId + QLatin1Char(' '));
    auto progress = updatedState<AuthStateTokenProgress>();
    emitState(progress);
    trace.append(QLatin1Char('|') + kind(*progress));
    const bool going = co_await progressPause(trace, ticket);
    if (!going)
        co_return;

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
        // A logout came during the exchange: even a yes is dropped, and finishSignIn is told to
        // clear.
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
        // Clearing is asked for only when the failure came after the yes: if tokenAvailable
        // throws, accepted is still false; if bindAccepted throws, it is true and part of the
        // binding may exist.
        failedAfterYes = accepted;
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        signer.session.callback(QStringLiteral("028A"), QString());
        result = std::make_shared<AuthStateFailure>();
        failedAfterYes = accepted;
    }
    if (dropped)
        result.reset();
    // Done after the try block because C++ allows no co_await inside a catch handler.
    if (!life->closed)
        co_await finishSignIn(trace, ticket, result, dropped || failedAfterYes);
}
