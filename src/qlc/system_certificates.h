#pragma once

#include <QList>
#include <QSslCertificate>

#include <qcoro/qcorotask.h>

// The system's trusted CA certificates, read once per process. Reading them parses every file of
// the system's certificate folder, which takes a noticeable part of the start: the start begins
// the read on a worker while its first steps run, and the TLS set-up takes the result.
class SystemCertificates {
public:
    // Starts the read on a worker; nothing when it has started already.
    static void load();
    // Completes when the read has ended (starting it when needed), without blocking the caller.
    static QCoro::Task<> ready();
    // The certificates; waits for the read when it still runs.
    static QList<QSslCertificate> certificates();
};
