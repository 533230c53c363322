#pragma once

// What the signing-run benchmarks share: waits that end at once, the in-process signer and the
// loop that drives a run to its end.

#include "core/clock.h"
#include "core/models/signer_auth.h"

#include "test_cms_signer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <span>
#include <vector>

// Delays end at the next turn of the event loop: the run's fixed waits are not measured.
class ImmediateScheduler final : public Scheduler {
public:
    TaskId schedule(qint64, std::function<void()> fn) override {
        QTimer::singleShot(0, qApp, std::move(fn));
        return ++id_;
    }
    TaskId repeat(qint64, std::function<void()>) override { return ++id_; }
    void cancel(TaskId) override {}

private:
    TaskId id_ = 0;
};

inline const TestCmsSigner& cmsSigner() {
    static const TestCmsSigner signer("Mario Rossi");
    return signer;
}

inline QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The service's signCADES answered by the in-process signer.
inline QCoro::Task<QByteArray> signDigestInProcess(SignerAuth, QString digest, bool, bool, bool) {
    const QByteArray raw = QByteArray::fromBase64(digest.toLatin1());
    co_return toBytes(cmsSigner().signDigest(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(raw.size()))));
}
