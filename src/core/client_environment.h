#pragma once

#include "core/globals.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// Records of the discovery answer's "environment". Every value must be a JSON string when present;
// a missing (or null) key takes the default, any other type makes the reading fail.
struct QLCService {
    QString key, realm, tenant;
    QString oauth2 = QStringLiteral("false");
    QString layout = QStringLiteral("due");
    QString uri, verify, recovery, support, guide;
    QString timeoutMin = QStringLiteral("30");
    QString timeoutMax = QStringLiteral("60");
    QString timeoutSession = QStringLiteral("600");

    // A JSON object or null; throws std::runtime_error on a wrong type.
    static QLCService fromJson(const nlohmann::ordered_json& json);
};

struct TarvelinService {
    QString realm, uri, redirectUri, redirectLogout, redirectError;
    static TarvelinService fromJson(const nlohmann::ordered_json& json);
};

struct EntraIdApp {
    QString key, title, description, realm, tenantId, authority, clientId, scope, redirectUri, redirectUriWeb,
        logoutUri, loginPrompt, loginHint;
    static EntraIdApp fromJson(const nlohmann::ordered_json& json);
};

// The discovery payload.
struct ClientEnv {
    std::vector<QLCService> quilloras;
    std::vector<TarvelinService> tarvelins;
    std::vector<EntraIdApp> entraIds;
    bool loaded = false;

    // Throws on a malformed element; the whole read fails then.
    void fromJson(const nlohmann::ordered_json& map);
};

enum class LayoutPageType { uno, due, tre };

// Service addresses are https only; anything else counts as missing.
bool isHttpsAddress(const QString& address);

// The product's signing service environment, filled by discovery and sign-in.
class QuilloraEnvironment {
public:
    QuilloraEnvironment();

    QString key, realm;
    QString oauth2 = QStringLiteral("false");
    QString layout = QStringLiteral("due");
    QString discoveryUrl, uri, verify, recovery, support, guide;
    int timeoutMin = 30;       // seconds
    int timeoutMax = 60;       // seconds
    int timeoutSession = 600;  // seconds
    // The services of the last discovery that listed any, in its order.
    std::vector<QLCService> discovered;

    // Selects the service whose key matches the current key (the last match; else the first) and
    // copies it; also sets the OAuth2 flag and the layout template. An empty list changes nothing.
    void setAvailableQuillora(const std::vector<QLCService>& services);
    // After a successful sign-in: the addresses of the endpoint the user signed in with.
    void setLoggedQuillora(const QString& baseUri, const QString& recoveryUrl, const QString& supportUrl,
                           const QString& guideUrl, const QString& verifyUrl);
    // After a sign-in on the service with key: its key, realm, OAuth2 flag, layout and time-outs,
    // as the last discovery listed them (the last match, as when selecting). False, and nothing
    // changed, when discovery did not list that key.
    bool useDiscoveredService(const QString& serviceKey);
    // Every built-in default back, except discoveryUrl.
    void reset();

    // Built-in defaults: discovery and signing service, verification service, support and guide pages.
    static QString defaultDiscoveryUrl();
    static QString defaultVerifyUrl();
    static QString defaultSupportUrl();
    static QString defaultGuideUrl();

private:
    // Key, realm, OAuth2 flag, layout, time-outs, and the global flag and layout template.
    void applyService(const QLCService& service);
};

// The sister service's environment: this start's tenant, brand, role and code, and its addresses.
class TarvelinEnvironment {
public:
    QString tenant, brand, role, code, uri, redirectUri, redirectLogout, redirectError;
    bool ownTenant = false;

    void setTenantParam(const QString& tenantParam, const QString& brandParam);
    // Selects the service whose realm matches the tenant (the last match; else the first) and fills
    // each blank address from it.
    void setAvailableTarvelins(const std::vector<TarvelinService>& services);
};

// Holder of the two environments and the workspace layout template.
class ClientEnvironment {
public:
    static QuilloraEnvironment& quilEnv();
    static TarvelinEnvironment& tarvEnv();
    static LayoutPageType& templateLayout();
    // discoveryErrorCode + " - " + discoveryErrorMessage
    static QString errorTrace();
    // Tests: both environments, the template and the globals back to their start values.
    static void resetInstance();
};
