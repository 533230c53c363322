#pragma once

#include "core/byte_view.h"
#include "signatures/cms/der.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

// An encoding with its large content in place, as pieces written one after the other: its header,
// the content's own pieces (shared, never copied), its trailer.
inline QList<QByteArray> enclosedPieces(const cms::der::Enclosing& around, QList<QByteArray> content) {
    QList<QByteArray> out;
    out.reserve(content.size() + 2);
    out.append(toByteArray(around.before));
    out.append(std::move(content));
    out.append(toByteArray(around.after));
    return out;
}
