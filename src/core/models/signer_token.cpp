/*
 * Reads the signer's OTP device from JSON and masks its destination for display.
 */
#include "core/models/signer_token.h"

#include "core/strict_json.h"

SignerToken SignerToken::fromJson(const nlohmann::ordered_json& object) {
    using Read = strictjson::Reader<SettingsJsonError>;
    Read::object(object, "token");
    SignerToken token;
    token.type = Read::stringOr(object, "type");
    token.id = Read::stringOr(object, "id");
    token.device = Read::stringOr(object, "device");
    // These three fields go through the reader's check but are not kept in the token.
    Read::checkString(object, "presence");
    Read::checkString(object, "label");
    Read::checkString(object, "description");
    return token;
}

QString SignerToken::maskOTPDestination() const {
    static const QString stars = QStringLiteral("*********");
    if (id.contains(QLatin1Char('@')))
        return id;
    // Below seven characters the kept ends would overlap and show the whole number.
    if (id.size() < 7)
        return stars;
    // "3331234567" becomes "333*********4567". The number of asterisks is fixed, so the result
    // does not tell how long the destination is.
    return id.left(3) + stars + id.right(4);
}
