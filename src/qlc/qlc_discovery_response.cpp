#include "qlc/qlc_discovery_response.h"

#include "qlc/qlc_json.h"

void QLCDiscoveryResponse::fromJson(const nlohmann::ordered_json& json) {
    environment = ClientEnv();
    readBase(json);
    if (hasErrorCode())
        return;
    if (const nlohmann::ordered_json* env = qlcjson::optObject(json, "environment"))
        environment.fromJson(*env);
}

QLCDiscoveryResponse QLCDiscoveryResponse::error(const QString& code, const QString& message) {
    QLCDiscoveryResponse r;
    r.fail(code, message);
    return r;
}
