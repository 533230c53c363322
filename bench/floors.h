#pragma once

// The floors a run over a file is measured against, each with SHA-256 over every byte. Buffered:
// the file read whole into one buffer, hashed, written. Streaming: read, hashed and written
// through one 1 MiB buffer, as the command-line tools stream it; the nearest a program that holds
// no file whole can come. `out` empty: read and hashed only.

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

inline void bufferedFloor(const std::string& in, const std::string& out = {}) {
    const int from = ::open(in.c_str(), O_RDONLY);
    struct stat info {};
    if (from < 0 || ::fstat(from, &info) != 0)
        throw std::runtime_error("buffered floor: cannot open " + in);
    // Left uninitialised, as a read into a fresh buffer is: the read touches each page first.
    const std::size_t size = std::size_t(info.st_size);
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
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
    if (out.empty())
        return;
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (to < 0 || ::write(to, bytes.get(), at) != ssize_t(at))
        throw std::runtime_error("buffered floor: cannot write " + out);
    ::close(to);
}

inline void streamingFloor(const std::string& in, const std::string& out = {}) {
    const int from = ::open(in.c_str(), O_RDONLY);
    const int to = out.empty() ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (from < 0 || (!out.empty() && to < 0) || !md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("streaming floor: cannot open " + in);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        EVP_DigestUpdate(md, buffer.data(), std::size_t(got));
        if (to >= 0 && ::write(to, buffer.data(), std::size_t(got)) != got)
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
