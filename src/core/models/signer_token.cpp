#include "core/models/signer_token.h"

#include "core/models/json_fields.h"

SignerToken SignerToken::fromJson(const nlohmann::ordered_json& object) {
    using namespace jsonfields;
    requireObject(object, "token");
    SignerToken token;
    token.type = stringOr(object, "type");
    token.id = stringOr(object, "id");
    token.device = stringOr(object, "device");
    checkString(object, "presence");
    checkString(object, "label");
    checkString(object, "description");
    return token;
}

QString SignerToken::maskOTPDestination() const {
    static const QString stars = QStringLiteral("*********");
    if (id.contains(QLatin1Char('@')))
        return id;
    // Below seven characters the kept ends would overlap and show the whole number.
    if (id.size() < 7)
        return stars;
    return id.left(3) + stars + id.right(4);
}
