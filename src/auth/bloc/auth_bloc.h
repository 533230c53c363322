#pragma once

#include "auth/bloc/auth_services.h"
#include "auth/bloc/auth_state.h"
#include "core/save_target.h"
#include "platform/bloc/bloc.h"
#include "platform/bloc/bloc_wait.h"
#include "platform/bloc/menu_events.h"
#include "platform/bloc/my_form_validator.h"
#include "qlc/qlc_responses.h"

#include <QString>

#include <memory>
#include <optional>

class TraceEvent;

// The login state machine: it takes the login events and emits login states. One instance lives
// above every screen for the whole run; the screens below find it with of().
class AuthBloc : public Bloc<AuthStatePtr> {
    Q_OBJECT
public:
    explicit AuthBloc(AuthServices services, QObject* parent = nullptr);
    ~AuthBloc() override;

    // What noticeRaised tells: localisation keys.
    static constexpr const char* kNoticeLogExportFailed = "modal.settings.log.download.failed";
    // The deployment configured no key for the log export: nothing was made or asked.
    static constexpr const char* kNoticeLogExportNotConfigured = l10nKey("modal.settings.log.download.unconfigured");
    // The name chosen for the log export is a link, a folder or a special file, or another user's
    // link leads to its folder.
    static constexpr const char* kNoticeNameRefused = SaveTarget::kRefusedKey;
    static constexpr const char* kNoticeRecoveryFailed = "lnk.password.open.failed";
    static constexpr const char* kNoticeSupportFailed = OnToPageSupport::kOpenFailed;
    // The browser did not take the Entra ID sign-in page.
    static constexpr const char* kNoticeSignInPageFailed = "v3.login.oauth2.open.failed";

    // The Entra ID page waits this long for the browser to come back.
    static constexpr qint64 kEntraIdWaitMs = 5 * 60 * 1000;

    // A sign-in (credentials, Entra ID or anonymous) is running.
    bool signInRunning() const { return signInOwner_ != 0; }
    // The log export runs, from the archive to the written file; a second request waits for none.
    bool logExportRunning() const { return logExportRunning_; }

    // What the login form reads and writes through the machine's store.
    std::optional<bool> storedAnonymousAccess() const { return services_.store->getAnonymousAccess(); }
    void storeRealmInfo() { track(services_.store->storeRealmInfo()); }
    void markLoginTutorialSeen() { services_.store->markLoginTutorialSeen(); }
    // The proxy the settings page edits; see AuthServices.
    ProxySettings storedProxySettings() const {
        return services_.proxySettings ? services_.proxySettings() : ProxySettings{};
    }
    QCoro::Task<ProxyStoreResult> storeProxySettings(ProxySettings settings) {
        return services_.storeProxySettings(std::move(settings));
    }
    QCoro::Task<> configureProxy() { return services_.configureProxy(); }

    // The "userid" and "password" fields the login form binds to, for the whole run.
    static MyFormValidator& basicValidator();
    // The text of one of them (empty for a name it does not hold); setting one it does not hold
    // does nothing.
    static QString fieldText(const QString& name);
    static void setFieldText(const QString& name, const QString& text);
    // Tests: every field empty.
    static void resetFieldTexts();

    // The machine of the view tree that holds `object`, or nullptr.
    static AuthBloc* of(const QObject* object);
    // Makes `bloc` the one of() finds from `holder` and everything below it.
    static void provide(QObject* holder, AuthBloc* bloc);

signals:
    void storeWritesSettled();
    // Something the user asked for failed without a login state of its own (the log export, a
    // page the browser did not open): the localisation key of what to tell.
    void noticeRaised(const QString& key);
    // logExportRunning() changed.
    void logExportChanged(bool running);

private:
    enum EntraWaitEnd { redirected, cancelled, timedOut, loggedOut };
    using Member = QCoro::Task<> (AuthBloc::*)(TraceEvent&, DashEventPtr);

    // Registers member for events of class E; with a tag its trace line is logged at its end,
    // with "|EXC.EXC: " when it failed.
    template <typename E>
    void handle(const char* tag, Member member);
    QCoro::Task<> traced(QString tag, Member member, DashEventPtr event);

