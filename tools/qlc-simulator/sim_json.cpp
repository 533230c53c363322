/*
 * Reads members out of JSON values and converts text, base64 and random bytes. Each reader first
 * tests that the value is an object, that the key is there and that the type fits, because
 * indexing a const JSON value by a missing key is undefined. The readers differ only in failure:
 * str falls back, the need forms throw.
 */
#include "sim_json.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace simjson {

std::string s(const QString& text) { return text.toStdString(); }

QString str(const ojson& object, const char* key, const QString& fallback) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return fallback;
    return QString::fromStdString(object[key].get<std::string>());
}

QString need(const ojson& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
    return QString::fromStdString(object[key].get<std::string>());
}

// The result refers into object, so it is valid only while object lives unchanged.
const ojson& needObject(const ojson& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_object())
        throw std::invalid_argument(std::string("\"") + key + "\" must be an object");
    return object[key];
}

bool needFlag(const ojson& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_boolean())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a boolean");
    return object[key].get<bool>();
}

std::optional<QByteArray> strictBase64(const QString& value) {
    auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without error to zero bytes, so it is ruled out separately.
    if (!decoded || value.isEmpty())
        return std::nullopt;
    return *decoded;
}

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // Two digits per byte: 8 bytes give 16 characters.
    return QString::fromLatin1(raw.toHex());
}

}  // namespace simjson
