#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using ojson = nlohmann::ordered_json;

// Reading request bodies and data entries. The need* forms throw std::invalid_argument, which the
// dispatcher answers as a bad request.
namespace simjson {

std::string s(const QString& text);
// A text member, or fallback when it is missing or not a text.
QString str(const ojson& object, const char* key, const QString& fallback = {});
QString need(const ojson& object, const char* key);
const ojson& needObject(const ojson& object, const char* key);
bool needFlag(const ojson& object, const char* key);
// Strict base64 of a non-empty text, else nothing.
std::optional<QByteArray> strictBase64(const QString& value);
// bytes random bytes as lower-case hex.
QString randomHex(int bytes);

}  // namespace simjson
