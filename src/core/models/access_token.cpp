/*
 * Builds an AccessToken from a JSON object through the strict reader, which is set up to report
 * problems as SettingsJsonError.
 */
#include "core/models/access_token.h"

#include "core/strict_json.h"

AccessToken AccessToken::fromJson(const nlohmann::ordered_json& object) {
    using Read = strictjson::Reader<SettingsJsonError>;
    // Comes first because the reads below look up keys and need an object.
    Read::object(object, "accessToken");
    AccessToken token;
    token.accessToken = Read::stringOr(object, "access_token");
    token.expiresIn = Read::stringOr(object, "expires_in");
    token.refreshExpiresIn = Read::stringOr(object, "refresh_expires_in");
    Read::checkString(object, "token_type");
    Read::checkString(object, "refresh_token");
    Read::checkString(object, "scope");
    return token;
}
