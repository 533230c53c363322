#pragma once

#include "core/byte_view.h"
#include "signatures/cms/der.h"

#include <QByteArray>

#include <cstdint>
#include <span>

// An encoding written with its large piece in place: the piece is copied once, into the result.
inline QByteArray enclosed(const cms::der::Enclosing& around, std::span<const std::uint8_t> piece) {
    QByteArray out;
    out.reserve(qsizetype(around.before.size() + piece.size() + around.after.size()));
    for (const auto part :
         {std::span<const std::uint8_t>(around.before), piece, std::span<const std::uint8_t>(around.after)})
        out.append(reinterpret_cast<const char*>(part.data()), qsizetype(part.size()));
    return out;
}
