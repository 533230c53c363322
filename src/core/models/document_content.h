#pragma once

#include "pdf/sha256_state.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A file's bytes as read, with the SHA-256 the read carried along: over the whole file, or for
// an envelope whose content is attached, over that content, which is what its analysis checks.
struct ReadBytes {
    QByteArray bytes;
    std::shared_ptr<const pdf::Sha256State> digest;
};

// The whole file in one buffer, read in chunks that are hashed while they are fresh in the cache;
// none when it cannot be read.
std::optional<ReadBytes> readHashed(const QString& path);

// A document's bytes, with the digest its read carried along for as long as it describes them:
// any other bytes given drop it.
class DocumentContent : public std::optional<QByteArray> {
public:
    DocumentContent() = default;
    DocumentContent(std::optional<QByteArray> bytes) : std::optional<QByteArray>(std::move(bytes)) {}
    DocumentContent(const DocumentContent&) = default;
    DocumentContent(DocumentContent&&) noexcept = default;
    DocumentContent& operator=(const DocumentContent&) = default;
    DocumentContent& operator=(DocumentContent&&) noexcept = default;
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, DocumentContent> &&
             std::is_assignable_v<std::optional<QByteArray>&, T>) DocumentContent&
    operator=(T&& bytes) {
        std::optional<QByteArray>::operator=(std::forward<T>(bytes));
        digest_.reset();
        return *this;
    }
    void reset() noexcept {
        std::optional<QByteArray>::reset();
        digest_.reset();
    }

    // The bytes, and the digest when it lies within them.
    void assign(QByteArray bytes, std::shared_ptr<const pdf::Sha256State> digest);
    void assign(ReadBytes read) { assign(std::move(read.bytes), std::move(read.digest)); }
    // The digest when it still lies within the bytes.
    std::shared_ptr<const pdf::Sha256State> digest() const;
    // The same for bytes handed on from these (they share the buffer); none for any others.
    std::shared_ptr<const pdf::Sha256State> digestOf(const QByteArray& bytes) const;

private:
    std::shared_ptr<const pdf::Sha256State> digest_;
};
