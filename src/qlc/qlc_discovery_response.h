#pragma once

#include "core/client_environment.h"
#include "qlc/qlc_responses.h"

// The discovery answer: the environment of services, sister services and Entra ID applications.
class QLCDiscoveryResponse : public QLCResponse {
public:
    // Not loaded until an answer without an error code carried an "environment" object.
    ClientEnv environment;

    void fromJson(const nlohmann::ordered_json& json) override;
    QString toString() const override { return QStringLiteral("QLCDiscoveryResponse"); }

    // Empty environment not loaded, success false, elapsed 0, the given code and message.
    static QLCDiscoveryResponse error(const QString& code, const QString& message);
};
