#pragma once

#include "core/logger.h"
#include "qlc/qlc_responses.h"
#include "signatures/documents_signatures.h"
#include "signatures/signature_abstract.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MultidocDocument;

// The process-wide signature service. Its analysis part reads the signatures a document already
// carries in a worker, turns them into the records shown to the user (DocumentsSignatures) and
// asks the verification service about every certificate not asked about before. Analysis never
// reports an error: each step catches and logs, and the document ends analysed in every case.
class SignatureService {
public:
    static SignatureService& instance();

    // The verification service's check of one certificate, given as base64 DER. It answers a
    // record whose `success` tells the outcome and never fails.
    using CertificateVerifier = std::function<QCoro::Task<QLCVerifyCertificateResponse>(QString base64Der)>;
    // Tests: an empty verifier restores the service client's.
    void setCertificateVerifier(CertificateVerifier verifier);

    QCoro::Task<> analyze(std::shared_ptr<MultidocDocument> document);
    QCoro::Task<> analyzePAdES(std::shared_ptr<MultidocDocument> document);
    QCoro::Task<> analyzeCAdES(std::shared_ptr<MultidocDocument> document);
    // `analysed` holds the checked signatures in the order of the entry's records.
    QCoro::Task<> analyzeCertificates(DocumentSignatures entry, std::vector<SignatureAbstract> analysed);
    void _logTstFound(const QString& kind, const QString& label, const SignatureAbstract& signature) const;
    QCoro::Task<> extractCadesContent(std::shared_ptr<MultidocDocument> document, int level);

    const Logger& logger() const { return logger_; }

private:
    SignatureService();

    // Asks about one certificate once: cached under its serial number and issuer.
    QCoro::Task<> verifyOnce(cms::X509 certificate);

    Logger logger_;
    CertificateVerifier verifier_;
};
