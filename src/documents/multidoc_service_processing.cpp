// The signing run of MultidocService: session, the four steps, reload, removal of the signed
// fields, saving and the final status.
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"
#include "signatures/analysis/signature_service.h"

#include <QSet>

#include <algorithm>

#include <utility>

namespace {

const Logger& logger() { return MultidocService::logger(); }

void step(const char* number) { logger().finest(QStringLiteral("SRV.MULTIDOC.PROCESSING: ") + QLatin1String(number)); }

QString statusName(SignProgressStatusType status) { return toText(status).section(QLatin1Char('.'), 1); }

// The close is never awaited: what fails there only reaches the log.
QCoro::Task<> closeQuietly(QCoro::Task<> closing) {
    try {
        co_await std::move(closing);
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("SRV.MULTIDOC.CLOSE.SESSION: ") + errorText(e), errorText(e));
    } catch (...) {
        logger().warning(QStringLiteral("SRV.MULTIDOC.CLOSE.SESSION: unknown failure"));
    }
}

const QSet<QString>& spentOtpCodes() {
    static const QSet<QString> codes = {QStringLiteral("C001"), QStringLiteral("C002"), QStringLiteral("019")};
    return codes;
}

}  // namespace

QCoro::Task<> MultidocService::processing() {
    if (running) {
        logger().warning(QStringLiteral("SRV.MULTIDOC.PROCESSING: a run is in progress already"));
        co_return;
    }
    running = true;
    // Whatever happens, the run ends.
    struct RunEnd {
        MultidocService& service;
        ~RunEnd() {
            service.running = false;
            service.stopRequested = false;
        }
    } runEnd{*this};
    // The OTP moves into the signer's credentials for this run only and is wiped when it ends.
    const SigningRunOtp otp(std::exchange(submissionParams.otp, QString()));
    Signer& signer = Signer::instance();
    SignerSession& session = signer.session;
    DocumentsStack& stack = documentsStack();
    FieldsService& fields = fieldsService();
    TraceEvent trace(QStringLiteral("SRV.MULTIDOC.PROCESSING: "));

    // Fields a failed run signed already are not signed again.
    int pending = 0;
    for (const auto& field : fields.fieldsToSign())
        pending += field->inTemporary ? 0 : 1;
    signProgress.init(std::min(pending, fields.numSigningFields()) + 2);
    session.init();

    try {
        step("01");
        if (!signing.openSignatureSession)
            throw std::runtime_error("no signature session service");
        co_await signing.openSignatureSession();
        if (session.sessionId.isEmpty()) {
            // Nothing can be signed without a session: the run ends failed instead of waiting.
            trace.append(QStringLiteral("|SESSION.ERROR"));
            session.completing = CompletingState::hidden;
            session.callback(QStringLiteral("C.SESSION"));
        } else {
            session.completing = CompletingState::show;
            signProgress.percentStep(QStringLiteral("OPEN"));
            trace.append(QStringLiteral("|OSS"));
            stack.lastAddedCount = 0;
            stack.firstDocSigned(QString());
            fields.traceSignedField();

            step("02");
            co_await processingTimestamp();
            trace.append(QStringLiteral("|TIMESTAMP"));
            co_await processingPAdES();
            trace.append(QStringLiteral("|PADES"));
            co_await processingXAdES();
            trace.append(QStringLiteral("|XADES"));
            step("03");
            co_await processingCAdES();
            fields.traceSignedField();
            trace.append(QStringLiteral("|CADES"));
        }
    } catch (const AuthenticationException& e) {
        session.callback(e.code, e.message);
        trace.append(QStringLiteral("|EXC.AUE: ") + e.code + QLatin1Char('-') + e.message);
    } catch (const QLCException& e) {
        session.callback(e.code, e.message);
        trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('-') + e.message);
    } catch (const std::exception& e) {
        session.callback(QStringLiteral("XXX"), QString());
        trace.exception(e, currentStackTrace());
    } catch (...) {
        session.callback(QStringLiteral("XXX"), QString());
        trace.exception(QStringLiteral("unknown failure"));
    }

    // After a time-out, a broken connection or a refused OTP the service may have used the OTP up:
    // the next completion asks for a new one instead of reusing it.
    if (!session.ok && spentOtpCodes().contains(session.errorCode))
        session.setOtpUuid(std::nullopt);

    step("04");
    if (!session.sessionId.isEmpty() && signing.closeSignatureSession) {
        closeQuietly(signing.closeSignatureSession());
        step("05");
        trace.append(QStringLiteral("|CSS"));
    }

    step("06");
    if (session.ok && stopRequested) {
        // A forced logout discards everything: nothing is reloaded or offered for saving.
        trace.append(QStringLiteral("|STOPPED"));
        signProgress.status = SignProgressStatusType::failed;
    } else if (session.ok) {
        step("09");
        signProgress.percentStep(QStringLiteral("COMPLETED"));
        if (StoreServiceSaving::instance().isToSave()) {
            step("10");
            fields.traceSignedField();
            const std::vector<Document> unreadable = co_await reloadSigned();
            step("11");
            fields.removeToSignFields();
            fields.traceSignedField();
            step("14");
            QSet<QString> notReloaded;
            for (const Document& doc : unreadable)
                notReloaded.insert(doc->key);
            // A document whose signed bytes could not be read back would be saved unsigned under
            // its signed name: it is left out.
            for (const Document& doc : stack.getDocuments())
                doc->toSave = doc->index > 0 && doc->isSignedUnsaved && !notReloaded.contains(doc->key);
            co_await StoreServiceSaving::instance().localStoreDocuments(stack.getDocuments());
            step("15");
            fields.traceSignedField();
            if (!unreadable.empty()) {
                signProgress.status = SignProgressStatusType::error;
            } else if (signProgress.status != SignProgressStatusType::completed &&
                       signProgress.status != SignProgressStatusType::error) {
                signProgress.percentStep(QStringLiteral("STORED.OK"));
                signProgress.status = SignProgressStatusType::completed;
            }
            step("16");
            step("17");
        } else {
            // Nothing signed and nothing left to save: still a final status for the workspace.
            signProgress.status = SignProgressStatusType::completed;
        }
        step("18");
    } else {
        step("07");
        signProgress.percentStep(QStringLiteral("FAILED"));
        signProgress.status = SignProgressStatusType::failed;
        step("08");
    }

    step("19");
    if (!session.ok) {
        trace.append(QStringLiteral("|FAILED: ") + session.errorCode);
    } else if (signProgress.status == SignProgressStatusType::error) {
        session.setErrorCode();
        trace.append(QStringLiteral("|ERROR: C.STORE firmati ma non salvati/ricaricati"));
    }
    trace.append(QStringLiteral("|DOCS:") + QString::number(stack.numDoc()) + QStringLiteral("|STATUS:") +
                 statusName(signProgress.status));
    trace.traceCall(logger());
    session.resetSessionId();
}

