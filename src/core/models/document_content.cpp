#include "core/models/document_content.h"

#include "core/large_buffer.h"

#include "signatures/cms/pkcs7.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Whether the digest's bytes lie within `bytes`.
bool within(const pdf::Sha256State& digest, const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::less_equal<const std::uint8_t*> notAfter;
    return notAfter(begin, digest.start()) && notAfter(digest.start() + digest.length(), begin + bytes.size());
}

}  // namespace

std::optional<ReadBytes> readHashed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One buffer of the size the file has now, with room after it for the updates a signature
    // appends in place (the room is never touched unless used). A file that grows meanwhile is
    // read on, unhashed.
    QByteArray bytes = largeBuffer(file.size() + kChunk);
    bytes.resize(file.size());
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::shared_ptr<pdf::Sha256State> digest;
    std::size_t from = 0, to = 0;  // what the digest covers
    qsizetype at = 0;
    while (true) {
        if (at == bytes.size()) {
            if (file.atEnd())
                break;
            digest.reset();
            bytes.resize(bytes.size() + kChunk);
            data = reinterpret_cast<std::uint8_t*>(bytes.data());
        }
        const qint64 got = file.read(bytes.data() + at, std::min(kChunk, bytes.size() - at));
        if (got < 0)
            return std::nullopt;
        if (got == 0) {
            bytes.resize(at);
            break;
        }
        if (at == 0 && !digest && bytes.size() == file.size()) {
            // An envelope with its content attached is hashed over that content, else the whole.
            const auto range = cms::attachedContentRange({data, std::size_t(got)});
            if (range && range->offset + range->length <= std::size_t(bytes.size()))
                from = range->offset, to = range->offset + range->length;
            else
                from = 0, to = std::size_t(bytes.size());
            digest = std::make_shared<pdf::Sha256State>(data + from);
        }
        if (digest) {
            const std::size_t begin = std::max(from, std::size_t(at)), end = std::min(to, std::size_t(at + got));
            if (begin < end)
                digest->update({data + begin, end - begin});
        }
        at += got;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (digest && digest->length() != to - from)
        digest.reset();
    return ReadBytes{std::move(bytes), std::move(digest)};
}

void DocumentContent::assign(QByteArray bytes, std::shared_ptr<const pdf::Sha256State> digest) {
    if (digest && !within(*digest, bytes))
        digest.reset();
    std::optional<QByteArray>::operator=(std::move(bytes));
    digest_ = std::move(digest);
}

std::shared_ptr<const pdf::Sha256State> DocumentContent::digest() const {
    return has_value() ? digestOf(**this) : nullptr;
}

std::shared_ptr<const pdf::Sha256State> DocumentContent::digestOf(const QByteArray& bytes) const {
    if (!digest_ || !has_value() || bytes.constData() != (**this).constData() || !within(*digest_, **this) ||
        !within(*digest_, bytes))
        return nullptr;
    return digest_;
}
