/*
 * Stores secrets in the platform keychain or, for tests, in a map. Each keychain operation
 * configures a job, and runJob() queues it and suspends until it has finished, so a running event
 * loop is required. Failures become SecureStoreError, except that a missing entry is a normal
 * result for read and remove.
 */
#include "core/secure_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
// Not owned: whoever installs a store must keep it alive until it is replaced or reset.
SecureStore* installed = nullptr;

// Runs a configured keychain job to its end and reports its error code.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job* job) {
    // The caller's unique_ptr owns the job and reads its result after it has finished; automatic
    // deletion would free it too early and then a second time.
    job->setAutoDelete(false);
    // Started from the event loop, so the finished signal cannot fire before we listen to it.
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

// Only the operation, the key and the keychain's error text go into the message; the secret is not
// passed in.
SecureStoreError jobError(const char* what, const QString& key, const QKeychain::Job& job) {
    return SecureStoreError(std::string("secure store ") + what + " of " + key.toStdString() +
                            " failed: " + job.errorString().toStdString());
}
}  // namespace

SecureStore& SecureStore::instance() {
    static KeychainSecureStore keychain;
    return installed ? *installed : keychain;
}

void SecureStore::setInstance(SecureStore* store) { installed = store; }

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    // The job lives in the coroutine's frame, so it outlasts the suspension and its text can still
    // be read afterwards.
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job.get());
    // Tested before the general error check, which would otherwise turn an absent entry into an
    // exception.
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw jobError("read", key, *job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString secret) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
    job->setKey(key);
    job->setTextData(secret);
    // Unlike read and remove, no error code is let through here: anything but NoError means the
    // secret was not confirmed as stored.
    if (co_await runJob(job.get()) != QKeychain::NoError)
        throw jobError("write", key, *job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job.get());
    // An absent entry already is the state the caller asked for, so removing twice succeeds.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw jobError("delete", key, *job);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    // Thrown inside a coroutine, so it reaches the caller at co_await, just as a keychain failure
    // does.
    if (failing_)
        throw SecureStoreError("secure store unavailable");
    auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString secret) {
    if (failing_)
        throw SecureStoreError("secure store unavailable");
    // An existing secret under the same key is overwritten.
    entries_.insert(key, secret);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    if (failing_)
        throw SecureStoreError("secure store unavailable");
    // QMap ignores a key it does not hold, which matches the keychain store's remove.
    entries_.remove(key);
    co_return;
}
