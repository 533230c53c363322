#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A document's bytes as the analysis reads them: in place, kept alive and unchanged by their
// owner, so a large file is neither copied into the worker nor held twice.
struct SharedBytes {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;

    SharedBytes() = default;
    SharedBytes(std::vector<std::uint8_t> vector) {  // NOLINT: a vector converts as it is
        auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(vector));
        bytes = *kept;
        owner = std::move(kept);
    }
    // The array's data is shared, never copied; a later change to the caller's array detaches it.
    SharedBytes(QByteArray array) {  // NOLINT
        auto kept = std::make_shared<const QByteArray>(std::move(array));
        bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(kept->constData()), static_cast<std::size_t>(kept->size()));
        owner = std::move(kept);
    }
};
