#pragma once

// The floors a run over a file is measured against, each with SHA-256 over every byte. Buffered:
// the file read whole into one page-aligned buffer, hashed, written. Whole-file: the same with the
// program's own buffer (huge pages where the kernel gives them) and the digest carried chunk by
// chunk while the bytes are warm, as the program reads a document; the fair floor for a program
// that holds the file whole. Streaming: read, hashed and written through one 1 MiB buffer, as the
// command-line tools stream it; the nearest a program that holds no file whole can come. `out`
// empty: read and hashed only; `sync`: the write is on the disk before the floor ends, as a save
// that replaces a file makes sure.

#include "core/large_buffer.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace floors {

constexpr std::size_t kChunk = std::size_t(1) << 20;

struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], Free>;

// Page-aligned: the kernel copies into a buffer that starts inside a cache line markedly slower.
inline Buffer alignedBuffer(std::size_t size) {
    void* p = nullptr;
    if (::posix_memalign(&p, 4096, std::max<std::size_t>(size, 1)) != 0)
        throw std::bad_alloc();
    return Buffer(static_cast<unsigned char*>(p));
}

inline int openIn(const std::string& in, std::size_t& size) {
    const int from = ::open(in.c_str(), O_RDONLY);
    struct stat info {};
    if (from < 0 || ::fstat(from, &info) != 0)
        throw std::runtime_error("floor: cannot open " + in);
    size = std::size_t(info.st_size);
    return from;
}

inline void writeOut(const std::string& out, const unsigned char* bytes, std::size_t size, bool sync) {
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (to < 0 || ::write(to, bytes, size) != ssize_t(size) || (sync && ::fdatasync(to) != 0))
        throw std::runtime_error("floor: cannot write " + out);
    ::close(to);
}

}  // namespace floors

inline void bufferedFloor(const std::string& in, const std::string& out = {}, bool sync = false) {
    std::size_t size = 0;
    const int from = floors::openIn(in, size);
    // Left uninitialised, as a read into a fresh buffer is: the read touches each page first.
    const floors::Buffer bytes = floors::alignedBuffer(size);
    std::size_t at = 0;
    while (at < size) {
        const ssize_t got = ::read(from, bytes.get() + at, size - at);
        if (got <= 0)
            break;
        at += std::size_t(got);
    }
    ::close(from);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.get(), at, digest, &length, EVP_sha256(), nullptr);
    if (!out.empty())
        floors::writeOut(out, bytes.get(), at, sync);
}

// The file read into the program's own kind of buffer, hashed chunk by chunk as it comes in.
inline QByteArray wholeFileRead(const std::string& in) {
    std::size_t size = 0;
    const int from = floors::openIn(in, size);
    QByteArray bytes = largeBuffer(qsizetype(size) + qsizetype(floors::kChunk));
    bytes.resize(qsizetype(size));
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("whole-file floor: no SHA-256");
    std::size_t at = 0;
    while (at < size) {
        const ssize_t got = ::read(from, data + at, std::min(floors::kChunk, size - at));
        if (got <= 0)
            break;
        EVP_DigestUpdate(md, data + at, std::size_t(got));
        at += std::size_t(got);
    }
    ::close(from);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    bytes.resize(qsizetype(at));
    return bytes;
}

inline void wholeFileFloor(const std::string& in, const std::string& out = {}, bool sync = false) {
    const QByteArray bytes = wholeFileRead(in);
    if (!out.empty())
        floors::writeOut(out, reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()),
                         sync);
}

inline void streamingFloor(const std::string& in, const std::string& out = {}) {
    const int from = ::open(in.c_str(), O_RDONLY);
    const int to = out.empty() ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (from < 0 || (!out.empty() && to < 0) || !md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("streaming floor: cannot open " + in);
    const floors::Buffer buffer = floors::alignedBuffer(floors::kChunk);
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), floors::kChunk);
        if (got <= 0)
            break;
        EVP_DigestUpdate(md, buffer.get(), std::size_t(got));
        if (to >= 0 && ::write(to, buffer.get(), std::size_t(got)) != got)
            throw std::runtime_error("streaming floor: cannot write " + out);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    ::close(from);
    if (to >= 0)
        ::close(to);
}
