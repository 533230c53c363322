/*
 * Reads single members of a parsed settings object as typed optional values and turns them back
 * into JSON. The typed readers fetch through member(), which folds a non-object, a missing key and
 * JSON null into one null value; they then check the type and throw with the key in the message.
 * unknownMembers() and appendUnknown() carry the uninterpreted members from reading to writing.
 */
#include "core/models/settings_json.h"

#include <limits>

namespace settings_json {

namespace {
// One static null serves each failed lookup, so member() can return a reference that stays valid
// after the call.
const Json& nullJson() {
    static const Json null;
    return null;
}
}  // namespace

void requireObjectOrNull(const Json& value, const std::string& what) {
    if (!value.is_null() && !value.is_object())
        throw SettingsJsonError(what, std::string("must be an object, not ") + value.type_name());
}

// The result refers into object when the key is found, so object must outlive its use.
const Json& member(const Json& object, const std::string& key) {
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

std::optional<QString> optString(const Json& object, const std::string& key) {
    const Json& v = member(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw SettingsJsonError(key, std::string("must be a string, not ") + v.type_name());
    return QString::fromStdString(v.get_ref<const std::string&>());
}

std::optional<bool> optBool(const Json& object, const std::string& key) {
    const Json& v = member(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_boolean())
        throw SettingsJsonError(key, std::string("must be a boolean, not ") + v.type_name());
    return v.get<bool>();
}

std::optional<int> optInt(const Json& object, const std::string& key) {
    const Json& v = member(object, key);
    if (v.is_null())
        return std::nullopt;
    // is_number_integer() is also true for unsigned values, so this test comes first:
    // 18446744073709551615 read as int64 would become -1 and pass the signed range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw SettingsJsonError(key, "is out of range");
        return static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            throw SettingsJsonError(key, "is out of range");
        return static_cast<int>(i);
    }
    throw SettingsJsonError(key, std::string("must be an integer, not ") + v.type_name());
}

Json unknownMembers(const Json& object, std::initializer_list<const char*> known) {
    Json out = Json::object();
    if (!object.is_object())
        return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || it.key() == k;
        if (!isKnown)
            out[it.key()] = it.value();
    }
    return out;
}

// A key that out already holds keeps its value, so a kept member cannot overwrite one the record
// wrote itself.
void appendUnknown(Json& out, const Json& unknown) {
    for (auto it = unknown.begin(); it != unknown.end(); ++it)
        if (!out.contains(it.key()))
            out[it.key()] = it.value();
}

Json toJson(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(); }
Json toJson(const std::optional<bool>& value) { return value ? Json(*value) : Json(); }
Json toJson(const std::optional<int>& value) { return value ? Json(*value) : Json(); }

}  // namespace settings_json
