// The analysis of the signatures a document already carries.

#include "core/byte_view.h"
#include "core/locale_service.h"
#include "core/logger_manager.h"
#include "core/models/multidoc_document.h"
#include "core/save_target.h"
#include "core/trace_event.h"
#include "platform/file_dialogs.h"
#include "qlc/qlc_client2.h"
#include "signatures/analysis/document_cades.h"
#include "signatures/analysis/document_pades.h"
#include "signatures/analysis/signature_service.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/crypto.h>

#include <stdexcept>

namespace {

QString isoUtc(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString isoUtc(cms::Instant instant) { return isoUtc(instant.time_since_epoch().count()); }

QString hexOf(std::span<const std::uint8_t> bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex());
}

QString serialOf(const cms::X509& certificate) { return QString::fromStdString(certificate.serialNumber().toString()); }

// The cache key of a certificate: the SHA-256 of its DER.
QString keyOf(const cms::X509& certificate) {
    return hexOf(cms::digestOf(cms::HashAlgorithm::sha256, certificate.der()));
}

// The signer as its signer info names it: decimal serial, "0" for a signer named by subject key
// identifier or by a malformed sid.
QString signerSerial(const SignatureAbstract& signature) {
    if (!signature.signerInfo)
        return QStringLiteral("0");
    try {
        const cms::Pkcs7SignerInfo& signer = *signature.signerInfo;
        if (signer.version() == cms::BigInteger(1) && signer.sid().is(cms::Asn1Kind::Sequence))
            return QString::fromStdString(signer.serial().toString());
    } catch (const std::exception&) {
    }
    return QStringLiteral("0");
}

// The certificate to ask the service about for a signer: the one whose key verified the
// signature, whatever names it (issuer and serial or key identifier), else the one its signer
// info names by issuer and serial.
std::optional<cms::X509> signerCertificate(const SignatureAbstract& signature) {
    if (!signature.signerInfo)
        return std::nullopt;
    const cms::Pkcs7SignerInfo& signer = *signature.signerInfo;
    if (signer.verifiedBy)
        return signer.verifiedBy;
    if (signerSerial(signature) == QLatin1String("0"))
        return std::nullopt;
    for (const cms::X509& certificate : signature.certificates) {
        try {
            if (signer.names(certificate))
                return certificate;
        } catch (const std::exception&) {
            // An unreadable certificate names nobody.
        }
    }
    return std::nullopt;
}

// A signing date the signer's own dates give: a timestamp's only when that timestamp verified,
// else the signed signing-time attribute, else none.
QString signerSigningDate(const SignatureAbstract& signature) {
    if (signature.hasTimestamp && signature.timestampVerified && signature.genTime)
        return isoUtc(*signature.genTime);
    try {
        if (const auto signingTime = signature.signerInfo ? signature.signerInfo->signingTime() : std::nullopt)
            return isoUtc(*signingTime);
    } catch (const std::exception&) {
        // An unreadable signing time shows as none.
    }
    return QString();
}

// "RSA", "RSASSA-PSS" or "ECDSA" for the signature algorithm a signer info names; the OID
// itself for any other.
QString signatureAlgorithmName(const std::string& oid) {
    static const std::string rsa = "1.2.840.113549.1.1.";
    if (oid == "1.2.840.113549.1.1.10")
        return QStringLiteral("RSASSA-PSS");
    if (oid.rfind(rsa, 0) == 0)
        return QStringLiteral("RSA");
    if (oid.rfind("1.2.840.10045.", 0) == 0)
        return QStringLiteral("ECDSA");
    return QString::fromStdString(oid);
}

QString digestAlgorithmName(cms::HashAlgorithm algorithm) {
    switch (algorithm) {
        case cms::HashAlgorithm::sha1:
            return QStringLiteral("SHA1");
        case cms::HashAlgorithm::sha256:
            return QStringLiteral("SHA256");
        case cms::HashAlgorithm::sha384:
            return QStringLiteral("SHA384");
        case cms::HashAlgorithm::sha512:
            return QStringLiteral("SHA512");
    }
    return QString();
}

// The fields both kinds of signature fill alike. A part that cannot be read fails only this
// signature's certificate or timestamp, never the record.
void fillCommon(DocumentSignature& record, const SignatureAbstract& signature, const Logger& logger) {
    record.verification = SignatureVerification{signature.analysed, signature.valid};
    record.serialNumber = signerSerial(signature);
    try {
        if (const auto certificate = signerCertificate(signature))
            record.certKey = keyOf(*certificate);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("VERIFY.CERT.READ.ERROR ") + errorText(e), errorText(e), currentStackTrace());
        record.certKey.clear();
        record.verification.valid = false;
    }
    try {
        if (signature.signerInfo) {
            record.signatureAlgorithm = signatureAlgorithmName(signature.signerInfo->signatureAlgorithmOid());
            record.digestAlgorithm = digestAlgorithmName(signature.signerInfo->digestAlgorithm());
        }
    } catch (const std::exception&) {
        // An algorithm that cannot be read shows as none.
    }
    record.signatureType.hasTimestamp = signature.hasTimestamp;
    record.timestampVerification = SignatureVerification{signature.hasTimestamp, signature.timestampVerified};
    try {
        if (signature.tsaCertificate) {
            record.tsaSerialNumber = serialOf(*signature.tsaCertificate);
            record.tsaCertKey = keyOf(*signature.tsaCertificate);
        }
        if (signature.hasTimestamp && signature.genTime)
            record.timestampDate = isoUtc(*signature.genTime);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("VERIFY.TSA.READ.ERROR ") + errorText(e), errorText(e), currentStackTrace());
        record.tsaSerialNumber.clear();
        record.tsaCertKey.clear();
        record.timestampDate.clear();
        record.timestampVerification.valid = false;
    }
}

