/*
 * Checks that a file read together with its SHA-256 comes back with a digest that describes the
 * very bytes in memory. readHashed covers the whole file or, for an envelope, the content attached
 * inside it, and the digest state knows the address and length it covers. DocumentContent then
 * holds bytes and digest as a pair and gives up the digest once the two may no longer belong
 * together. The match goes by address, not by equal content.
 */
#include "core/models/document_content.h"

#include "signatures/cms/der.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

// Hashes the whole input in one call, as the reference for the digest that comes with a read.
std::array<std::uint8_t, 32> sha256(const QByteArray& bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 131 alone would repeat every 256 bytes. With i / 7 the period is 1792 (7 * 256), which
    // divides no power of two, so a chunk of such a size put in the wrong place changes the data.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

QByteArray toQ(const cms::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The frame of an attached SignedData around `content`, as far as the read looks: no signers.
QByteArray envelopeAround(const QByteArray& content) {
    const cms::der::Part part(reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size()));
    // 0xA0 is the explicit context tag [0], used here around the content and below around the
    // SignedData.
    const auto encapsulated = cms::der::sequence(
        {cms::der::oid("1.2.840.113549.1.7.1"), cms::der::element(0xA0, cms::der::octetString(part))});
    const auto none = cms::der::set({});
    const auto version = cms::der::integer(1);
    // The one empty set serves twice, as the digest algorithms and as the signer infos.
    const auto signedData = cms::der::sequence({version, none, encapsulated, none});
    return toQ(cms::der::sequence({cms::der::oid("1.2.840.113549.1.7.2"), cms::der::element(0xA0, signedData)}));
}

class ReadHashed : public ::testing::Test {
protected:
    // The counter gives each file a new name. EXPECT_TRUE is used because ASSERT_TRUE cannot stand
    // in a function that returns a value.
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("file-%1").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    int count = 0;
};

}  // namespace

TEST_F(ReadHashed, CarriesTheDigestOfWhatItRead) {
    // Sizes around the read's chunks.
    for (const qsizetype size : {qsizetype(1), qsizetype(1) << 20, (qsizetype(5) << 19) + 3}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size);
        const auto read = readHashed(write(bytes));
        ASSERT_TRUE(read && read->digest);
        EXPECT_EQ(read->bytes, bytes);
        // The digest must point into the returned buffer itself; a copy made on the way out would
        // leave it with another address.
        EXPECT_EQ(read->digest->start(), reinterpret_cast<const std::uint8_t*>(read->bytes.constData()));
        EXPECT_EQ(read->digest->length(), std::size_t(size));
        EXPECT_EQ(read->digest->digest(), sha256(bytes));
        // A signature's update fits after the bytes, so that it is appended where they lie.
        EXPECT_GE(read->bytes.capacity() - read->bytes.size(), 64 * 1024);
    }
    // An empty file is a successful read without bytes, whereas a missing one gives no value at
    // all.
    const auto empty = readHashed(write({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes.isEmpty());
    EXPECT_FALSE(readHashed(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(ReadHashed, AnEnvelopeIsHashedOverItsAttachedContent) {
    const QByteArray content = pattern((qsizetype(3) << 19) + 11);
    const QByteArray envelope = envelopeAround(content);
    const auto read = readHashed(write(envelope));
    ASSERT_TRUE(read && read->digest);
    // The first 64 bytes locate the content. A position above 0 means that the DER headers before
    // it are left out of the hash.
    const qsizetype at = read->bytes.indexOf(content.left(64));
    ASSERT_GT(at, 0);
    EXPECT_EQ(read->digest->start(), reinterpret_cast<const std::uint8_t*>(read->bytes.constData() + at));
    EXPECT_EQ(read->digest->digest(), sha256(content));

    // Cut short, the content is not all there: the whole file is hashed instead.
    const QByteArray cut = envelope.left(envelope.size() - 100);
    const auto partial = readHashed(write(cut));
    ASSERT_TRUE(partial && partial->digest);
    EXPECT_EQ(partial->digest->digest(), sha256(cut));
}

TEST(DocumentContent, KeepsTheDigestOnlyWithTheBytesItDescribes) {
    QByteArray bytes = pattern(1000);
    auto digest = std::make_shared<pdf::Sha256State>(reinterpret_cast<const std::uint8_t*>(bytes.constData()));
    digest->update({reinterpret_cast<const std::uint8_t*>(bytes.constData()), 1000});

    DocumentContent content;
    content.assign(bytes, digest);
    EXPECT_EQ(content.digest(), digest);
    EXPECT_EQ(content.digestOf(bytes), digest);  // a copy that shares the buffer
    // A deep copy: the bytes are equal but lie at another address, so they have no digest.
    EXPECT_EQ(content.digestOf(QByteArray(bytes.constData(), bytes.size())), nullptr);
    // The copy shares the buffer, so the address stays the same and the digest stays valid.
    DocumentContent copied = content;
    EXPECT_EQ(copied.digest(), digest);

    content = QByteArray("other");
    EXPECT_EQ(content.digest(), nullptr);
    content.assign(bytes, digest);
    content = std::optional<QByteArray>(bytes);  // even the same bytes, given again
    EXPECT_EQ(content.digest(), nullptr);
    content.assign(bytes, digest);
    content.reset();
    EXPECT_EQ(content.digest(), nullptr);
    // A digest over bytes the buffer does not hold is not kept.
    content.assign(bytes.left(10), digest);
    EXPECT_EQ(content.digest(), nullptr);
}