    // A pause that answers false when the machine closed meanwhile.
    QCoro::Task<bool> delay(qint64 ms);
    // One sign-in at a time; 0 when one is already running. A logout takes the turn away, so the
    // sign-in that held it drops whatever answer comes later.
    quint64 enterSignIn();
    // The turn for a user's sign-in, or held when it already has it; 0 and "|REFUSED.BUSY" while
    // another runs. With the turn, an anonymous session is kept to come back to on failure.
    quint64 enterUserSignIn(TraceEvent& trace, quint64 held = 0);
    // The progress shows for half a second: false when the machine closed or a logout took the
    // turn meanwhile.
    QCoro::Task<bool> progressPause(TraceEvent& trace, quint64 ticket);
    bool holdsSignIn(quint64 ticket) const { return ticket && signInOwner_ == ticket; }
    void leaveSignIn(quint64 ticket);
    // A store write nobody waits for; the full reset waits for all of them.
    void track(QCoro::Task<> write);
    QCoro::Task<> storeWritesDone();
    // After a failure past the service's yes: signed out, profile, token and settings gone.
    QCoro::Task<> clearBinding();
    // The profile, token, settings document and menus of the signer, out of memory.
    void forgetSigner();
    // Passwords, OTP and tokens out of memory.
    void clearSecrets();

    QCoro::Task<> onDiscovery(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onRealmReset(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> performFullReset();
    QCoro::Task<> onAnonymousAccess(TraceEvent& trace, DashEventPtr event);
    // The anonymous session in its own sign-in turn.
    QCoro::Task<> anonymousSignIn(TraceEvent& trace);
    QCoro::Task<> bootstrapAnonymousAccess(TraceEvent& trace, quint64 ticket);
    // What an anonymous session works with: the built-in settings document, the signer
    // settings, the service environment and the menus.
    QCoro::Task<> anonymousSettings();
    // A sign-in that started from an anonymous session (the workspace's modal) failed: that
    // session comes back as it was, its user id included; cleared: what the failed binding wiped
    // is set up again.
    QCoro::Task<> restoreAnonymous(TraceEvent& trace, bool cleared);
    void keepAnonymous();
    QCoro::Task<> onCancelDomainSelection(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onInitialized(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onShowEntraID(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onCancelEntraID(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onTokenEntraID(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onAuthentication(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onDashChange(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onLogout(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onLogoutSession(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onDownloadLog(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onToPageSupport(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onToRecoveryPassPage(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onChangeLanguages(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onSettingsDialog(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> doSettingsDialog(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onChangeLogLevel(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onBiometricEnable(TraceEvent& trace, DashEventPtr event);
    QCoro::Task<> onBiometricDecline(TraceEvent& trace, DashEventPtr event);
    // Binds an accepted sign-in; false when a logout took the turn meanwhile.
    QCoro::Task<bool> bindAccepted(QLCGetSignerResponse answer, quint64 ticket);
    QCoro::Task<bool> shouldPromptBiometricEnrollment();
    // The end of a sign-in: clears what it bound when asked; no result means a logout took over.
    QCoro::Task<> finishSignIn(TraceEvent& trace, quint64 ticket, AuthStatePtr result, bool clear);
    // Both logouts: the running sign-in loses, the browser wait ends, documents and secrets go.
    void endSession();
    void onRedirected(const QMap<QString, QString>& params);

    AuthServices services_;
    bool logExportRunning_ = false;

    quint64 signInOwner_ = 0;
    quint64 signInNext_ = 0;
    // The Entra ID handler passes its turn on to the code exchange it asks for.
    quint64 tokenHandOver_ = 0;
    // The Entra ID handler's wait for the browser, and how it ended (EntraWaitEnd).
    BlocWait<int> entraWait_{life_, loggedOut};
    int pendingWrites_ = 0;

    // The anonymous session's credentials while a sign-in started from it runs.
    std::optional<SignerAuth> anonymousKept_;
    std::optional<QString> pendingUserId_;
    std::optional<QString> pendingPassword_;
};
