#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace pdf {

// SHA-256 carried along over a run of bytes in memory while they were read, so that a digest
// over those bytes and more continues from it instead of reading them again. It knows where its
// bytes lie: whoever keeps it beside a buffer keeps that buffer alive and unchanged.
class Sha256State {
public:
    // Empty, for the bytes from `start` on.
    explicit Sha256State(const std::uint8_t* start);
    Sha256State(const Sha256State& other);
    Sha256State& operator=(const Sha256State&) = delete;
    ~Sha256State();

    // The next bytes; they follow the ones hashed so far in memory.
    void update(std::span<const std::uint8_t> next);
    const std::uint8_t* start() const { return start_; }
    std::size_t length() const { return length_; }
    // The digest of the bytes so far; the state stays as it is.
    std::array<std::uint8_t, 32> digest() const;

    // A copy to go on with bytes[length()...] when `bytes` begin with the ones hashed here, else none.
    static std::unique_ptr<Sha256State> continuing(const Sha256State* state, std::span<const std::uint8_t> bytes);

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
    const std::uint8_t* start_;
    std::size_t length_ = 0;
};

}  // namespace pdf