QString nullOr(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QStringLiteral("null");
}

// A failure of the worker's own run, with what it carried when it was Qt's wrapper.
QString failureText(const std::exception& e) {
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&e)) {
        try {
            if (wrapped->exception())
                std::rethrow_exception(wrapped->exception());
        } catch (const std::exception& inner) {
            return errorText(inner);
        } catch (...) {
        }
    }
    return errorText(e);
}

// Runs a worker entry on the document's bytes (shared, not copied) and the digest their read
// carried along, then replays its log records here, in their order, before the result is used.
template <typename Result>
QCoro::Task<Result> runInWorker(QByteArray content, std::shared_ptr<const pdf::Sha256State> digest,
                                std::pair<Result, std::vector<CapturedLogRecord>> (*entry)(pdf::SharedBytes, int)) {
    const int level = Logging::rootLevel().value();
    // A named future: g++ 12 mishandles temporaries inside a co_await expression.
    QFuture<std::pair<Result, std::vector<CapturedLogRecord>>> running =
        QtConcurrent::run([content, digest, level, entry] {
            // OpenSSL's per-thread state (its error queue) is freed with the work. Left to the pool
            // thread's own exit, it may be freed while the process is already ending, or never.
            struct OpensslThreadState {
                ~OpensslThreadState() { OPENSSL_thread_stop(); }
            } threadState;
            return entry(sharedBytes(content).withDigest(digest), level);
        });
    auto result = co_await running;
    replayIsolateLogs(result.second);
    co_return std::move(result.first);
}

}  // namespace

SignatureService& SignatureService::instance() {
    static SignatureService service;
    return service;
}

void SignatureService::resetInstance() { instance() = SignatureService(); }

SignatureService::SignatureService() : logger_(Logger::padded(QStringLiteral("SignatureService"))) {
    setCertificateVerifier({});
}

void SignatureService::setCertificateVerifier(CertificateVerifier verifier) {
    if (!verifier)
        verifier = [](QString base64Der) { return QlcClient2::instance().verifyCertificate(std::move(base64Der)); };
    verifier_ = std::move(verifier);
}

QCoro::Task<> SignatureService::analyze(std::shared_ptr<MultidocDocument> document) {
    DocumentsSignatures::instance().removeDocumentSignatures(document->key);
    if (document->isPdf)
        co_await analyzePAdES(document);
    else if (document->isP7m)
        co_await analyzeCAdES(document);
    // Signatures inside XML documents are not looked for.
    document->isAnalyzed = true;
}

