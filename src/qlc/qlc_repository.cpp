/*
 * Drives sign-in and the steps around it: discovery fills the shared endpoint registry and the
 * environments, a login walks the enabled services in turn, and a later scan asks those the login
 * left out. The credential login and the code exchange share one scheme: clear the flags, make
 * each endpoint current before calling it, mark it checked, and on acceptance switch the
 * environment before loading settings. Scan reads those flags, so it belongs after a login.
 * Discovery records its failures in the globals, while login, scan and code exchange turn standard
 * exceptions into QLCException.
 */
#include "qlc/qlc_repository.h"

#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/platform_information.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "core/utils.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/qlc_client2.h"
#include "qlc/qlc_config2.h"

#include <QUrl>

#include <algorithm>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("QlcRepository"));
    return l;
}

const QString kPlatform = QStringLiteral("Windows");

// Everything outside letters, digits and "-._~" is escaped as UTF-8 bytes, so a value such as
// "a+b&c" becomes "a%2Bb%26c" and cannot break the query it is put in. The result is pure ASCII,
// which makes fromLatin1 lossless.
QString enc(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString refusalText(const QLCGetSignerResponse& r) {
    return r.errorCode.value_or(QString()) + QLatin1Char('-') + r.errorMessage.value_or(QString());
}

// The first refusal is kept; a later one with a stopping code ends the loop with itself.
struct KeptFailure {
    QLCGetSignerResponse record = QLCGetSignerResponse::empty();
    bool any = false;

    // True when the loop is to end with this answer.
    bool take(const QLCGetSignerResponse& answer) {
        // The first refusal does not stop the loop even when its code is a stopping one. With
        // refusals "010" then "005" every service is tried and "010" is returned; with "005" then
        // "010" the loop ends at the second and returns "010".
        if (!any) {
            record = answer;
            any = true;
            return false;
        }
        return QlcRepository::isStoppingCode(answer.errorCode);
    }
};

// The services a sign-in tries, their flags cleared. A copy: the endpoints are shared, and a
// discovery meanwhile may extend the registry's own list.
std::vector<QlcEndpoint> servicesForSignIn() {
    std::vector<QlcEndpoint> services = QlcConfig2::instance().enabledClients;
    // The vector is a copy but its elements point to the shared endpoints, so this also resets the
    // flags seen through the registry. The scan relies on that to tell which services this sign-in
    // reached.
    for (const QlcEndpoint& e : services)
        e->checked = e->enabled = false;
    return services;
}

// The accepting service becomes the one in use: its addresses, and from the last discovery its
// realm, sign-in style, layout and time-outs, whichever service discovery had chosen.
void useAcceptingService(const QlcEndpoint& e) {
    QuilloraEnvironment& env = ClientEnvironment::quilEnv();
    // An endpoint from the store that discovery did not list has no verification address of its
    // own; the one in force stays, as certificate checks need one.
    const QString verify = e->verify.isEmpty() ? env.verify : e->verify;
    env.setLoggedQuillora(e->uri, e->recovery, e->support, e->guide, verify);
    // The discovered details are applied after the addresses, and the realm is copied to the
    // globals only once both are in place; copied earlier, it could still be the realm of the
    // service used before.
    env.useDiscoveredService(e->key);
    Globals::instance().realmKey = env.realm;
    QlcConfig2::instance().setEnvironmentToUse();
}

// The settings document of the answer, or the built-in one when the answer has none.
QCoro::Task<> loadSettingsDocument(QString settingsB64, TraceEvent* trace) {
    nlohmann::ordered_json document = GlobalSettings::parserJsonFromServer(settingsB64);
    if (document.empty()) {
        document = co_await GlobalSettings::parserJsonFromAssets();
        trace->append(QStringLiteral("|SETTINGS.DEFAULT"));
    } else {
        trace->append(QStringLiteral("|SETTINGS.SERVER"));
    }
    GlobalSettings::instance().fromJson(document);
}

// The token of an opened session: verified (signature and expiry) and with an empty "jti".
bool sessionTokenAccepted(const QString& token) {
    const std::optional<DecodedJwt> jwt = Utils::jwtVerify(token);
    if (!jwt || !jwt->isValid())
        return false;
    // The claims are read only after the checks above have passed. A missing "jti", a null, a
    // number or a non-empty text all refuse the token; only "jti": "" is accepted.
    const nlohmann::ordered_json& claims = jwt->verifiedPayload();
    const auto jti = claims.find("jti");
    return jti != claims.end() && jti->is_string() && jti->get<std::string>().empty();
}

bool discoveryThroughManualProxy() { return StoreService::instance().getProxySettings().mode == ProxyMode::manual; }

// The proxy mode is read when the failure is reported, so the code follows the setting stored at
// that moment.
QString discoveryFailureCode() {
    return discoveryThroughManualProxy() ? QStringLiteral("M.DISCOVERY.PROXY") : QStringLiteral("M.DISCOVERY");
}

// Opens a page of the service in the browser, or says why not at FINE.
bool openPage(const QString& address, const QString& unavailable) {
    const QUrl url(address);
    if (UrlLauncher::instance().open(url))
        return true;
    logger().fine(unavailable);
    return false;
}

}  // namespace

