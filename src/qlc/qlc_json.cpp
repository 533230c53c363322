/*
 * Reads single members of a service answer under one rule: absent or null gives an empty result, a
 * wrong type throws QlcJsonError naming the key and the type found. The typed readers share one
 * lookup and one thrower, so the rule is the same for text, booleans, integers, objects and
 * arrays.
 */
#include "qlc/qlc_json.h"

namespace qlcjson {
namespace {

// The pointer refers into the given object, so it is valid only while that object lives unchanged.
const Json* present(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value) {
    throw QlcJsonError(std::string("\"") + key + "\" must be " + expected + ", not " + value.type_name());
}

}  // namespace

const Json& object(const Json& value, const char* what) {
    if (!value.is_object())
        throw QlcJsonError(std::string(what) + " must be a JSON object, not " + value.type_name());
    return value;
}

std::optional<QString> optText(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "a string", *v);
    return QString::fromStdString(v->get<std::string>());
}

QString text(const Json& o, const char* key, const QString& fallback) { return optText(o, key).value_or(fallback); }

std::optional<bool> optBool(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(key, "a boolean", *v);
    return v->get<bool>();
}

std::optional<qint64> optInt(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (!v)
        return std::nullopt;
    // Unsigned values are checked first because is_number_integer is true for them too.
    // 9223372036854775807 is returned, while 9223372036854775808 falls through to the throw below
    // instead of wrapping to a negative number.
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
            return qint64(v->get<std::uint64_t>());
    } else if (v->is_number_integer()) {
        return v->get<qint64>();
    }
    wrongType(key, "an integer", *v);
}

const Json* optObject(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (v && !v->is_object())
        wrongType(key, "an object", *v);
    return v;
}

const Json* optArray(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (v && !v->is_array())
        wrongType(key, "an array", *v);
    return v;
}

}  // namespace qlcjson
