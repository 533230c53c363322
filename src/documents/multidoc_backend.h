#pragma once

#include "core/models/signer_auth.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class MultidocDocument;

// What the signing run asks of the signature engine. Every call fails with
// AuthenticationException, QLCException or another exception, as the services do.
struct SigningBackend {
    using Document = std::shared_ptr<MultidocDocument>;

    // Puts a session id into the signer's session (or leaves it empty).
    std::function<QCoro::Task<>()> openSignatureSession;
    // Built from the session as it is at the call: the run clears the id right after.
    std::function<QCoro::Task<>()> closeSignatureSession;
    // The service's signCADES, for the digest of each PAdES revision:
    // (credentials, base64 digest, timestamp, ltv, pades) -> CMS DER.
    std::function<QCoro::Task<QByteArray>(SignerAuth, QString, bool, bool, bool)> signCades;
    // The new envelope, as pieces written one after the other; sets the document's signedName.
    // content: the bytes to sign, in pieces, when they are not the document's content (a result of
    // the run not saved yet).
    std::function<QCoro::Task<QList<QByteArray>>(Document, std::optional<QList<QByteArray>> content, bool parallel,
                                                 bool timestamp, bool ltv)>
        signCAdES;
    // The signed XML; sets the document's signedName. content: the bytes to sign when they are not
    // the document's content.
    std::function<QCoro::Task<QByteArray>(Document, std::optional<QByteArray> content, bool timestamp)> signXAdES;
    // The RFC 3161 token for the document's content.
    std::function<QCoro::Task<QByteArray>(Document)> requestTimestampToken;
    // The ZIP of the document (entry name) and its token (name + ".tsr"). Runs in a worker.
    std::function<QByteArray(QString name, QByteArray content, QByteArray token)> buildDetached;

    // The engine's signature services.
    static SigningBackend services();
};

// What loading asks of the analysis of existing signatures.
struct AnalysisBackend {
    using Document = std::shared_ptr<MultidocDocument>;

    // Analyses one document into DocumentsSignatures and marks it analysed; never fails.
    std::function<QCoro::Task<>(Document)> analyze;

    // The signature service's analysis.
    static AnalysisBackend services();
};
