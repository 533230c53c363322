/*
 * Keeps one shared future behind a mutex: whichever call comes first starts the read on a pool
 * thread, and later calls get the same future to await or to block on.
 */
#include "qlc/system_certificates.h"

#include <QFuture>
#include <QMutex>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

QMutex& mutex() {
    static QMutex m;
    return m;
}

QFuture<QList<QSslCertificate>>& reading() {
    static QFuture<QList<QSslCertificate>> future;
    return future;
}

QFuture<QList<QSslCertificate>> started() {
    QMutexLocker lock(&mutex());
    // A default-constructed QFuture is not valid, so this holds only until the first run is
    // stored.
    if (!reading().isValid())
        reading() = QtConcurrent::run([] { return QSslConfiguration::systemCaCertificates(); });
    return reading();
}

}  // namespace

void SystemCertificates::load() { started(); }

QCoro::Task<> SystemCertificates::ready() {
    QFuture<QList<QSslCertificate>> future = started();
    co_await future;
}

QList<QSslCertificate> SystemCertificates::certificates() { return started().result(); }
