#pragma once

#include "core/models/signer_auth.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The remote service's signing calls as the signing services use them, so that tests can put
// their own signer in place. Each fails with AuthenticationException (the service refused) or
// QLCException (transport or unreadable answer).
namespace ServiceCalls {
// (credentials, base64 SHA-256 digest, timestamp, ltv, pades) -> detached CMS SignedData, DER.
using SignCades = std::function<QCoro::Task<QByteArray>(SignerAuth, QString, bool, bool, bool)>;
// (credentials, base64 XML document, timestamp) -> the signed XML document.
using SignXades = std::function<QCoro::Task<QByteArray>(SignerAuth, QString, bool)>;
// (credentials, base64 SHA-256 digest) -> RFC 3161 TimeStampToken, DER.
using SignTimestamp = std::function<QCoro::Task<QByteArray>(SignerAuth, QString)>;

// The calls of QlcClient2.
SignCades signCades();
SignXades signXades();
SignTimestamp signTimestamp();
}  // namespace ServiceCalls

class Logger;
class MultidocDocument;
class TraceEvent;

namespace ServiceCalls {
// What a signature covers: the given bytes (a result of the run not saved yet) when set, else the
// document's content, which is never changed here. Throws when there is nothing to sign.
QByteArray contentToSign(const MultidocDocument* document, const std::optional<QByteArray>& content);

// Called inside a catch block of a signing service: a refusal becomes a QLCException with the
// service's code and message, a QLCException goes on unchanged, anything else is kept in the trace
// and becomes a QLCException with code and the failure's text. The trace is logged on logger.
[[noreturn]] void rethrowAsQlc(TraceEvent& trace, const Logger& logger, const QString& code);
}  // namespace ServiceCalls
