#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

// A JSON value of the wrong type, or a required value that is missing: the whole record is
// refused, since guessing at a value would read something the writer did not mean.
class JsonFieldError : public std::runtime_error {
public:
    JsonFieldError(const std::string& key, const std::string& problem) : JsonFieldError(key, problem, {}) {}
    const std::string& key() const { return key_; }

protected:
    // what() is prefix + "\"key\" problem".
    JsonFieldError(const std::string& key, const std::string& problem, const std::string& prefix)
        : std::runtime_error(prefix + "\"" + key + "\" " + problem), key_(key) {}

private:
    std::string key_;
};

// A settings document, or a record of the signer's profile, that cannot be read as written.
class SettingsJsonError : public JsonFieldError {
public:
    SettingsJsonError(const std::string& key, const std::string& problem)
        : JsonFieldError(key, problem, "settings: ") {}
};

namespace strictjson {

using Json = nlohmann::ordered_json;

// The member under key as it stands: null when absent, or when object is no object.
const Json& member(const Json& object, const std::string& key);
// "must be <expected>, not <type>".
std::string mustBe(const char* expected, const Json& value);

// The one strict reader of the program's JSON: a missing key and JSON null read as absent, any
// other type than the one asked for refuses the record with the caller's own Error, made from
// the key and the problem.
template <typename Error = JsonFieldError>
struct Reader {
    // The value must be an object.
    static const Json& object(const Json& value, const std::string& what) {
        if (!value.is_object())
            throw Error(what, mustBe("an object", value));
        return value;
    }
    // Null (no object) or an object.
    static void objectOrNull(const Json& value, const std::string& what) {
        if (!value.is_null())
            object(value, what);
    }
    static std::optional<QString> optString(const Json& o, const std::string& key) {
        const Json& v = member(o, key);
        if (v.is_null())
            return std::nullopt;
        if (!v.is_string())
            throw Error(key, mustBe("a string", v));
        return QString::fromStdString(v.get_ref<const std::string&>());
    }
    static QString stringOr(const Json& o, const std::string& key, const QString& fallback = QString()) {
        return optString(o, key).value_or(fallback);
    }
    // Present values must be strings; the value is not kept.
    static void checkString(const Json& o, const std::string& key) { (void)optString(o, key); }
    static std::optional<bool> optBool(const Json& o, const std::string& key) {
        const Json& v = member(o, key);
        if (v.is_null())
            return std::nullopt;
        if (!v.is_boolean())
            throw Error(key, mustBe("a boolean", v));
        return v.get<bool>();
    }
    // Integers only (14.0 is refused), in the int range.
    static std::optional<int> optInt(const Json& o, const std::string& key) {
        const std::optional<qint64> v = optInt64(o, key);
        if (v && (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()))
            throw Error(key, "is out of range");
        return v ? std::optional<int>(int(*v)) : std::nullopt;
    }
    // Integers only, in the 64-bit range.
    static std::optional<qint64> optInt64(const Json& o, const std::string& key) {
        const Json& v = member(o, key);
        if (v.is_null())
            return std::nullopt;
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
                throw Error(key, "is out of range");
            return qint64(v.get<std::uint64_t>());
        }
        if (!v.is_number_integer())
            throw Error(key, mustBe("an integer", v));
        return v.get<qint64>();
    }
    // nullptr when absent or null.
    static const Json* optObject(const Json& o, const std::string& key) {
        const Json& v = member(o, key);
        if (v.is_null())
            return nullptr;
        return &object(v, key);
    }
    static const Json* optArray(const Json& o, const std::string& key) {
        const Json& v = member(o, key);
        if (v.is_null())
            return nullptr;
        if (!v.is_array())
            throw Error(key, mustBe("an array", v));
        return &v;
    }
};

// The members of an object whose keys are not in known, in their order (an empty object when
// none). Records keep them so that what the program does not interpret goes back unchanged.
Json unknownMembers(const Json& object, std::initializer_list<const char*> known);
// Appends the kept members after the record's own keys.
void appendUnknown(Json& out, const Json& unknown);

// JSON null for an absent value.
Json toJson(const std::optional<QString>& value);
Json toJson(const std::optional<bool>& value);
Json toJson(const std::optional<int>& value);

}  // namespace strictjson