QCoro::Task<> SignatureService::analyzePAdES(std::shared_ptr<MultidocDocument> document) {
    try {
        const DocumentPades pades =
            co_await runInWorker(document->content.value_or(QByteArray()), nullptr, &parseAndValidatePadesInIsolate);
        const std::vector<SignaturePades>& found = pades.signatures;
        if (found.empty())
            co_return;
        DocumentSignatures entry{document->key, {}};
        std::vector<SignatureAbstract> analysed;
        for (const SignaturePades& signature : found) {
            auto record = std::make_shared<DocumentSignature>();
            record->signatureType.type = MySignType::pades;
            record->id = QString::fromStdString(signature.name);
            record->signingDate = signature.signingDate ? isoUtc(*signature.signingDate) : signerSigningDate(signature);
            fillCommon(*record, signature, logger_);
            record->verification.changedAfterSigning = signature.changedAfterSigning;
            record->changeReason = QString::fromStdString(signature.changeReason);
            record->damage = QString::fromStdString(pades.damage.value_or(std::string()));
            record->coversWholeFile = signature.coversWholeFile;
            record->level = -1;
            // A field with no widget on a page is listed without a place on it.
            if (signature.page > 0)
                record->appearance.squares.push_back(
                    SignatureSquare{signature.page, signature.left, signature.top, signature.right, signature.bottom});
            entry.signatures.push_back(record);
            logTimestamp(QStringLiteral("PADES"), record->id, signature, true);
            analysed.push_back(signature);
        }
        DocumentsSignatures::instance().documentSignatures.push_back(entry);
        co_await analyzeCertificates(entry, std::move(analysed));
    } catch (const std::exception& e) {
        logger_.severe(failureText(e), failureText(e), currentStackTrace());
    }
}

QCoro::Task<> SignatureService::analyzeCAdES(std::shared_ptr<MultidocDocument> document) {
    TraceEvent trace(QStringLiteral("VERIFY.CADES ") + document->fileName + QLatin1Char('|') +
                     QString::number(DocumentsSignatures::instance().documentSignatures.size()));
    try {
        const CadesAnalysis result = co_await runInWorker(document->content.value_or(QByteArray()),
                                                          document->content.digest(), &parseAndValidateCadesInIsolate);
        if (!result.document)
            throw std::runtime_error(result.failure.value_or("The envelope cannot be read"));
        const DocumentCades& cades = *result.document;
        if (cades.pkcs7)
            document->pkcs7 = std::make_shared<const cms::Pkcs7>(*cades.pkcs7);
        trace.append(QStringLiteral("|SIGN.N:") + QString::number(cades.signatures.size()));
        if (cades.signatures.empty())
            co_return;
        DocumentSignatures entry{document->key, {}};
        std::vector<SignatureAbstract> analysed;
        for (const SignatureCades& signature : cades.signatures) {
            auto record = std::make_shared<DocumentSignature>();
            record->signatureType.type = MySignType::cades;
            record->id = QStringLiteral("Signature") + QString::number(entry.signatures.size() + 1);
            record->signingDate = signerSigningDate(signature);
            fillCommon(*record, signature, logger_);
            record->level = signature.level;
            entry.signatures.push_back(record);
            logTimestamp(QStringLiteral("CADES"),
                         QStringLiteral("L") + QString::number(signature.level) + QLatin1Char('/') + record->id,
                         signature, false);
            analysed.push_back(signature);
        }
        DocumentsSignatures::instance().documentSignatures.push_back(entry);
        document->p7mLevels = cades.levels;
        co_await analyzeCertificates(entry, std::move(analysed));
    } catch (const std::exception& e) {
        trace.exception(failureText(e), currentStackTrace());
        trace.traceCall(logger_);
    }
}

QCoro::Task<> SignatureService::analyzeCertificates(DocumentSignatures entry, std::vector<SignatureAbstract> analysed) {
    // The records and the analysed signatures are in the same order: each signer is asked about
    // with the certificate its record shows.
    for (std::size_t i = 0; i < entry.signatures.size() && i < analysed.size(); ++i) {
        const DocumentSignature& record = *entry.signatures[i];
        const SignatureAbstract& signature = analysed[i];
        try {
            if (const auto certificate = signerCertificate(signature); certificate && !record.certKey.isEmpty())
                co_await verifyOnce(*certificate, record.certKey);
        } catch (const std::exception& e) {
            logger_.warning(QStringLiteral("VERIFY.CERT.ERROR ") + errorText(e), errorText(e), currentStackTrace());
        }
        if (signature.hasTimestamp && signature.tsaCertificate && !record.tsaCertKey.isEmpty()) {
            try {
                co_await verifyOnce(*signature.tsaCertificate, record.tsaCertKey);
            } catch (const std::exception& e) {
                logger_.warning(QStringLiteral("VERIFY.CERT.TSA.ERROR ") + errorText(e), errorText(e),
                                currentStackTrace());
            }
        }
    }
}