bool QlcRepository::isStoppingCode(const std::optional<QString>& code) {
    static const QStringList stopping{QStringLiteral("010"), QStringLiteral("019"), QStringLiteral("028"),
                                      QStringLiteral("027")};
    // The match is exact and a missing code never stops. "028" is a stopping code, but "028A",
    // used here for a rejected authorization response, is not.
    return code && stopping.contains(*code);
}

QCoro::Task<> QlcRepository::discovery() {
    TraceEvent trace(QStringLiteral("DISCOVERY: "));
    Globals& globals = Globals::instance();
    try {
        QlcConfig2& config = QlcConfig2::instance();
        trace.append(QStringLiteral("|USED.N: ") + QString::number(config.enabledClients.size()));
        for (const QlcEndpoint& e : config.enabledClients)
            trace.append(QLatin1Char('|') + e->key);

        const QLCDiscoveryResponse answer = co_await QlcClient2::instance().discovery();
        trace.append(answer.success ? QStringLiteral("|true") : QStringLiteral("|false"));
        if (answer.success) {
            const ClientEnv& environment = answer.environment;
            trace.append(QStringLiteral("|DISCOVERY.N: ") + QString::number(environment.quilloras.size()));
            // The endpoints first: it is the step that can fail, and a failed discovery applies
            // nothing. A service they cannot reach is left out of the environment as well.
            const std::vector<QLCService> usable = config.setAvailableClients(answer);
            // Only the services the registry could turn into endpoints go into the environment, so
            // DISCOVERY.N in the trace may be higher than the number set here.
            ClientEnvironment::quilEnv().setAvailableQuillora(usable);
            ClientEnvironment::tarvEnv().setAvailableTarvelins(environment.tarvelins);
            globals.discoveryOk = true;
            Signer::instance().oauth.setAvailableApps(environment.entraIds);
            // Merges by key and removes nothing: with A stored and A and B discovered, A is
            // refreshed in place and B is appended, while a stored service that discovery does not
            // list stays enabled. Appending changes enabledClients, which is why the sign-in loops
            // iterate over copies.
            for (const QlcEndpoint& available : config.availableClients) {
                auto same = std::find_if(config.enabledClients.begin(), config.enabledClients.end(),
                                         [&](const QlcEndpoint& e) { return e->key == available->key; });
                if (same == config.enabledClients.end()) {
                    config.enabledClients.push_back(available);
                } else if (*same != available) {
                    // A stored entry keeps its base address; its pages and verification service
                    // are the ones discovery reports now.
                    (*same)->verify = available->verify;
                    (*same)->recovery = available->recovery;
                    (*same)->support = available->support;
                    (*same)->guide = available->guide;
                }
            }
            trace.append(QStringLiteral("|USABLE.N: ") + QString::number(config.enabledClients.size()));
        } else {
            // A refused answer leaves the environments, the endpoints and the Entra ID
            // applications as they were; only the discovery result in the globals changes.
            globals.discoveryOk = false;
            globals.discoveryErrorCode = discoveryFailureCode();
            globals.discoveryErrorMessage =
                answer.errorCode.value_or(QString()) + QStringLiteral(" - ") + answer.errorMessage.value_or(QString());
            trace.append(QStringLiteral("|DISCOVERY.ERROR: ") + ClientEnvironment::errorTrace());
        }
    } catch (const std::exception& e) {
        // The exception ends here, so callers learn of the failure from the globals and not from a
        // throw.
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
        globals.discoveryOk = false;
        globals.discoveryErrorCode = discoveryFailureCode();
        globals.discoveryErrorMessage = QStringLiteral("Error getting environment: ") + errorText(e);
        logger().severe(errorText(e));
        logger().severe(currentStackTrace());
    }
    trace.traceCall(logger());
}

