/*
 * Runs the login machine: the constructor ties event types to member coroutines, and every one of
 * them runs inside traced(), which collects a trace line and stops standard exceptions. Handlers
 * may overlap, because dispatch is concurrent, and the machine may be closed while one of them
 * waits. They therefore copy the shared life_ token before a co_await and test its closed flag
 * before they touch members or emit. The text fields of the login form are static and shared by
 * all machines of the run.
 */
#include "auth/bloc/auth_bloc.h"

#include "auth/bloc/auth_bloc_shared.h"
#include "auth/bloc/auth_events.h"
#include "core/locale_service.h"
#include "core/log_export.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/trace_event.h"
#include "dash/bloc/dash_menus.h"
#include "platform/web_sign_in.h"

using namespace auth_bloc;
namespace {

constexpr const char* kProperty = "quillora.authBloc";

}  // namespace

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
    // Without a tag traced() writes no trace line, so this handler and the next must report a
    // failure themselves.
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
    // Added only when missing: a later machine finds the field of an earlier one and leaves its
    // controller, and the text in it, alone.
    if (!validator.getController(kUserIdField))
        validator.addField(kUserIdField, std::make_shared<TextController>(), true, {{3, 60}}, QStringLiteral("Userid"));
    // The known user ID only fills an empty field; text already there is kept.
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

// Registers one member for the event type E. The members share a signature that takes the base
// event pointer, so each casts to its own type, which holds as long as it is registered for that
// type here. The Emit argument goes unused because handlers emit through emitState.
template <typename E>
void AuthBloc::handle(const char* tag, Member member) {
    const QString text = tag ? QString::fromLatin1(tag) : QString();
    on<E>(
        [this, text, member](std::shared_ptr<const E> event, Emit) { return traced(text, member, std::move(event)); });
}

