#pragma once

#include "core/logger.h"
#include "signatures/service/service_calls.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class MultidocDocument;

// RFC 3161 timestamps of whole documents, and the detached form: a ZIP of the document and its token.
class TimestampService {
public:
    explicit TimestampService(ServiceCalls::SignTimestamp signTimestamp = ServiceCalls::signTimestamp());

    // The token for the SHA-256 digest of the document's current content, unexamined. Failures are
    // QLCException ("C.TS.SIGN" unless the service or the transport gave a code).
    QCoro::Task<QByteArray> requestTimestampToken(std::shared_ptr<MultidocDocument> document);

    // A ZIP holding, in this order, name with content and name + ".tsr" with token; deflated, mode
    // 0644, the time of writing, UTF-8 names. Throws std::runtime_error only if libzip fails.
    static QByteArray buildDetached(const QString& name, const QByteArray& content, const QByteArray& token);

private:
    Logger logger_;
    ServiceCalls::SignTimestamp signTimestamp_;
};
