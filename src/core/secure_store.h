#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// The operating system's secure store, behind a small interface so tests use the in-memory one.
// Every operation throws SecureStoreError when the store cannot be reached; the message never
// contains the secret.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // None when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    // Removing a key that is not stored is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;

    // The keychain of the platform unless a test installed another store.
    static SecureStore& instance();
    // nullptr restores the platform keychain. The caller keeps ownership.
    static void setInstance(SecureStore* store);
    static void resetInstance() { setInstance(nullptr); }
};

// The platform keychain through QtKeychain, all entries under one service name.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("it.norvant.quillora"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

// In-memory store for tests; can be told to fail like an unavailable keychain.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    void setFailing(bool failing) { failing_ = failing; }
    const QMap<QString, QString>& entries() const { return entries_; }

private:
    QMap<QString, QString> entries_;
    bool failing_ = false;
};
