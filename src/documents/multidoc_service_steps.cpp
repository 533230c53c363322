// The per-format steps of the signing run: timestamps, PAdES, XAdES and CAdES, each over every
// document in list order.
#include "core/clock.h"
#include "core/coded_exception.h"
#include "core/logger.h"
#include "core/models/signature_preference.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "core/utils.h"
#include "core/worker.h"
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"
#include "signatures/cms/timestamped_data_builder.h"
#include "signatures/service/byte_view.h"
#include "signatures/service/pades_service.h"

#include <stdexcept>
#include <utility>

namespace {

// Waited once for a document's whole PAdES batch, but before each single XAdES or CAdES signature:
// three CAdES fields in one document add 600 ms.
constexpr qint64 kSignatureWaitMs = 200;

// The bytes a signature of the run starts from, as pieces written one after the other: the signed
// result not saved yet when there is one (held in memory, else read back from its temporary file;
// none means the content). A result that cannot be read fails the step: signing the older bytes
// would drop a signature.
QCoro::Task<std::optional<QList<QByteArray>>> runPieces(std::shared_ptr<MultidocDocument> doc) {
    if (!doc->existTemporary())
        co_return std::nullopt;
    // QList and QByteArray share their data, so handing out the held pieces copies no signed
    // bytes.
    if (!doc->signedPieces.isEmpty())
        co_return doc->signedPieces;
    std::optional<QByteArray> bytes = co_await doc->signedBytes();
    if (!bytes)
        throw std::runtime_error("cannot read the signed result of the earlier signature " +
                                 doc->temporaryPath.toStdString());
    // A result read back from its file arrives as a list of one piece, so callers handle both
    // sources alike.
    co_return QList<QByteArray>{std::move(*bytes)};
}

// The same as one buffer, joined in a worker.
QCoro::Task<std::optional<QByteArray>> runInput(std::shared_ptr<MultidocDocument> doc) {
    std::optional<QList<QByteArray>> pieces = co_await runPieces(doc);
    if (!pieces)
        co_return std::nullopt;
    co_return co_await Worker::run(MultidocDocument::joinPieces, std::move(*pieces));
}

// Looks a service function up at the moment it is needed, so an unset one only fails a run that
// has a field for it. The error names the service, and forEachDocument turns it into the step's
// failure code.
template <typename F>
const F& required(const F& fn, const char* what) {
    if (!fn)
        throw std::runtime_error(std::string("no ") + what + " service");
    return fn;
}

}  // namespace

// Whatever matches none of the three comparisons is reported as CADES, so a further step needs its
// own branch here or its failures are traced under the wrong name.
QString MultidocService::stepName(SignDocument sign) {
    if (sign == &MultidocService::timestampDocument)
        return QStringLiteral("TIMESTAMP");
    if (sign == &MultidocService::padesDocument)
        return QStringLiteral("PADES");
    if (sign == &MultidocService::xadesDocument)
        return QStringLiteral("XADES");
    return QStringLiteral("CADES");
}

// A stop takes effect only where this is called, between documents and between XAdES or CAdES
// fields; a signature under way is finished first. Thrown from the document loop it reaches
// processing() as a plain exception, while from inside a step it is wrapped in that step's failure
// code.
void MultidocService::stopIfRequested() const {
    if (stopRequested)
        throw std::runtime_error("the signing run was stopped by a logout");
}

// Called once per signature. A timestamped signature counts in both numbers, a plain one only in
// signNumber; timestampDocument raises tsaNumber by itself because it makes no signature.
void MultidocService::raiseCounters(bool timestamp) {
    SignerPerm& perm = Signer::instance().perm;
    if (timestamp)
        perm.tsaNumber = Utils::intIncreases(perm.tsaNumber);
    perm.signNumber = Utils::intIncreases(perm.signNumber);
}

