#pragma once

#include "core/logger.h"
#include "qlc/qlc_responses.h"
#include "signatures/analysis/documents_signatures.h"
#include "signatures/analysis/signature_abstract.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MultidocDocument;

// The process-wide signature service. It brackets a signing run with a remote signature session
// and has the service deliver the OTP before the user confirms; everything it learns there goes
// into the signed-in user's records (Signer::instance()). Its analysis part reads the signatures a document already
// carries in a worker, turns them into the records shown to the user (DocumentsSignatures) and
// asks the verification service about every certificate not asked about before. Analysis never
// reports an error: each step catches and logs, and the document ends analysed in every case.
class SignatureService {
public:
    static SignatureService& instance();
    // Tests: the service client's verifier again. The object stays where it is, so a call still
    // running keeps a live service.
    static void resetInstance();

    // The session id of a token user is derived by the service from the token and never sent.
    static constexpr const char* kTokenSessionId = "knkjfsaccfaceswb";

    // Puts a session id into the signer's session, or throws AuthenticationException ("019" for an
    // OTP under 6 characters, the service's or the transport's code, or "" for anything else).
    QCoro::Task<> openSignatureSession();
    // Closes the remote session of a password user and clears the session id whatever the answer,
    // unless a session of a later run has replaced it meanwhile.
    QCoro::Task<> closeSignatureSession();
    // Has an OTP sent, unless one was sent less than 10 minutes ago; a refusal goes into the session.
    QCoro::Task<> prepareAuthentication();
    // Has the pending OTP read out by a voice call.
    QCoro::Task<> prepareCallMeOtp();
    // Overwrites and empties the OTP held in the signer's credentials.
    static void clearSignaturePassword();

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

    // Asks about a certificate unless the cache holds its key.
    QCoro::Task<> verifyOnce(cms::X509 certificate, QString key);
    // The timestamp lines of one signature; they never fail it.
    void logTimestamp(const QString& kind, const QString& label, const SignatureAbstract& signature,
                      bool withCertificate) const;

    Logger logger_;
    CertificateVerifier verifier_;
};

// Holds the OTP of one signing run in the signer's credentials (SignerAuth.signaturePassword) for
// as long as the run lives, and wipes it when the run ends, however it ends. The OTP is never
// logged or traced; only its length may be.
class SigningRunOtp {
public:
    explicit SigningRunOtp(QString otp);
    ~SigningRunOtp();
    SigningRunOtp(const SigningRunOtp&) = delete;
    SigningRunOtp& operator=(const SigningRunOtp&) = delete;
};