QCoro::Task<QLCGetSignerResponse> QlcRepository::loginAvailable(SignerAuth auth) {
    TraceEvent trace(QStringLiteral("LOGIN.AVAILABLE: ") + auth.userId + QLatin1Char('|') +
                     PlatformInformation::getApplicationVersion() + QLatin1Char('|') + kPlatform);
    try {
        QlcConfig2& config = QlcConfig2::instance();
        const std::vector<QlcEndpoint> services = servicesForSignIn();
        KeptFailure kept;
        for (const QlcEndpoint& e : services) {
            // Set before the call, so the endpoint being tried is the current one while its
            // request is in flight.
            config.qlcClient = e;
            QLCGetSignerResponse answer =
                co_await QlcClient2::instance().getSigner(e, auth, QStringLiteral("true"), QStringLiteral("true"));
            e->checked = true;
            if (answer.success) {
                e->enabled = true;
                // Done before the settings are loaded and before the trace line reads the current
                // client, so both already work on the accepting service. Services after this one
                // are not asked and stay unchecked for the scan.
                useAcceptingService(e);
                co_await loadSettingsDocument(answer.settingsB64, &trace);
                trace.append(QStringLiteral("|LOGGON: ") + QlcConfig2::instance().qlcClient->key + QLatin1Char('|') +
                             GlobalSettings::instance().toString());
                trace.traceCall(logger());
                co_return answer;
            }
            trace.append(QLatin1Char('|') + e->key + QLatin1Char('|') + refusalText(answer));
            // A stopping refusal is returned itself, not the kept one, and the remaining services
            // are not tried.
            if (kept.take(answer)) {
                trace.traceCall(logger());
                co_return answer;
            }
        }
        trace.traceCall(logger());
        // Reached when each service refused without stopping the loop, or when there was none; in
        // the latter case the record is still the empty one.
        co_return kept.record;
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        trace.traceCall(logger());
        throw QLCException(QStringLiteral("C010"), errorText(e));
    }
}

QCoro::Task<> QlcRepository::scan(SignerAuth auth) {
    TraceEvent trace(QStringLiteral("SCAN: ") + auth.userId);
    try {
        QlcConfig2& config = QlcConfig2::instance();
        // A copy, because the registry's list may grow while a request is awaited. The flags are
        // deliberately not cleared: after a login where A refused, B accepted and C was not
        // reached, only C is asked here.
        const std::vector<QlcEndpoint> services = config.enabledClients;
        for (const QlcEndpoint& e : services) {
            if (e->checked)
                continue;
            const QLCGetSignerResponse answer =
                co_await QlcClient2::instance().getSigner(e, auth, QStringLiteral("false"), QStringLiteral("false"));
            e->checked = true;
            if (answer.success)
                e->enabled = true;
        }
        // Stored once, after the whole loop. If a request throws, this is skipped and the stored
        // list stays as it was, though endpoints already asked keep their flags.
        co_await StoreService::instance().storeEnabledServices(QlcConfig2::instance().getEnabledServices());
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        trace.traceCall(logger());
        throw QLCException(QStringLiteral("C010"), errorText(e));
    }
    trace.traceCall(logger());
}