// Runs one step over the documents, one at a time. The first failure ends the loop and, since it
// is rethrown to processing(), the later steps too; documents finished before it keep their signed
// results. The list is taken by value so that it stays unchanged while the coroutine is suspended.
QCoro::Task<> MultidocService::forEachDocument(std::vector<Document> documents, QString failureCode, bool recordFirst,
                                               SignDocument sign) {
    for (const Document& doc : documents) {
        stopIfRequested();
        TraceEvent trace(QStringLiteral("ON.PROCESSING.1: ") + doc->fileName);
        // A failed signature leaves the document as it was, its output name included.
        const QString previousName = doc->signedName;
        // The failure is held so that the name is restored and the step traced in one place,
        // before the handlers below sort it by type.
        std::exception_ptr failure;
        try {
            FieldsService::Handles fields;
            // Leaves out what an earlier failed run completed: if the first of three CAdES fields
            // was stored and the second failed, the next run gets the second and third.
            for (const auto& field : fieldsService().getPdfFieldByDoc(doc->key)) {
                if (!field->inTemporary)
                    fields.push_back(field);
            }
            if (recordFirst && !fields.empty())
                documentsStack().firstDocSigned(doc->key);
            // Called even when no field is left or none has the step's type; each step filters by
            // type itself and then does nothing.
            co_await (this->*sign)(doc, fields, &trace);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            trace.traceCall(logger());
            continue;
        }
        doc->signedName = previousName;
        // The failure code alone does not tell PAdES from CAdES.
        trace.append(QStringLiteral("|STEP:") + stepName(sign));
        // Exceptions with a code of their own pass through unchanged, so the session shows that
        // code. Anything else leaves as a QLCException with failureCode and the error text.
        try {
            std::rethrow_exception(failure);
        } catch (const AuthenticationException& e) {
            trace.append(QStringLiteral("|EXC.AUE: ") + e.code + QLatin1Char('-') + e.message);
            trace.traceCall(logger());
            throw;
        } catch (const QLCException& e) {
            trace.append(QStringLiteral("|EXC.QLE: ") + e.code + QLatin1Char('-') + e.message);
            trace.traceCall(logger());
            throw;
        } catch (const std::exception& e) {
            trace.exception(e, currentStackTrace());
            trace.traceCall(logger());
            throw QLCException(failureCode, errorText(e));
        } catch (...) {
            trace.exception(QStringLiteral("unknown failure"));
            trace.traceCall(logger());
            throw QLCException(failureCode, QStringLiteral("unknown failure"));
        }
    }
}

// Makes new signed bytes the document's current result, from which the next signature starts. The
// order matters: the new file is written before the document changes and the earlier file is
// removed last, so a failed write leaves the previous result usable.
QCoro::Task<> MultidocService::storeSigned(Document doc, QList<QByteArray> pieces, QString tag, bool envelope,
                                           TraceEvent* trace) {
    // Throws when the file cannot be written: the document is then not marked signed.
    const QString path = co_await storeService().sandboxStoreTemporary(doc->signedName, pieces);
    const QString previous = doc->temporaryPath;
    doc->temporaryPath = path;
    // Kept in memory as well: later steps, the reload and the save read no file back. The earlier
    // result is freed in a worker.
    Worker::release(std::exchange(doc->signedPieces, std::move(pieces)));
    // PAdES passes an empty tag because its service has already reported progress through its
    // callback.
    if (!tag.isEmpty())
        signProgress.percentStep(tag);
    trace->append(QStringLiteral("|STORED: ") + FileExtention::name(path));
    if (envelope)
        doc->setTypeByName();
    // This mark makes processing() choose the document for saving and undoSigned() take it back.
    doc->isSignedUnsaved = true;
    doc->isRendered = false;
    doc->isRenderFailed = false;
    // The page pictures are cached under the view name, so a new one keeps pictures of the earlier
    // bytes from being shown.
    doc->viewName = MultidocDocument::newViewName(doc->fileName);
    doc->isAnalyzed = false;
    trace->append(QStringLiteral("|SIGNED"));
    if (envelope && !doc->contentToView)
        doc->overrideContentToView();
    // When the new result was written to the same path, removing the earlier file would delete the
    // new one.
    if (!previous.isEmpty() && previous != path)
        co_await storeService().removeTemporaryInWorker(previous);
}

// ---- timestamps

