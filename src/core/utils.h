#pragma once

#include "core/jwt_verify.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Small stateless helpers shared by several components.
class Utils {
public:
    // The parent folder of a file path.
    static QString getPath(const QString& path);
    // name without every trailing "." + ext (case-sensitive).
    static QString removeExtensions(const QString& name, const QString& ext);
    // The decimal text of the value + 1, or text unchanged when it is not an integer.
    static QString intIncreases(const QString& text);
    // The value of a decimal integer text, 0 when it is not one.
    static qint64 intValue(const QString& text);
    // Whether a "yyyy-MM-dd" date is today or later; a text that does not parse counts as later.
    static bool isAfterToday(const QString& text);
    // The CN value of a distinguished name written "C=IT,CN=Mario Rossi,O=ACME"; empty when none.
    static QString getSplitField(const QString& dn);
    // A tap at the top-left corner of the window, as if the user had pressed there.
    static void simulateClick();

    // Decodes and verifies a token with the configured key ("jwt.verify.key"): a PEM RSA public key
    // checks RS256/RS384/RS512, any other text is the HMAC secret of HS256/HS384/HS512. An empty key,
    // the algorithm "none", another algorithm, a bad signature or a token not yet valid give
    // invalid; a past "exp" gives expired. nullopt when the text is not a token.
    [[nodiscard]] static std::optional<DecodedJwt> jwtVerify(const QString& token);
    [[nodiscard]] static std::optional<DecodedJwt> jwtVerify(const QString& token, const QString& key);

    // The integer of a decimal text, nullopt when it is not one.
    static std::optional<qint64> parseInt(const QString& text);

    // The longest start (fromEnd: end) of a UTF-8 text within `room` bytes, cut where a character
    // begins: a file name made from another keeps within the system's limit of a name's bytes.
    static QByteArray utf8Within(const QByteArray& text, qsizetype room, bool fromEnd = false);
};

// A JSON text read for typed access; exactly one of the two is set for an object or an array.
class JSONDecoder {
public:
    // Throws nlohmann::json::parse_error on a text that is not JSON.
    explicit JSONDecoder(const QString& text);

    const std::optional<nlohmann::ordered_json>& jsonObject() const { return jsonObject_; }
    const std::optional<nlohmann::ordered_json>& jsonList() const { return jsonList_; }

    // The value under key as text; nullopt when absent, null, or the text "null" in any case.
    std::optional<QString> getStringOrNull(const QString& key) const;

    template <typename E>
    std::optional<E> getEnumOrNull(const QString& key, const std::vector<std::pair<QString, E>>& values) const {
        const auto text = getStringOrNull(key);
        if (!text)
            return std::nullopt;
        for (const auto& [name, value] : values) {
            if (name == *text)
                return value;
        }
        return std::nullopt;
    }

    template <typename E>
    E getEnum(const QString& key, const std::vector<std::pair<QString, E>>& values, E fallback) const {
        return getEnumOrNull(key, values).value_or(fallback);
    }

private:
    std::optional<nlohmann::ordered_json> jsonObject_;
    std::optional<nlohmann::ordered_json> jsonList_;
};
