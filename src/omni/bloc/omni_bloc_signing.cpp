#include "omni/bloc/omni_bloc.h"

#include "core/models/pdf_field_handle.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "documents/multidoc_service.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// "0.0", "0.5", "1.0": the shortest decimal, with at least one digit after the point.
QString percentText(double percent) {
    QString text = QString::number(std::clamp(percent, 0.0, 1.0), 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QCoro::Task<> OmniBloc::_onOtpChanged(std::shared_ptr<const OnOtpChangedEvent> event, Emit) {
    services_->multidoc().submissionParams.otp = event->otp;
    co_return;
}

QCoro::Task<> OmniBloc::_onAuthentication(std::shared_ptr<const AuthenticationEvent> event, Emit emit) {
    // A double tap on Complete sends one OTP.
    if (*preparing_) {
        logger().warning(QStringLiteral("BLC.OMN.AUTHENTICATION: |REFUSED: a preparation is going"));
        co_return;
    }
    const std::shared_ptr<bool> preparing = preparing_;
    *preparing = true;
    const auto done = qScopeGuard([preparing] { *preparing = false; });
    // No OTP is sent for a PAdES signature the documents cannot take.
    std::vector<std::shared_ptr<MultidocDocument>> padesDocuments;
    for (const auto& field : services_->fieldsToSign()) {
        const auto doc = field->type == MySignType::pades ? services_->documentByKey(field->getDocKey()) : nullptr;
        if (doc && std::find(padesDocuments.begin(), padesDocuments.end(), doc) == padesDocuments.end())
            padesDocuments.push_back(doc);
    }
    std::vector<RefusedFile> refused = co_await services_->padesRefusals(std::move(padesDocuments));
    if (emit.isClosed())
        co_return;
    if (!refused.empty()) {
        logger().warning(QStringLiteral("BLC.OMN.AUTHENTICATION: |REFUSED: PADES.ENCRYPTED ") + refused.front().name);
        emitRefused(std::move(refused), emit);
        co_return;
    }
    if (event->resetTimestamps) {
        SubmissionParams& params = services_->multidoc().submissionParams;
        params.padesTimestamp = ConfirmTimestamp::empty;
        params.cadesTimestamp = ConfirmTimestamp::empty;
    }
    co_await services_->prepareAuthentication();
    if (emit.isClosed())
        co_return;
    services_->signer().session.completing = CompletingState::show;
    emit(updatedState<AuthenticationState>());
}

QCoro::Task<> OmniBloc::_onProcess(std::shared_ptr<const ProcessEvent>, Emit emit) {
    // A double Confirm signs once.
    if (services_->runGoing()) {
        logger().warning(QStringLiteral("BLC.OMN.PROCESS: |REFUSED: a signing run is going"));
        co_return;
    }
    runDetached(services_->processing(), logger());
    emit(updatedState<ProcessingState>());
    processingSubscription.cancel();
    QPointer<OmniBloc> self(this);
    processingSubscription = services_->multidoc().signProgress.check([self](SignProgressStatusType status) {
        if (self)
            self->add(std::make_shared<const ProcessingEvent>(status));
    });
    co_return;
}

QCoro::Task<> OmniBloc::_onProcessing(std::shared_ptr<const ProcessingEvent> event, Emit emit) {
    MultidocService& multidoc = services_->multidoc();
    SignerSession& session = services_->signer().session;
    TraceEvent trace(QStringLiteral("BLC.OMN.PROCESSING: "));
    // The line is logged after the reload, which the machine may not outlive.
    const Logger machineLogger = logger();
    bool log = false;
    const auto piece = [&](const char* marker, const SigningState& state, bool withSession) {
        QString text = QLatin1String(marker) + toText(state.stateType) + QLatin1Char('|') +
                       percentText(multidoc.signProgress.percent) + QLatin1Char('|');
        if (withSession)
            text += boolText(session.ok) + QLatin1Char('|') + session.errorCode + QLatin1Char('|');
        trace.append(text);
        log = true;
    };
    try {
        switch (event->progressStatus) {
            case SignProgressStatusType::failed: {
                processingSubscription.cancel();
                session.completing = CompletingState::failed;
                const auto state = updatedState<FailedState>();
                emit(state);
                piece("|FAILED|", *state, true);
                break;
            }
            case SignProgressStatusType::error: {
                noFieldsLeftCheck();
                processingSubscription.cancel();
                session.completing = CompletingState::failed;
                const auto state = updatedState<FailedState>();
                emit(state);
                piece("|ERROR|", *state, true);
                co_await initialiseDocuments(emit);
                break;
            }
            case SignProgressStatusType::processing:
                noFieldsLeftCheck();
                emit(updatedState<ProcessingState>());
                break;
            case SignProgressStatusType::signed_: {
                noFieldsLeftCheck();
                const auto state = updatedState<SignedState>();
                emit(state);
                piece("|COMPLETED1|", *state, true);
                if (multidoc.signProgress.status == SignProgressStatusType::signed_)
                    multidoc.signProgress.status = SignProgressStatusType::completing;
                const bool alive = co_await emit.delay(200);
                if (!alive)
                    co_return;
                co_await initialiseDocuments(emit);
                break;
            }
            case SignProgressStatusType::completed: {
                noFieldsLeftCheck();
                processingSubscription.cancel();
                // Success only when every signed document was saved. A failed write reports the store
                // error; a cancelled dialog only leaves them signed and not saved, with Save offered.
                if (services_->isToSave()) {
                    if (session.errorCode.isEmpty() && services_->lastSaveFailed())
                        session.callback(QStringLiteral("C.STORE"), QString());
                    session.completing = CompletingState::failed;
                } else {
                    session.completing = CompletingState::success;
                }
                const auto state = updatedState<SignedState>();
                emit(state);
                piece("|COMPLETED2|", *state, false);
                const bool alive = co_await emit.delay(200);
                if (!alive)
                    co_return;
                co_await initialiseDocuments(emit);
                break;
            }
            case SignProgressStatusType::completing:
                break;
        }
    } catch (const std::exception& e) {
        trace.exception(errorText(e), currentStackTrace());
        log = true;
        if (!emit.isClosed())
            noFieldsLeftCheck();
    }
    if (log)
        trace.traceCall(machineLogger);
}

void OmniBloc::afterSave(const Emit& emit) {
    MultidocService& multidoc = services_->multidoc();
    multidoc.signProgress.status = SignProgressStatusType::processing;
    services_->signer().session.completing = CompletingState::hidden;
    emit(plainState<SigningCloseState>());
}

QCoro::Task<> OmniBloc::saveAndClose(QString mode, Emit emit) {
    SignProgressStatus& progress = services_->multidoc().signProgress;
    // The save leaves completed or error behind; a cancelled dialog leaves it as it is.
    progress.status = SignProgressStatusType::processing;
    co_await services_->downloadDocuments(std::move(mode));
    if (emit.isClosed())
        co_return;
    bool failed = progress.status == SignProgressStatusType::error;
    if (progress.status == SignProgressStatusType::completed) {
        // Saved, but perhaps not every signed document it was asked for.
        for (const auto& doc : services_->documents().getDocuments())
            failed = failed || (doc->toSave && doc->isSignedUnsaved && !doc->isRemoved);
    }
    if (!failed) {
        afterSave(emit);
        co_return;
    }
    // The signed documents that were not written keep their save action; the dialog shows why.
    SignerSession& session = services_->signer().session;
    session.callback(QStringLiteral("C.STORE"), QString());
    progress.status = SignProgressStatusType::processing;
    session.completing = CompletingState::failed;
    emit(updatedState<FailedState>());
}

QCoro::Task<> OmniBloc::_onSigningClose(std::shared_ptr<const SigningClosingEvent>, Emit emit) {
    afterSave(emit);
    // What a failed run signed waits, unsaved, in its temporary file. Once the dialog has gone it is
    // read and drawn again, so that its page, tile and details show what will be saved. Not before:
    // the loading's states would turn the failed dialog into another, and a new Confirm would start
    // a run while the documents load.
    const std::vector<MultidocService::Document> docs = services_->documents().getDocuments();
    bool signedBefore = false;
    for (const auto& d : docs) {
        if (!d->isSignedUnsaved || d->isRendered || d->isRemoved)
            continue;
        signedBefore = true;
        co_await d->useTemporary();
        if (emit.isClosed())
            co_return;
    }
    if (signedBefore)
        co_await initialiseDocuments(emit);
}

QCoro::Task<> OmniBloc::_onDownloadSigned(std::shared_ptr<const DownloadSignedEvent> event, Emit emit) {
    co_await saveAndClose(event->saveAll ? QStringLiteral("all") : QStringLiteral("signed"), emit);
}
