#include "core/client_environment.h"

#include "core/environment_properties.h"
#include "core/logger.h"
#include "core/utils.h"

#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("Globals"), 12);
    return l;
}

// The text under key, the fallback when absent or null; any other type fails the record.
QString textOf(const nlohmann::ordered_json& json, const char* record, const char* key,
               const QString& fallback = QString()) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw std::runtime_error(std::string(record) + "." + key + ": a text was expected");
    return QString::fromStdString(it->get<std::string>());
}

const nlohmann::ordered_json& objectOf(const nlohmann::ordered_json& json, const char* record) {
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    if (json.is_null())
        return empty;
    if (!json.is_object())
        throw std::runtime_error(std::string(record) + ": an object was expected");
    return json;
}

QString httpsOnly(const QString& address) { return isHttpsAddress(address) ? address : QString(); }

QString configured(const char* key, const QString& builtIn) {
    const QString value = EnvironmentProperties::instance().text(QString::fromLatin1(key));
    return isHttpsAddress(value) ? value : builtIn;
}

// Zero is no time-out a service can mean: every call would time out at once and a session would
// end at sign-in, so it takes the default as a negative value does.
int secondsOr(const QString& text, int fallback) {
    const auto value = Utils::parseInt(text);
    if (!value || *value <= 0 || *value > 24 * 3600 * 365)
        return fallback;
    return int(*value);
}

template <typename T>
void readList(const nlohmann::ordered_json& map, const char* key, std::vector<T>& out) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return;
    if (!it->is_array())
        throw std::runtime_error(std::string("ClientEnv.") + key + ": a list was expected");
    for (const auto& element : *it)
        out.push_back(T::fromJson(element));
}

struct State {
    QuilloraEnvironment quil;
    TarvelinEnvironment tarv;
    LayoutPageType layout = LayoutPageType::due;
    Globals globals;
};

std::unique_ptr<State>& state() {
    static std::unique_ptr<State> s;
    if (!s)
        s = std::make_unique<State>();
    return s;
}

}  // namespace

bool isHttpsAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QLCService QLCService::fromJson(const nlohmann::ordered_json& json) {
    const auto& o = objectOf(json, "QLCService");
    for (const char* unkept : {"version", "title", "description"})
        textOf(o, "QLCService", unkept);
    QLCService s;
    s.key = textOf(o, "QLCService", "key");
    s.realm = textOf(o, "QLCService", "realm");
    s.tenant = textOf(o, "QLCService", "tenant");
    s.oauth2 = textOf(o, "QLCService", "oauth2", s.oauth2);
    s.layout = textOf(o, "QLCService", "layout", s.layout);
    s.uri = textOf(o, "QLCService", "uri");
    s.verify = textOf(o, "QLCService", "verify");
    s.recovery = textOf(o, "QLCService", "recovery");
    s.support = textOf(o, "QLCService", "support");
    s.guide = textOf(o, "QLCService", "guide");
    s.timeoutMin = textOf(o, "QLCService", "timeoutMin", s.timeoutMin);
    s.timeoutMax = textOf(o, "QLCService", "timeoutMax", s.timeoutMax);
    s.timeoutSession = textOf(o, "QLCService", "timeoutSession", s.timeoutSession);
    return s;
}

TarvelinService TarvelinService::fromJson(const nlohmann::ordered_json& json) {
    const auto& o = objectOf(json, "TarvelinService");
    for (const char* unkept : {"key", "title", "description"})
        textOf(o, "TarvelinService", unkept);
    TarvelinService s;
    s.realm = textOf(o, "TarvelinService", "realm");
    s.uri = textOf(o, "TarvelinService", "uri");
    s.redirectUri = textOf(o, "TarvelinService", "redirectUri");
    s.redirectLogout = textOf(o, "TarvelinService", "redirectLogout");
    s.redirectError = textOf(o, "TarvelinService", "redirectError");
    return s;
}

EntraIdApp EntraIdApp::fromJson(const nlohmann::ordered_json& json) {
    const auto& o = objectOf(json, "EntraIdApp");
    textOf(o, "EntraIdApp", "mfa");
    EntraIdApp a;
    a.key = textOf(o, "EntraIdApp", "key");
    a.title = textOf(o, "EntraIdApp", "title");
    a.description = textOf(o, "EntraIdApp", "description");
    a.realm = textOf(o, "EntraIdApp", "realm");
    a.tenantId = textOf(o, "EntraIdApp", "tenantId");
    a.authority = textOf(o, "EntraIdApp", "authority");
    a.clientId = textOf(o, "EntraIdApp", "clientId");
    a.scope = textOf(o, "EntraIdApp", "scope");
    a.redirectUri = textOf(o, "EntraIdApp", "redirectUri");
    a.redirectUriWeb = textOf(o, "EntraIdApp", "redirectUriWeb");
    a.logoutUri = textOf(o, "EntraIdApp", "logoutUri");
    a.loginPrompt = textOf(o, "EntraIdApp", "loginPrompt");
    a.loginHint = textOf(o, "EntraIdApp", "loginHint");
    return a;
}

void ClientEnv::fromJson(const nlohmann::ordered_json& map) {
    loaded = false;
    quilloras.clear();
    tarvelins.clear();
    entraIds.clear();
    const auto& o = objectOf(map, "ClientEnv");
    readList(o, "quilloras", quilloras);
    readList(o, "tarvelins", tarvelins);
    readList(o, "entraIds", entraIds);
    loaded = true;
}

