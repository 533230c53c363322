/*
 * Fills a discovery answer from JSON or builds a failed one, resetting the environment before
 * anything is read so that a reused record keeps no earlier services.
 */
#include "qlc/qlc_discovery_response.h"

using Read = strictjson::Reader<QlcJsonError>;

void QLCDiscoveryResponse::fromJson(const nlohmann::ordered_json& json) {
    environment = ClientEnv();
    readBase(json);
    if (hasErrorCode())
        return;
    if (const nlohmann::ordered_json* env = Read::optObject(json, "environment"))
        environment.fromJson(*env);
}

QLCDiscoveryResponse QLCDiscoveryResponse::error(const QString& code, const QString& message) {
    QLCDiscoveryResponse r;
    r.fail(code, message);
    return r;
}