QCoro::Task<> AuthBloc::traced(QString tag, Member member, DashEventPtr event) {
    TraceEvent trace(tag);
    // This copy keeps the flag readable after the await, when the machine itself may be gone.
    auto life = life_;
    try {
        co_await (this->*member)(trace, std::move(event));
    } catch (const std::exception& e) {
        // The exception ends here and becomes part of the trace line, so a handler may throw to
        // have its reason recorded.
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    // The local flag is tested before logger() is reached through the machine.
    if (!tag.isEmpty() && !life->closed)
        trace.traceCall(logger());
}

QCoro::Task<bool> AuthBloc::delay(qint64 ms) {
    const bool open = co_await emitter().delay(ms);
    co_return open;
}

MyFormValidator& AuthBloc::basicValidator() {
    static MyFormValidator validator;
    return validator;
}

// An unknown field reads as empty text, so callers need no check of their own.
QString AuthBloc::fieldText(const QString& name) {
    const auto controller = basicValidator().getController(name);
    return controller ? controller->text() : QString();
}

void AuthBloc::setFieldText(const QString& name, const QString& text) {
    if (const auto controller = basicValidator().getController(name))
        controller->setText(text);
}

// Clears the shared controllers, so the texts vanish for every login machine at once.
void AuthBloc::resetFieldTexts() {
    setFieldText(kUserIdField, QString());
    setFieldText(kPasswordField, QString());
}

// The cast is unchecked: it relies on provide() being the one that stores under this key, and it
// stores an AuthBloc. Both must keep using the same property name.
AuthBloc* AuthBloc::of(const QObject* object) { return static_cast<AuthBloc*>(findAs(object, kProperty)); }

void AuthBloc::provide(QObject* holder, AuthBloc* bloc) { provideAs(holder, kProperty, bloc); }

QCoro::Task<> AuthBloc::onDashChange(TraceEvent& trace, DashEventPtr event) {
    SignerSettings::instance().dashKey = static_cast<const DashChangeEvent*>(event.get())->key;
    // The key is stored and the menus are reset before the state goes out, so whoever reacts to
    // the state finds both up to date.
    DashMenus::instance().reset();
    auto state = updatedState<AuthStateSuccess>();
    emitState(state);
    trace.append(kind(*state));
    co_return;
}

QCoro::Task<> AuthBloc::onDownloadLog(TraceEvent& trace, DashEventPtr) {
    // One export at a time: a second press while the first runs is dropped.
    if (logExportRunning_) {
        trace.append(QStringLiteral("|RUNNING"));
        co_return;
    }
    auto life = life_;
    // Set before the first wait, since a second event can be handled while this one is suspended.
    logExportRunning_ = true;
    Q_EMIT logExportChanged(true);
    // The failure is held back rather than thrown on, because the running flag must be lowered and
    // the notice raised first.
    std::exception_ptr failure;
    const char* notice = kNoticeLogExportFailed;
    QString path;
    try {
        path = co_await services_.store->zipCipherAndDownloadLog();
    } catch (const SaveTargetRefused&) {
        failure = std::current_exception();
        notice = kNoticeNameRefused;
    } catch (const LogExportException& e) {
        failure = std::current_exception();
        // Other export errors keep the general notice chosen above; only this code has a text of
        // its own.
        if (e.code() == QLatin1String(LogExport::kNotConfigured))
            notice = kNoticeLogExportNotConfigured;
    } catch (...) {
        failure = std::current_exception();
    }
    // Once closed, no member is touched and no signal sent, but a failure still goes up to the
    // caller.
    if (life->closed) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Lowered on success and failure alike, otherwise every later export would be dropped as
    // already running.
    logExportRunning_ = false;
    Q_EMIT logExportChanged(false);
    if (failure) {
        // The dialog that asked tells the user; the trace line keeps the reason.
        Q_EMIT noticeRaised(QString::fromLatin1(notice));
        // traced() catches this and adds its text to the trace line.
        std::rethrow_exception(failure);
    }
    logger().fine(QStringLiteral("FILE COMPRESSED ") + path);
}

QCoro::Task<> AuthBloc::onToPageSupport(TraceEvent& trace, DashEventPtr) {
    auto life = life_;
    const bool opened = co_await services_.repository->openSupportPage();
    // Closed during the wait: nobody is left to be told.
    if (life->closed)
        co_return;
    if (!opened) {
        trace.append(QStringLiteral("|FAILED.OPEN"));
        Q_EMIT noticeRaised(QString::fromLatin1(kNoticeSupportFailed));
    }
}

// Two bad outcomes are kept apart: an exception raises a notice, while a plain false from the
// repository leads to the recovery-unavailable state. Success changes nothing.
QCoro::Task<> AuthBloc::onToRecoveryPassPage(TraceEvent&, DashEventPtr) {
    auto life = life_;
    bool known = true;
    bool failed = false;
    try {
        known = co_await services_.repository->openRecoveryPage();
    } catch (const std::exception& e) {
        // Logged here because this handler has no tag and traced() would write nothing.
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
    // Written before the setting changes, so the trace shows the old code and then the new one.
    trace.append(settings.languageCode() + QStringLiteral("->") + languageCode(language));
    settings.selectedLanguage = language;
    // Called after the new language is set and not awaited, so the change of language does not
    // wait for the store.
    track(services_.store->storeSignerSetting());
    co_await LocaleService::instance().change(language);
    // Emitted only once the locale service has finished the change.
    if (!life->closed)
        emitState(std::make_shared<auth::LanguageState>());
}

QCoro::Task<> AuthBloc::onSettingsDialog(TraceEvent& trace, DashEventPtr) {
    // Opening and closing the settings dialog are ordinary states of this machine; this handler
    // emits the one, doSettingsDialog the other.
    emitState(updatedState<AuthStateShowSettings>());
    trace.append(QStringLiteral("|OPEN"));
    co_return;
}

QCoro::Task<> AuthBloc::doSettingsDialog(TraceEvent&, DashEventPtr) {
    emitState(updatedState<AuthStateSettingsHiddenState>());
    co_return;
}

QCoro::Task<> AuthBloc::onChangeLogLevel(TraceEvent& trace, DashEventPtr) {
    // The level comes from the settings and the root logger, not from the event, so both must be
    // set before the event is added.
    trace.append(SignerSettings::instance().logLevel + QLatin1Char('|') + Logging::rootLevel().name());
    track(services_.store->storeSignerSetting());
    // The settings state is emitted again, so the machine stays in it after the change.
    emitState(updatedState<AuthStateShowSettings>());
    co_return;
}
