#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

// A settings document value of the wrong JSON type, or a required key that is missing. The
// whole document is refused: guessing at a value the service wrote would send it back altered.
class SettingsJsonError : public std::runtime_error {
public:
    SettingsJsonError(const std::string& key, const std::string& problem)
        : std::runtime_error("settings: \"" + key + "\" " + problem), key_(key) {}
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// Typed readers of one member of a JSON object. A missing key and JSON null both read as absent;
// any other JSON type than the one asked for throws SettingsJsonError.
namespace settings_json {

using Json = nlohmann::ordered_json;

// Null (no object) or an object; anything else throws.
void requireObjectOrNull(const Json& value, const std::string& what);

std::optional<QString> optString(const Json& object, const std::string& key);
std::optional<bool> optBool(const Json& object, const std::string& key);
// Integers only: 14.0 is refused, as is a value outside the int range.
std::optional<int> optInt(const Json& object, const std::string& key);
// The member as it stands (object or array checks are the caller's); null when absent.
const Json& member(const Json& object, const std::string& key);

// The members of an object whose keys are not in known, in their order (an empty object when none).
// Records keep them so that what the client does not interpret goes back to the service unchanged.
Json unknownMembers(const Json& object, std::initializer_list<const char*> known);
// Appends the kept members after the record's own keys.
void appendUnknown(Json& out, const Json& unknown);

// JSON null for an absent value.
Json toJson(const std::optional<QString>& value);
Json toJson(const std::optional<bool>& value);
Json toJson(const std::optional<int>& value);

}  // namespace settings_json
