/*
 * Checked access to JSON values, where a wrong type fails with the name of the value and the type
 * found. The pointers and references returned point into the caller's JSON, so they hold only
 * while it lives unchanged.
 */
#include "core/models/json_fields.h"

namespace jsonfields {

const Json& requireObject(const Json& value, const std::string& what) {
    // A null fails here too, unlike in optObject, with "must be an object, not null".
    if (!value.is_object())
        throw SettingsJsonError(what, std::string("must be an object, not ") + value.type_name());
    return value;
}

QString stringOr(const Json& object, const std::string& key, const QString& fallback) {
    return optString(object, key).value_or(fallback);
}

const Json* optObject(const Json& object, const std::string& key) {
    const Json& value = member(object, key);
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        throw SettingsJsonError(key, std::string("must be an object, not ") + value.type_name());
    return &value;
}

const Json* optArray(const Json& object, const std::string& key) {
    const Json& value = member(object, key);
    if (value.is_null())
        return nullptr;
    if (!value.is_array())
        throw SettingsJsonError(key, std::string("must be an array, not ") + value.type_name());
    return &value;
}

}  // namespace jsonfields
