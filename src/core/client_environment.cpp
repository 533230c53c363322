/*
 * Turns the discovery answer into the addresses, time-outs and flags of the two service
 * environments. The fromJson() readers check the records and build plain lists;
 * setAvailableQuillora() and setAvailableTarvelins() then choose one entry each and copy from it.
 * Addresses copied this way pass httpsOnly(), and time-outs pass secondsOr(). Both environments
 * and the layout template live in one shared State, while the OAuth2 flag goes to Globals, so
 * applying a service changes all of these places. The tenant has to be set before a Tarvelin
 * service is chosen, because the matching reads it.
 */
#include "core/client_environment.h"

#include "core/environment_properties.h"
#include "core/logger.h"
#include "core/strict_json.h"
#include "core/utils.h"

#include <QUrl>

#include <memory>
#include <stdexcept>

using Read = strictjson::Reader<>;

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("Globals"), 12);
    return l;
}

QString httpsOnly(const QString& address) { return isHttpsAddress(address) ? address : QString(); }

// A configured value that is blank or not https gives the built-in address, not an empty one.
QString configured(const char* key, const QString& builtIn) {
    const QString value = EnvironmentProperties::instance().text(QString::fromLatin1(key));
    return isHttpsAddress(value) ? value : builtIn;
}

// Zero is no time-out a service can mean: every call would time out at once and a session would
// end at sign-in, so it takes the default as a negative value does.
int secondsOr(const QString& text, int fallback) {
    // The upper limit is one year, 31536000 seconds: that value is accepted, 31536001 takes the
    // fallback, as does text that does not parse. The limit also keeps the cast to int exact.
    const auto value = Utils::parseInt(text);
    if (!value || *value <= 0 || *value > 24 * 3600 * 365)
        return fallback;
    return int(*value);
}

// Appends without clearing, so the caller empties the list first. When an element's fromJson()
// throws, the elements read before it stay in out.
template <typename T>
void readList(const nlohmann::ordered_json& map, const char* key, std::vector<T>& out) {
    if (const nlohmann::ordered_json* list = Read::optArray(map, key))
        for (const auto& element : *list)
            out.push_back(T::fromJson(element));
}

struct State {
    QuilloraEnvironment quil;
    TarvelinEnvironment tarv;
    LayoutPageType layout = LayoutPageType::due;
};

// Building the State runs the QuilloraEnvironment constructor, which reads the configured
// addresses. Configuration loaded after the first use is therefore not seen until reset() reads it
// again.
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
    Read::objectOrNull(json, "QLCService");
    const auto& o = json;
    // These values are not kept, yet they must still be strings when present: a numeric "version"
    // makes the reading fail.
    for (const char* unkept : {"version", "title", "description"})
        Read::checkString(o, unkept);
    QLCService s;
    s.key = Read::stringOr(o, "key");
    s.realm = Read::stringOr(o, "realm");
    s.tenant = Read::stringOr(o, "tenant");
    // The default passed is the member's own initial value, so a missing key leaves what the
    // header sets.
    s.oauth2 = Read::stringOr(o, "oauth2", s.oauth2);
    s.layout = Read::stringOr(o, "layout", s.layout);
    s.uri = Read::stringOr(o, "uri");
    s.verify = Read::stringOr(o, "verify");
    s.recovery = Read::stringOr(o, "recovery");
    s.support = Read::stringOr(o, "support");
    s.guide = Read::stringOr(o, "guide");
    s.timeoutMin = Read::stringOr(o, "timeoutMin", s.timeoutMin);
    s.timeoutMax = Read::stringOr(o, "timeoutMax", s.timeoutMax);
    s.timeoutSession = Read::stringOr(o, "timeoutSession", s.timeoutSession);
    return s;
}

TarvelinService TarvelinService::fromJson(const nlohmann::ordered_json& json) {
    Read::objectOrNull(json, "TarvelinService");
    const auto& o = json;
    for (const char* unkept : {"key", "title", "description"})
        Read::checkString(o, unkept);
    TarvelinService s;
    s.realm = Read::stringOr(o, "realm");
    s.uri = Read::stringOr(o, "uri");
    s.redirectUri = Read::stringOr(o, "redirectUri");
    s.redirectLogout = Read::stringOr(o, "redirectLogout");
    s.redirectError = Read::stringOr(o, "redirectError");
    return s;
}

