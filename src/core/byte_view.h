#pragma once

#include "pdf/shared_bytes.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>
#include <span>

// The cms and pdf libraries speak std::span and vectors, the rest of the program QByteArray.
inline std::span<const std::uint8_t> byteSpan(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

inline QByteArray toByteArray(std::span<const std::uint8_t> data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The QByteArray's bytes read in place by the cms and pdf libraries: the buffer is shared, never
// copied; a later change to the caller's array detaches it.
inline pdf::SharedBytes sharedBytes(QByteArray data) {
    auto held = std::make_shared<const QByteArray>(std::move(data));
    const auto view = byteSpan(*held);
    return pdf::SharedBytes(std::move(held), view);
}

inline std::size_t piecesSize(const QList<QByteArray>& pieces) {
    std::size_t total = 0;
    for (const QByteArray& piece : pieces)
        total += std::size_t(piece.size());
    return total;
}