QString QuilloraEnvironment::defaultDiscoveryUrl() {
    return QStringLiteral("https://sign.quillora.example/ZizovAdozev");
}
QString QuilloraEnvironment::defaultVerifyUrl() {
    return configured("verify.url", QStringLiteral("https://verify.quillora.example/ZizovAdozev"));
}
QString QuilloraEnvironment::defaultSupportUrl() {
    return configured("support.url", QStringLiteral("https://support.quillora.example/Tickets/tickets.html"));
}
QString QuilloraEnvironment::defaultGuideUrl() {
    return configured("guide.url", QStringLiteral("https://www.quillora.example/app-guide"));
}

QuilloraEnvironment::QuilloraEnvironment() {
    discoveryUrl = defaultDiscoveryUrl();
    reset();
}

void QuilloraEnvironment::reset() {
    key.clear();
    realm.clear();
    oauth2 = QStringLiteral("false");
    layout = QStringLiteral("due");
    uri = defaultDiscoveryUrl();
    verify = defaultVerifyUrl();
    recovery.clear();
    support = defaultSupportUrl();
    guide = defaultGuideUrl();
    timeoutMin = 30;
    timeoutMax = 60;
    timeoutSession = 600;
}

void QuilloraEnvironment::setAvailableQuillora(const std::vector<QLCService>& services) {
    if (services.empty())
        return;
    for (const QLCService& s : services)
        logger().fine(QStringLiteral("QLC.DISCOVERY.QLC ") + s.key + QLatin1Char('|') + s.uri + QLatin1Char('|') +
                      s.verify);
    const QString wanted = key.trimmed().toUpper();
    const QLCService* choice = &services.front();
    for (const QLCService& s : services) {
        if (s.key.trimmed().toUpper() == wanted)
            choice = &s;
    }
    discovered = services;
    uri = httpsOnly(choice->uri);
    verify = httpsOnly(choice->verify);
    recovery = httpsOnly(choice->recovery);
    support = httpsOnly(choice->support);
    guide = httpsOnly(choice->guide);
    applyService(*choice);
    logger().fine(QStringLiteral("QLC.DISCOVERY.SESSION ") + key + QStringLiteral("|BE:") + choice->timeoutSession +
                  QStringLiteral("|TIMEOUT_SESSION:") + QString::number(timeoutSession) + QStringLiteral("s|MIN:") +
                  QString::number(timeoutMin) + QStringLiteral("|MAX:") + QString::number(timeoutMax));
}

void QuilloraEnvironment::applyService(const QLCService& service) {
    key = service.key;
    realm = service.realm;
    oauth2 = service.oauth2;
    layout = service.layout;
    timeoutMin = secondsOr(service.timeoutMin, 30);
    timeoutMax = secondsOr(service.timeoutMax, 60);
    timeoutSession = secondsOr(service.timeoutSession, 600);
    Globals::instance().oauth2Flag = oauth2;
    LayoutPageType& t = ClientEnvironment::templateLayout();
    t = layout == QLatin1String("uno")   ? LayoutPageType::uno
        : layout == QLatin1String("tre") ? LayoutPageType::tre
                                         : LayoutPageType::due;
}

bool QuilloraEnvironment::useDiscoveredService(const QString& serviceKey) {
    const QString wanted = serviceKey.trimmed().toUpper();
    const QLCService* match = nullptr;
    for (const QLCService& s : discovered) {
        if (s.key.trimmed().toUpper() == wanted)
            match = &s;
    }
    if (!match)
        return false;
    const QLCService service = *match;
    applyService(service);
    return true;
}

void QuilloraEnvironment::setLoggedQuillora(const QString& baseUri, const QString& recoveryUrl,
                                            const QString& supportUrl, const QString& guideUrl,
                                            const QString& verifyUrl) {
    uri = httpsOnly(baseUri);
    recovery = httpsOnly(recoveryUrl);
    support = httpsOnly(supportUrl);
    guide = httpsOnly(guideUrl);
    verify = httpsOnly(verifyUrl);
}

void TarvelinEnvironment::setTenantParam(const QString& tenantParam, const QString& brandParam) {
    tenant = tenantParam;
    brand = brandParam;
    ownTenant = tenantParam.trimmed().toLower() == QLatin1String("brisolan");
}

void TarvelinEnvironment::setAvailableTarvelins(const std::vector<TarvelinService>& services) {
    if (services.empty())
        return;
    for (const TarvelinService& s : services)
        logger().fine(QStringLiteral("QLC.DISCOVERY.TVL ") + s.realm + QLatin1Char('|') + s.uri + QLatin1Char('|') +
                      s.redirectUri);
    const QString wanted = tenant.toUpper();
    const TarvelinService* choice = &services.front();
    for (const TarvelinService& s : services) {
        if (s.realm.toUpper() == wanted)
            choice = &s;
    }
    auto fill = [](QString& mine, const QString& offered) {
        if (mine.trimmed().isEmpty())
            mine = httpsOnly(offered);
    };
    fill(uri, choice->uri);
    fill(redirectUri, choice->redirectUri);
    fill(redirectLogout, choice->redirectLogout);
    fill(redirectError, choice->redirectError);
}

Globals& Globals::instance() { return state()->globals; }

void Globals::resetInstance() { state()->globals = Globals(); }

QuilloraEnvironment& ClientEnvironment::quilEnv() { return state()->quil; }
TarvelinEnvironment& ClientEnvironment::tarvEnv() { return state()->tarv; }
LayoutPageType& ClientEnvironment::templateLayout() { return state()->layout; }

QString ClientEnvironment::errorTrace() {
    const Globals& g = Globals::instance();
    return g.discoveryErrorCode + QStringLiteral(" - ") + g.discoveryErrorMessage;
}

void ClientEnvironment::resetInstance() { state() = std::make_unique<State>(); }
