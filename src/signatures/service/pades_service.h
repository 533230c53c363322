#pragma once

#include "core/logger.h"
#include "signatures/service/pades_field.h"
#include "signatures/service/service_calls.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class MultidocDocument;

// Turns a PDF and its visible signature requests into a signed PDF, one incremental revision
// per field. The PDF layer hands over the digest of each revision's byte ranges; the remote
// service signs it as detached CAdES and its CMS is embedded unchanged.
class PAdESService {
public:
    // The service's signCADES call, with the pades flag set; tests put their own signer in place.
    using SignCades = ServiceCalls::SignCades;
    // Advances the run's progress by one step with a tag.
    using ProgressStep = std::function<void(const QString&)>;

    explicit PAdESService(SignCades signCades = ServiceCalls::signCades(), ProgressStep progressStep = {});

    // The signed PDF as pieces written one after the other: the bytes signed, shared, then one
    // update per field. Sets the document's signedName. On failure the document is unchanged.
    // content: the bytes to sign when they are not the document's (a result not saved yet).
    QCoro::Task<QList<QByteArray>> signFields(std::shared_ptr<MultidocDocument> document, QList<PAdESField> fields,
                                              std::optional<QByteArray> content = std::nullopt);

    QString hashAlgorithm() const { return QStringLiteral("SHA-256"); }
    // The CMS the service returns for a digest, with the flags of the field being signed.
    QCoro::Task<QByteArray> sign(QByteArray digest);

    bool timestamp = false;
    bool ltv = false;

private:
    Logger logger_;
    SignCades signCades_;
    ProgressStep progressStep_;
};
