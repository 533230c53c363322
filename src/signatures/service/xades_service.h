#pragma once

#include "core/logger.h"
#include "signatures/service/service_calls.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class MultidocDocument;

// One XAdES signature to make.
struct XAdESField {
    bool timestamp = false;
    // The bytes to sign when they are not the document's content: a result of the run not saved yet.
    std::optional<QByteArray> content;
};

// Has the remote service sign an XML document as enveloped XAdES-BES; the whole document travels.
class XAdESService {
public:
    explicit XAdESService(ServiceCalls::SignXades signXades = ServiceCalls::signXades());

    // The signed XML exactly as the service returned it; sets the document's signedName. On
    // failure signedName goes back to what it was and a QLCException is thrown ("C.XADES.SIGN"
    // unless the service or the transport gave a code).
    QCoro::Task<QByteArray> signXAdES(std::shared_ptr<MultidocDocument> document, XAdESField field);

private:
    Logger logger_;
    ServiceCalls::SignXades signXades_;
};