QCoro::Task<std::vector<MultidocService::Document>> MultidocService::reloadSigned() {
    TraceEvent trace(QStringLiteral("SRV.MULTIDOC.RELOAD: "));
    std::vector<Document> unreadable;
    try {
        // A copy: the list may grow while a file is read.
        const std::vector<Document> documents = documentsStack().getDocuments();
        for (const Document& doc : documents) {
            // A removed document is never saved: its signed bytes are not needed.
            if (doc->isRemoved || co_await doc->useTemporary())
                continue;
            // It keeps its temporary file and its mark: a later save writes the signed bytes.
            unreadable.push_back(doc);
            trace.append(QStringLiteral("|NO.SIGNED.2 ") + doc->fileName + QStringLiteral(": cannot read ") +
                         doc->temporaryPath);
        }
        signProgress.percentStep(QStringLiteral("RELOAD"));
        signProgress.status = SignProgressStatusType::signed_;
        if (!unreadable.empty()) {
            signProgress.status = SignProgressStatusType::error;
            Signer::instance().session.setErrorCode();
        }
    } catch (const std::exception& e) {
        signProgress.status = SignProgressStatusType::error;
        Signer::instance().session.setErrorCode();
        trace.append(QStringLiteral("|NO.SIGNED.2 ") + errorText(e));
    }
    trace.traceCall(logger());
    co_return unreadable;
}

QCoro::Task<> MultidocService::undoSigned() {
    // The run is writing the very results undo would drop.
    if (refusedDuringRun("UNDO"))
        co_return;
    TraceEvent trace(QStringLiteral("SRV.MULTIDOC.UNDO: "));
    try {
        const std::vector<Document> documents = documentsStack().getDocuments();
        for (const Document& doc : documents) {
            if (!doc->isSignedUnsaved)
                continue;
            if (!co_await doc->undoTemporary())
                throw std::runtime_error("cannot read the source file " + doc->fullPath.toStdString());
            // What a failed run signed is to be signed again.
            for (const auto& field : fieldsService().getPdfFieldByDoc(doc->key))
                field->inTemporary = false;
            doc->isRendered = false;
            doc->isRenderFailed = false;
            doc->viewName = MultidocDocument::newViewName(doc->fileName);
            doc->isAnalyzed = false;
            doc->isSignedUnsaved = false;
            trace.append(QStringLiteral("|UNDO: ") + doc->fileName);
        }
    } catch (const AuthenticationException& e) {
        trace.append(QStringLiteral("|NO.SIGNED.1 ") + e.code + QLatin1Char('|') + e.message);
    } catch (const std::exception& e) {
        trace.append(QStringLiteral("|NO.SIGNED.2 ") + errorText(e));
        logger().severe(QStringLiteral("SRV.MULTIDOC.UNDO: ") + errorText(e), errorText(e), currentStackTrace());
    }
    trace.traceCall(logger());
}