QCoro::Task<QLCGetSignerResponse> QlcRepository::tokenAvailable(QString realm, QString clientId, QString code,
                                                                QString state, QString codeVerifier) {
    try {
        SignerOauth& oauth = Signer::instance().oauth;
        // A response that does not answer our own authorize request is never exchanged.
        if (!oauth.stateMatches(state)) {
            logger().warning(QStringLiteral("TOKEN.AVAILABLE: |STATE.MISMATCH"));
            co_return QLCGetSignerResponse::error(QStringLiteral("028A"), QStringLiteral("OAuth2 state mismatch"));
        }
        // One exchange per authorize address: the same response cannot be played twice.
        oauth.authorizeState.clear();
        // Tested after the state has been used up, so a response without a code also needs a new
        // authorize address before the next attempt. Blanks alone count as no code.
        if (code.trimmed().isEmpty()) {
            logger().warning(QStringLiteral("TOKEN.AVAILABLE: |CODE.MISSING"));
            co_return QLCGetSignerResponse::error(QStringLiteral("028A"),
                                                  QStringLiteral("OAuth2 authorization without a code"));
        }

        QlcConfig2& config = QlcConfig2::instance();
        const std::vector<QlcEndpoint> services = servicesForSignIn();
        KeptFailure kept;
        for (const QlcEndpoint& e : services) {
            // One trace for each service, unlike the credential login. None is in scope in the
            // catch block below, which therefore writes to the logger directly.
            TraceEvent trace(QStringLiteral("TOKEN.AVAILABLE: ") + e->key + QLatin1Char('|') + realm +
                             QLatin1Char('|') + clientId + QLatin1Char('|') +
                             QString::number(config.availableClients.size()) + QLatin1Char(':') +
                             QString::number(services.size()) + QLatin1Char('|') +
                             PlatformInformation::getApplicationVersion() + QLatin1Char('|') + kPlatform);
            config.qlcClient = e;
            QLCGetSignerResponse answer =
                co_await QlcClient2::instance().getSignerByToken(e, realm, clientId, code, state, codeVerifier);
            e->checked = true;
            if (answer.success) {
                e->enabled = true;
                useAcceptingService(e);
                // Acceptance by the service is not enough: the settings are loaded and the answer
                // returned only when its session token passes too.
                if (sessionTokenAccepted(answer.accessToken.accessToken)) {
                    co_await loadSettingsDocument(answer.settingsB64, &trace);
                    trace.append(QStringLiteral("|LOGGON: ") + GlobalSettings::instance().toString());
                    trace.traceCall(logger());
                    co_return answer;
                }
                trace.append(QStringLiteral("|SESSION.ID.ERROR"));
                answer.fail(QStringLiteral("019"), QString());
                // The token failure replaces any refusal kept earlier. Setting the flag by hand
                // matters when this is the first service: take() would otherwise record the answer
                // as a first refusal and let the loop go on, whereas now it sees the stopping code
                // "019" and ends it.
                kept.record = answer;
                kept.any = true;
            } else {
                trace.append(QLatin1Char('|') + config.qlcClient->key + QLatin1Char('|') + refusalText(answer));
            }
            const bool stop = kept.take(answer);
            trace.traceCall(logger());
            if (stop)
                co_return answer;
        }
        co_return kept.record;
    } catch (const std::exception& e) {
        logger().severe(errorText(e), std::nullopt, currentStackTrace());
        throw QLCException(QStringLiteral("C010"), errorText(e));
    }
}