QCoro::Task<> MultidocService::processingTimestamp() {
    // Checked for the whole run before the first token is requested, so a shortage fails the step
    // with no timestamp spent.
    const int n = fieldsService().numSigningFieldsTimestamp();
    SignerPerm& perm = Signer::instance().perm;
    if (n > 0 && !perm.availableTimestmap(n))
        throw QLCException(QStringLiteral("C.TS.SIGN"),
                           QStringLiteral("Timestamp not allowed or not enough: requested ") + QString::number(n) +
                               QStringLiteral(", usable ") + QString::number(perm.usableTimestamp()));
    // A copy: the documents this step appends are not visited.
    co_await forEachDocument(documentsStack().getDocuments(), QStringLiteral("C.TS.SIGN"), false,
                             &MultidocService::timestampDocument);
}

// Adds a new document for each timestamp field and leaves the source document as it is. Each field
// is marked as soon as its document exists, so a failure at the second field does not request the
// first token again in the next run.
QCoro::Task<> MultidocService::timestampDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace) {
    for (const auto& field : fields) {
        if (field->type != MySignType::timestamp)
            continue;
        if (!doc->content)
            throw std::runtime_error("the document " + doc->fileName.toStdString() + " has no content");
        const QByteArray data = *doc->content;
        const QByteArray token = co_await required(signing.requestTimestampToken, "timestamp")(doc);
        QByteArray bytes;
        QString name;
        // Deflating and encoding a large file run in a worker.
        if (field->fieldSettings.timestampMode == TimestampMode::detached) {
            bytes =
                co_await Worker::run(required(signing.buildDetached, "detached timestamp"), doc->fileName, data, token);
            // For report.pdf this gives report.pdf-detached.zip, and the other mode
            // report.pdf.tsd.
            name = doc->fileName + QStringLiteral("-detached.zip");
        } else {
            // The builder needs only the content's size to make the bytes around it; the content
            // itself is copied once, in the join. The stamp is a parameter by value, so the span
            // over it stays valid in the worker.
            const auto build = [](QByteArray content, QByteArray stamp) {
                const auto around = cms::TimestampedDataBuilder().enclose(std::size_t(content.size()), byteSpan(stamp));
                return MultidocDocument::joinPieces(enclosedPieces(around, {content}));
            };
            bytes = co_await Worker::run(build, data, token);
            name = doc->fileName + QStringLiteral(".tsd");
        }
        const Document created =
            documentsStack().addGeneratedDocument(name, bytes, StoreServiceSaving::startFolder(*doc));
        // Without this mark the generated document would not be chosen for saving.
        created->isSignedUnsaved = true;
        field->inTemporary = true;
        SignerPerm& perm = Signer::instance().perm;
        perm.tsaNumber = Utils::intIncreases(perm.tsaNumber);
        signProgress.percentStep(QStringLiteral("TIMESTAMP"));
        trace->append(QStringLiteral("|TS.CREATED: ") + created->fileName);
    }
}

// ---- PAdES

QCoro::Task<> MultidocService::processingPAdES() {
    co_await forEachDocument(documentsStack().getDocuments(), QStringLiteral("C.CADES.SIGN"), true,
                             &MultidocService::padesDocument);
}