QCoro::Task<> SignatureService::verifyOnce(cms::X509 certificate, QString key) {
    DocumentsSignatures& store = DocumentsSignatures::instance();
    if (store.findCert(key))
        co_return;
    const QString serial = serialOf(certificate);
    const auto der = certificate.der();
    const QString base64 = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size())).toBase64());
    const QLCVerifyCertificateResponse answer = co_await verifier_(base64);
    // Another analysis may have asked in the meantime.
    if (store.findCert(key))
        co_return;
    Cert cert{key, serial, {}, std::nullopt};
    if (answer.success) {
        cert.trustChain = answer.trustChain;
        if (!cert.trustChain.isEmpty())
            cert.subjectSerialNumber = cert.trustChain.first().subjectSerialNumber;
    } else {
        CertChain unknown;
        unknown.status = QStringLiteral("INDETERMINATE");
        unknown.statusDetail = QStringLiteral("NO_CERTIFICATE_CHAIN_FOUND");
        cert.trustChain.append(unknown);
    }
    store.certificateCache.push_back(std::move(cert));
}

void SignatureService::logTimestamp(const QString& kind, const QString& label, const SignatureAbstract& signature,
                                    bool withCertificate) const {
    // Log lines never fail a signature: a certificate that cannot be printed is logged as such.
    try {
        if (withCertificate)
            logger_.finest(QStringLiteral("TSA.cert: ") +
                           (signature.tsaCertificate ? QString::fromStdString(signature.tsaCertificate->toString())
                                                     : QStringLiteral("null")));
        _logTstFound(kind, label, signature);
    } catch (const std::exception& e) {
        logger_.warning(QStringLiteral("VERIFY.") + kind + QStringLiteral(".TST | ") + label + QStringLiteral(" | ") +
                        errorText(e));
    }
}

void SignatureService::_logTstFound(const QString& kind, const QString& label,
                                    const SignatureAbstract& signature) const {
    const QString head = QStringLiteral("VERIFY.") + kind + QStringLiteral(".TST | ") + label;
    if (!signature.hasTimestamp) {
        logger_.finest(head + QStringLiteral(" | NO.TST"));
        return;
    }
    const auto serial = signature.tstSerial ? std::optional(signature.tstSerial->toString()) : std::nullopt;
    const auto genTime = signature.genTime ? std::optional(cms::formatInstant(*signature.genTime)) : std::nullopt;
    const auto tsaSerial =
        signature.tsaCertificate ? std::optional(signature.tsaCertificate->serialNumber().toString()) : std::nullopt;
    logger_.info(head + QStringLiteral(" | tstSerial=") + nullOr(serial) + QStringLiteral(" | genTime=") +
                 nullOr(genTime) + QStringLiteral(" | tsaCerts=") + QString::number(signature.tsaCertificates.size()) +
                 QStringLiteral(" | tsaCert.sn=") + nullOr(tsaSerial) + QStringLiteral(" | tsaCert.identified=") +
                 (signature.tsaCertificate ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> SignatureService::extractCadesContent(std::shared_ptr<MultidocDocument> document, int level) {
    try {
        const QString name = document->getFileRealNameLevel(level, document->p7mLevels);
        logger_.fine(QStringLiteral("EXTACT.P7M.CONTENT ") + name);
        const QByteArray content = document->content.value_or(QByteArray());
        const DocumentCades cades{sharedBytes(content)};
        const std::vector<std::uint8_t> bytes = cades.extractLevel(level);
        // A level that cannot be had was logged; an empty file is not offered in its place.
        if (bytes.empty())
            co_return;
        const QString title = LocaleService::instance().translate(QStringLiteral("verify.p7m.preview.extract.folder"));
        const QString path = co_await FileDialogs::instance().saveFile(title, name);
        if (path.isEmpty())
            co_return;
        // Written aside and renamed at the end: a failed write leaves a chosen existing file as it was.
        SaveTarget file(path);
        if (!file.replace(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))))
            throw std::runtime_error(file.error().toStdString());
    } catch (const std::exception& e) {
        logger_.severe(errorText(e), errorText(e), currentStackTrace());
    }
}