QCoro::Task<> QlcRepository::openEntraIdAuth() {
    TraceEvent trace(QStringLiteral("ON.ENTRAID.AUTH: "));
    try {
        Signer& signer = Signer::instance();
        // The values are encoded one by one; parsing keeps their escapes as they are.
        const QUrl url(signer.oauth.urlAuthorizeLogon(signer.auth.entraIdId));
        logger().fine(QStringLiteral("ON.ENTRAID.AUTH "));
        const QUrl redirect(signer.oauth.redirectUri);
        // The wait for the redirect starts before the browser opens, so a quick answer finds its
        // listener. A failed start is only traced and the page is still opened.
        if (UrlLauncher::isBrowsable(url) && !WebSignIn::instance().expect(redirect, signer.oauth.authorizeState))
            trace.append(QStringLiteral("|REDIRECT.LISTEN.FAILED"));
        if (!UrlLauncher::instance().open(url)) {
            // Without a browser page no redirect will come, so the wait begun above is ended.
            WebSignIn::instance().stop();
            logger().fine(QStringLiteral("Impossibile andare al sistema chiamante"));
        }
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    trace.traceCall(logger());
    co_return;
}

QString QlcRepository::resolveRecoveryUrl() const {
    // The address from the signer's settings wins over the environment's. The environment's is
    // used only once a realm is set, and an empty result means that no address is known.
    const QString fromSettings = SignerSettings::instance().recoveryUrl.trimmed();
    if (!fromSettings.isEmpty())
        return fromSettings;
    if (Globals::instance().realmKey.isEmpty())
        return QString();
    return ClientEnvironment::quilEnv().recovery.trimmed();
}

QCoro::Task<bool> QlcRepository::openRecoveryPage() {
    TraceEvent trace(QStringLiteral("ON.PAGE.RECOVERY: "));
    const QString address = resolveRecoveryUrl();
    if (address.isEmpty()) {
        trace.append(QStringLiteral("|URL.UNAVAILABLE"));
        trace.traceCall(logger());
        co_return false;
    }
    bool opened = false;
    try {
        const QString lang = SignerSettings::instance().languageCode() == QLatin1String("it") ? QStringLiteral("it")
                                                                                              : QStringLiteral("en");
        const QString userId = Signer::instance().auth.userId;
        const QString query = userId.isEmpty()
                                  ? QStringLiteral("?language=") + lang
                                  : QStringLiteral("?userid=") + enc(userId) + QStringLiteral("&lang=") + lang;
        opened = openPage(address + query, QStringLiteral("Impossibile andare alla url di recupero"));
        if (!opened)
            trace.append(QStringLiteral("|FAILED.OPEN"));
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    trace.traceCall(logger());
    // Known but not opened: the caller tells the user.
    if (!opened)
        throw CodedException(QStringLiteral("RECOVERY.OPEN"), QStringLiteral("The recovery page cannot be opened"));
    co_return true;
}

QCoro::Task<bool> QlcRepository::openSupportPage() {
    TraceEvent trace(QStringLiteral("ON.PAGE.SUPPORT: "));
    bool opened = false;
    try {
        const QString lang = SignerSettings::instance().languageCode() == QLatin1String("it") ? QStringLiteral("it")
                                                                                              : QStringLiteral("en");
        const std::optional<QString>& email = Signer::instance().email;
        // A missing and an empty e-mail are treated alike, and the address is then opened with the
        // language only.
        const QString query = email && !email->isEmpty()
                                  ? QStringLiteral("?email=") + enc(*email) + QStringLiteral("&userLang=") + lang
                                  : QStringLiteral("?userLang=") + lang;
        opened = openPage(ClientEnvironment::quilEnv().support + query,
                          QStringLiteral("Impossibile andare alla url di supporto"));
        if (!opened)
            trace.append(QStringLiteral("|FAILED.OPEN"));
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    trace.traceCall(logger());
    // Unlike the recovery page, a page that does not open is reported by the return value, not by
    // a throw.
    co_return opened;
}

QCoro::Task<> QlcRepository::clearAuthorization() {
    TraceEvent trace(QStringLiteral("CLEAR.AUTHORIZATION: "));
    try {
        co_await QlcConfig2::instance().clearInUseAuthorization();
    } catch (const std::exception& e) {
        // A failure is traced and goes no further, so it cannot interrupt the caller.
        trace.append(QStringLiteral("|EXC.EXC: ") + errorText(e));
    }
    trace.traceCall(logger());
}