// Gathers all the document's PAdES fields into one service call and stores one result. The fields
// are marked together at the end, so after a failure none of them counts as signed and the next
// run repeats them all.
QCoro::Task<> MultidocService::padesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace) {
    QList<PAdESField> requests;
    std::vector<bool> timestamps;
    FieldsService::Handles padesFields;
    for (const auto& field : fields) {
        if (field->type != MySignType::pades)
            continue;
        padesFields.push_back(field);
        const auto page = fieldsService().getPdfPageHandle(field->pageHandleKey);
        if (!page)
            throw std::runtime_error("no page " + field->pageHandleKey.toStdString() + " for the field " +
                                     field->key.toStdString());
        const FieldSettings& settings = field->fieldSettings;
        const auto preference = settings.preference;
        if (!preference)
            throw std::runtime_error("no appearance for the field " + field->key.toStdString());
        // The reason is drawn for this field only: the preference is shared with the signer's list
        // and the settings document.
        SignaturePreference drawn = *preference;
        const bool withReason = settings.reason && !settings.reasonText.isEmpty();
        // Only the drawing gets this word when the reason is off or blank; the request below takes
        // its reason from the settings.
        drawn.reasonText = withReason ? settings.reasonText : QStringLiteral("empty");
        // Drawn in a worker: the first drawing loads the signature fonts as well.
        const auto draw = [](SignaturePreference copy) { return copy.completeSignatureRaster(copy.layout); };
        const QImage picture = co_await Worker::run(draw, std::move(drawn));
        if (picture.isNull())
            throw std::runtime_error("the appearance of the field " + field->key.toStdString() + " was not drawn");
        // Names count within this call: the first request is Signature1, the second Signature2. A
        // page without a rotation counts as not rotated.
        PAdESField request(field->position._page, page->_rotation.value_or(PageRotation::None),
                           QStringLiteral("Signature") + QString::number(requests.size() + 1), picture,
                           field->position.left, field->position.top, field->position.width, field->position.height);
        if (settings.reason)
            request.reason = settings.reasonText;
        request.timestamp = settings.tspRequested;
        request.ltv = settings.ltv;
        requests.append(request);
        timestamps.push_back(settings.tspRequested);
    }
    // Leaves before the wait and before any earlier result is read, so documents without PAdES
    // fields cost nothing here.
    if (requests.isEmpty())
        co_return;
    trace->append(QStringLiteral("|FIELDS: ") + QString::number(requests.size()));
    co_await Scheduler::instance().delay(kSignatureWaitMs);
    PAdESService service(required(signing.signCades, "PAdES"),
                         [this](const QString& tag) { signProgress.percentStep(tag); });
    const std::optional<QByteArray> input = co_await runInput(doc);
    QList<QByteArray> pieces = co_await service.signFields(doc, requests, input);
    // Raised once the signatures exist and before they are stored, so they stay counted if the
    // write fails. Two fields, one with a timestamp, raise signNumber twice and tsaNumber once.
    for (const bool timestamp : timestamps)
        raiseCounters(timestamp);
    co_await storeSigned(doc, std::move(pieces), QString(), false, trace);
    for (const auto& field : padesFields)
        field->inTemporary = true;
}

// ---- XAdES

QCoro::Task<> MultidocService::processingXAdES() {
    co_await forEachDocument(documentsStack().getDocuments(), QStringLiteral("C.XADES.SIGN"), true,
                             &MultidocService::xadesDocument);
}

QCoro::Task<> MultidocService::xadesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace) {
    co_await eachField(doc, fields, MySignType::xades, trace);
}

// ---- CAdES

QCoro::Task<> MultidocService::processingCAdES() {
    co_await forEachDocument(documentsStack().getDocuments(), QStringLiteral("C.CADES.SIGN"), true,
                             &MultidocService::cadesDocument);
}

QCoro::Task<> MultidocService::cadesDocument(Document doc, FieldsService::Handles fields, TraceEvent* trace) {
    co_await eachField(doc, fields, MySignType::cades, trace);
}

// XAdES and CAdES: one signature per field, each stored before the next starts from it.
QCoro::Task<> MultidocService::eachField(Document doc, FieldsService::Handles fields, MySignType type,
                                         TraceEvent* trace) {
    // Only CAdES wraps the document in an envelope, which decides the form of the input here and
    // the type and view update in storeSigned.
    const bool envelope = type == MySignType::cades;
    for (const auto& field : fields) {
        if (field->type != type)
            continue;
        stopIfRequested();
        co_await Scheduler::instance().delay(kSignatureWaitMs);
        const FieldSettings& settings = field->fieldSettings;
        QList<QByteArray> pieces;
        if (envelope) {
            // The envelope holds the earlier result's pieces in place: nothing is joined or copied.
            const std::optional<QList<QByteArray>> input = co_await runPieces(doc);
            pieces = co_await required(signing.signCAdES, "CAdES")(
                doc, input, settings.cadesType == CadesTypeList::parallel, settings.tspRequested, settings.ltv);
        } else {
            // XAdES takes its input as one buffer, so earlier pieces are joined first.
            const std::optional<QByteArray> input = co_await runInput(doc);
            const QByteArray xml = co_await required(signing.signXAdES, "XAdES")(doc, input, settings.tspRequested);
            pieces.append(xml);
        }
        raiseCounters(settings.tspRequested);
        const QString tag = envelope ? QStringLiteral("CADES") : QStringLiteral("XADES");
        co_await storeSigned(doc, std::move(pieces), tag, envelope, trace);
        // Set after each store, unlike PAdES: a retry resumes at the field that failed and builds
        // on the signatures already stored.
        field->inTemporary = true;
    }
}
