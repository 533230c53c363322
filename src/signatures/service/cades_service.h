#pragma once

#include "core/logger.h"
#include "signatures/service/service_calls.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class MultidocDocument;

enum class CAdESSignatureType { matrioska = 0, parallel = 1 };

// "CAdESSignatureType.matrioska", "CAdESSignatureType.parallel".
QString toString(CAdESSignatureType type);

// One CAdES signature to make.
struct CAdESField {
    bool timestamp = false;
    bool ltv = false;
    // A parallel request on a document without an envelope is signed nested.
    CAdESSignatureType signatureType = CAdESSignatureType::matrioska;
    // The bytes to sign when they are not the document's content, as pieces written one after the
    // other: a result of the run not saved yet.
    std::optional<QList<QByteArray>> content;
};

// Makes ".p7m" envelopes: the service signs the SHA-256 digest of the content as detached CMS,
// and its signer is re-packed around the content. Nested wraps the whole current file in a new
// level; parallel adds the signer beside those of the existing envelope.
class CAdESService {
public:
    explicit CAdESService(ServiceCalls::SignCades signCades = ServiceCalls::signCades());

    // The DER of the new envelope, as pieces written one after the other: its header, the content's
    // own pieces (shared, not copied) and its trailer. Sets the document's signedName. On failure
    // signedName goes back to what it was and a QLCException is thrown: the service's code for a
    // refusal, the transport code, or "C.CADES.SIGN".
    QCoro::Task<QList<QByteArray>> signCAdES(std::shared_ptr<MultidocDocument> document, CAdESField field);

private:
    Logger logger_;
    ServiceCalls::SignCades signCades_;
};
