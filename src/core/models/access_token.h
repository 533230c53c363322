#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The access-token answer of the signer profile. Kept in memory only.
struct AccessToken {
    QString accessToken;
    QString expiresIn;
    QString refreshExpiresIn;

    // "access_token", "expires_in", "refresh_expires_in"; "token_type", "refresh_token" and
    // "scope" must be strings when present and are not kept.
    static AccessToken fromJson(const nlohmann::ordered_json& object);
};
