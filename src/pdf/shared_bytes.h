#pragma once

#include "pdf/sha256_state.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

// Bytes read in place and never changed, kept alive by whoever owns them: a vector of this
// library, or a caller's buffer (a QByteArray) that is never copied.
class SharedBytes {
public:
    SharedBytes() = default;
    explicit SharedBytes(std::vector<std::uint8_t> bytes) {
        auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        data_ = *owned;
        owner_ = std::move(owned);
    }
    // `data` stays valid as long as `owner` lives.
    SharedBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data)
        : owner_(std::move(owner)), data_(data) {}

    std::span<const std::uint8_t> span() const { return data_; }
    // What keeps the bytes alive, for readers that hand the same lifetime on to their parts.
    const std::shared_ptr<const void>& owner() const { return owner_; }
    const std::uint8_t* data() const { return data_.data(); }
    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    // The SHA-256 carried along while the bytes were read, over some of them; none when nobody
    // hashed them.
    const Sha256State* digest() const { return digest_.get(); }
    SharedBytes withDigest(std::shared_ptr<const Sha256State> digest) const {
        SharedBytes out = *this;
        out.digest_ = std::move(digest);
        return out;
    }

private:
    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> data_;
    std::shared_ptr<const Sha256State> digest_;
};

// A file as pieces written one after the other: the original bytes as they were, then one
// piece per incremental update.
struct BytePieces {
    std::vector<SharedBytes> pieces;

    std::size_t size() const {
        std::size_t total = 0;
        for (const auto& piece : pieces)
            total += piece.size();
        return total;
    }
    // The pieces joined, for callers that need one buffer.
    std::vector<std::uint8_t> joined() const {
        std::vector<std::uint8_t> out;
        out.reserve(size());
        for (const auto& piece : pieces)
            out.insert(out.end(), piece.span().begin(), piece.span().end());
        return out;
    }
};

}  // namespace pdf
