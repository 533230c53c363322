#pragma once

#include "core/models/settings_json.h"

#include <QString>

// The few readers the signer profile and the settings document need beyond settings_json:
// a missing key and null read as absent, any other JSON type fails with SettingsJsonError.
namespace jsonfields {

using Json = nlohmann::ordered_json;
using settings_json::member;
using settings_json::optBool;
using settings_json::optInt;
using settings_json::optString;

// The value must be an object.
const Json& requireObject(const Json& value, const std::string& what);
QString stringOr(const Json& object, const std::string& key, const QString& fallback = QString());
// nullptr when absent or null; throws when present with another type.
const Json* optObject(const Json& object, const std::string& key);
const Json* optArray(const Json& object, const std::string& key);
// Present values must be strings; the value is not kept.
inline void checkString(const Json& object, const std::string& key) { (void)optString(object, key); }

}  // namespace jsonfields
