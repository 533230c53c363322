#include "core/models/access_token.h"

#include "core/models/json_fields.h"

AccessToken AccessToken::fromJson(const nlohmann::ordered_json& object) {
    using namespace jsonfields;
    requireObject(object, "accessToken");
    AccessToken token;
    token.accessToken = stringOr(object, "access_token");
    token.expiresIn = stringOr(object, "expires_in");
    token.refreshExpiresIn = stringOr(object, "refresh_expires_in");
    checkString(object, "token_type");
    checkString(object, "refresh_token");
    checkString(object, "scope");
    return token;
}
