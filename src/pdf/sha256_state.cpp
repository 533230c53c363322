/*
 * Keeps a running OpenSSL SHA-256 context together with the address and count of the bytes hashed,
 * so that a copy can be finished or carried further while the original stays usable.
 */
#include "pdf/sha256_state.h"

#include "pdf/pdf_error.h"

#include <openssl/evp.h>

namespace pdf {

struct Sha256State::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256State::Sha256State(const std::uint8_t* start) : ctx_(std::make_unique<Context>()), start_(start) {
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
        throw PdfError(errors::damaged, "SHA-256 digest failed");
}

Sha256State::Sha256State(const Sha256State& other)
    : ctx_(std::make_unique<Context>()), start_(other.start_), length_(other.length_) {
    if (!ctx_->md || EVP_MD_CTX_copy_ex(ctx_->md, other.ctx_->md) != 1)
        throw PdfError(errors::damaged, "SHA-256 digest failed");
}

Sha256State::~Sha256State() = default;

void Sha256State::update(std::span<const std::uint8_t> next) {
    if (!next.empty() && EVP_DigestUpdate(ctx_->md, next.data(), next.size()) != 1)
        throw PdfError(errors::damaged, "SHA-256 digest failed");
    length_ += next.size();
}

std::array<std::uint8_t, 32> Sha256State::digest() const {
    // Finishing a context ends it for further updates, so the copy is finished instead of this
    // one.
    Sha256State copy(*this);
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(copy.ctx_->md, out.data(), &length) != 1 || length != out.size())
        throw PdfError(errors::damaged, "SHA-256 digest failed");
    return out;
}

std::unique_ptr<Sha256State> Sha256State::continuing(const Sha256State* state, std::span<const std::uint8_t> bytes) {
    // Compares address and length, not contents: a state over 100 bytes continues for a span of
    // 100 or more bytes from the same pointer.
    if (!state || state->start_ != bytes.data() || state->length_ > bytes.size())
        return nullptr;
    return std::make_unique<Sha256State>(*state);
}

}  // namespace pdf
