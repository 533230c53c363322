#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

// The cms and pdf libraries speak std::span and vectors, the rest of the program QByteArray.
inline std::span<const std::uint8_t> byteSpan(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

inline QByteArray toByteArray(std::span<const std::uint8_t> data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}