EntraIdApp EntraIdApp::fromJson(const nlohmann::ordered_json& json) {
    Read::objectOrNull(json, "EntraIdApp");
    const auto& o = json;
    Read::checkString(o, "mfa");
    EntraIdApp a;
    a.key = Read::stringOr(o, "key");
    a.title = Read::stringOr(o, "title");
    a.description = Read::stringOr(o, "description");
    a.realm = Read::stringOr(o, "realm");
    a.tenantId = Read::stringOr(o, "tenantId");
    a.authority = Read::stringOr(o, "authority");
    a.clientId = Read::stringOr(o, "clientId");
    a.scope = Read::stringOr(o, "scope");
    a.redirectUri = Read::stringOr(o, "redirectUri");
    a.redirectUriWeb = Read::stringOr(o, "redirectUriWeb");
    a.logoutUri = Read::stringOr(o, "logoutUri");
    a.loginPrompt = Read::stringOr(o, "loginPrompt");
    a.loginHint = Read::stringOr(o, "loginHint");
    return a;
}

void ClientEnv::fromJson(const nlohmann::ordered_json& map) {
    // Cleared first and set again as the last step. If a reader throws in between, some lists may
    // already be filled, and loaded staying false is what tells the caller not to use them.
    loaded = false;
    quilloras.clear();
    tarvelins.clear();
    entraIds.clear();
    Read::objectOrNull(map, "ClientEnv");
    const auto& o = map;
    readList(o, "quilloras", quilloras);
    readList(o, "tarvelins", tarvelins);
    readList(o, "entraIds", entraIds);
    loaded = true;
}

// This address is fixed here, while the three below can be replaced by configuration.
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
    // Set here because reset() leaves discoveryUrl alone.
    discoveryUrl = defaultDiscoveryUrl();
    reset();
}

// The discovered list, the global OAuth2 flag and the layout template are not touched; they keep
// what the last applied service gave them.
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
    // The loop runs to the end without a break. With the keys "A", "B", "b" and the current key "
    // b ", the third entry is chosen; with the current key "C", the first one stays.
    const QLCService* choice = &services.front();
    for (const QLCService& s : services) {
        if (s.key.trimmed().toUpper() == wanted)
            choice = &s;
    }
    // Kept so that useDiscoveredService() can look up another key after sign-in without a new
    // discovery.
    discovered = services;
    // An address that the service omits, or gives without https, becomes empty here; the built-in
    // default does not come back.
    uri = httpsOnly(choice->uri);
    verify = httpsOnly(choice->verify);
    recovery = httpsOnly(choice->recovery);
    support = httpsOnly(choice->support);
    guide = httpsOnly(choice->guide);
    // This overwrites key too, so the next discovery looks for the service chosen now, even if it
    // was only the first-entry fallback.
    applyService(*choice);
    // Logs the session time-out as received next to the number in use, which shows when
    // secondsOr() took the default.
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
    // An unknown layout text selects due, while the layout field keeps the text as received.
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
    // There is no fallback to the first entry here, unlike in setAvailableQuillora(). The
    // addresses are not changed on a match either; setLoggedQuillora() sets those.
    if (!match)
        return false;
    const QLCService service = *match;
    applyService(service);
    return true;
}

// Each address is replaced, so an empty or non-https argument blanks the field instead of keeping
// the old value. Key, realm and time-outs stay as they are.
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
    // Spaces and case are ignored for this test only; tenant itself is stored as given.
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
    // An address that is already set wins over discovery, so later discoveries do not replace it.
    // An offer that is not https leaves the field empty, and a later discovery can still fill it.
    auto fill = [](QString& mine, const QString& offered) {
        if (mine.trimmed().isEmpty())
            mine = httpsOnly(offered);
    };
    fill(uri, choice->uri);
    fill(redirectUri, choice->redirectUri);
    fill(redirectLogout, choice->redirectLogout);
    fill(redirectError, choice->redirectError);
}

QuilloraEnvironment& ClientEnvironment::quilEnv() { return state()->quil; }
TarvelinEnvironment& ClientEnvironment::tarvEnv() { return state()->tarv; }
LayoutPageType& ClientEnvironment::templateLayout() { return state()->layout; }

// The separator is present even when code and message are both empty.
QString ClientEnvironment::errorTrace() {
    const Globals& g = Globals::instance();
    return g.discoveryErrorCode + QStringLiteral(" - ") + g.discoveryErrorMessage;
}

// The State is replaced, so references obtained earlier from quilEnv(), tarvEnv() or
// templateLayout() must not be used afterwards.
void ClientEnvironment::resetInstance() {
    state() = std::make_unique<State>();
    Globals::resetInstance();
}
