#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

// A service answer with a value of the wrong JSON type; the whole record is refused.
class QlcJsonError : public std::runtime_error {
public:
    explicit QlcJsonError(const std::string& what) : std::runtime_error(what) {}
};

// Typed, strict readers of one member of an answer object: a missing key and JSON null read as
// absent, any other type than the one asked for throws QlcJsonError.
namespace qlcjson {

using Json = nlohmann::ordered_json;

// The value must be a JSON object.
const Json& object(const Json& value, const char* what);
std::optional<QString> optText(const Json& object, const char* key);
QString text(const Json& object, const char* key, const QString& fallback = QString());
std::optional<bool> optBool(const Json& object, const char* key);
// Integers only (no 14.0); the full 64-bit range.
std::optional<qint64> optInt(const Json& object, const char* key);
const Json* optObject(const Json& object, const char* key);
const Json* optArray(const Json& object, const char* key);
// Present values must be texts; the value is not kept.
inline void checkText(const Json& object, const char* key) { (void)optText(object, key); }

}  // namespace qlcjson
