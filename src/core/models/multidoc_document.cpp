/*
 * Keeps one document of the workspace in memory, from loading through signing to undo. Loading
 * sets the names, the type flags and the bytes, plus a placeholder PDF in contentToView when the
 * document is not a PDF. A signed result waits beside the content, as pieces in memory or as a
 * temporary file; useTemporary makes it the content, and undoTemporary reads the source file again
 * and drops it. The type and the extension go by outputName, which is the signed name once one is
 * set, so the type flags follow a new name only after setTypeByName.
 */
#include "core/models/multidoc_document.h"

#include "core/byte_view.h"
#include "core/clock.h"
#include "core/large_buffer.h"
#include "core/logger.h"
#include "core/store_service.h"
#include "core/trace_event.h"
#include "core/utils.h"
#include "core/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

const QString kP7m = QStringLiteral(".p7m");

const Logger& logger() {
    static const Logger log(QStringLiteral("QuilloraDocumen"));
    return log;
}

QString lengthText(const std::optional<QByteArray>& bytes) {
    return bytes ? QString::number(bytes->size()) : QStringLiteral("null");
}

std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll has no error result of its own; without this check a read that broke off would pass
    // for a shorter file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readAsset(const QString& name) {
    return readWhole(QStringLiteral(":/brand/assets/data/") + name);
}

// name without its last n characters; none when it is shorter.
std::optional<QString> cut(const QString& name, qsizetype n) {
    if (n > name.size())
        return std::nullopt;
    return name.left(name.size() - n);
}

// The signed result of a PDF as one buffer with no copy of the document: when the record alone
// holds the earlier bytes and their buffer has room after them, the updates are appended there.
// Nobody else sees that buffer, so no byte anyone reads changes, and the digest of the earlier
// bytes still holds. False (nothing changed) otherwise.
bool appendInPlace(DocumentContent& content, QList<QByteArray>& pieces) {
    if (pieces.size() < 2 || !content || !content->isSharedWith(pieces.front()))
        return false;
    // Summed first, because the room must hold all updates: 20 KB and 5 KB need 25 KB free, or an
    // append would move the buffer.
    qsizetype rest = 0;
    for (qsizetype i = 1; i < pieces.size(); ++i)
        rest += pieces[i].size();
    // Taken before the exchange empties the content; both ways out below need it.
    const auto digest = content.digest();
    QByteArray whole = std::exchange(*content, QByteArray());
    // This drops the last reference known here, so whole.isDetached() then tells whether some
    // other holder still shares the buffer.
    pieces.front() = QByteArray();
    if (!whole.isDetached() || whole.data_ptr().freeSpaceAtEnd() < rest) {
        content.assign(whole, digest);
        pieces.front() = whole;
        return false;
    }
    for (qsizetype i = 1; i < pieces.size(); ++i)
        whole.append(pieces[i]);
    content.assign(whole, digest);
    pieces = {whole};
    return true;
}

}  // namespace

namespace FileExtention {

QString name(const QString& path) {
    const QString generic = QDir::fromNativeSeparators(path);
    return generic.mid(generic.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ext(const QString& path) {
    const QString last = name(path);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives ".gz". A name that only starts with a dot, as ".profile", has no extension.
    return dot <= 0 ? QString() : last.mid(dot);
}

QString parent(const QString& path) { return QDir::toNativeSeparators(Utils::getPath(path)); }

}  // namespace FileExtention

MultidocDocument::MultidocDocument() : key(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

std::shared_ptr<MultidocDocument> MultidocDocument::createEmpty() {
    auto empty = std::make_shared<MultidocDocument>();
    empty->content = readAsset(QStringLiteral("empty.pdf"));
    empty->size = empty->content ? empty->content->size() : 0;
    empty->isReal = false;
    empty->index = 0;
    return empty;
}

QString MultidocDocument::newViewName(const QString& name) {
    // Microseconds from the clock, forced upwards so that two calls in the same millisecond differ.
    static qint64 lastMicros = 0;
    // Two calls at 1500 ms give 1500000 and 1500001, hence ".500000Z-" and ".500001Z-". A clock
    // set back does not repeat a name either, as the value only grows.
    lastMicros = std::max(Clock::instance().nowMs() * 1000, lastMicros + 1);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(lastMicros / 1000, Qt::UTC);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1").arg(lastMicros % 1'000'000, 6, 10, QLatin1Char('0')) + QStringLiteral("Z-") + name;
}

void MultidocDocument::setFilePath(const QString& path) {
    fullPath = QDir::toNativeSeparators(path);
    fileName = FileExtention::name(path);
    viewName = newViewName(fileName);
    setTypeByName();
}

void MultidocDocument::setSignedName(const QString& name) { signedName = FileExtention::name(name); }

QString MultidocDocument::outputName() const { return signedName.isEmpty() ? fileName : signedName; }

void MultidocDocument::setTypeByName() {
    const QString name = outputName().toLower();
    isPdf = name.endsWith(QStringLiteral(".pdf"));
    isP7m = !isPdf && name.endsWith(kP7m);
    isXml = !isPdf && !isP7m && name.endsWith(QStringLiteral(".xml"));
}

QString MultidocDocument::fileExt() const { return FileExtention::ext(outputName()).toLower(); }

void MultidocDocument::overrideContentToView() {
    const QString e = fileExt();
    logger().finest(QStringLiteral("CREATE.PDF.HANDLES.OVER |") + fileName + QLatin1Char('|') + lengthText(content) +
                    QLatin1Char('|') + lengthText(contentToView) + QLatin1Char('|') + e);
    QString asset = QStringLiteral("empty.pdf");
    if (e == kP7m)
        asset = QStringLiteral("p7m.pdf");
    else if (e == QStringLiteral(".doc") || e == QStringLiteral(".docx"))
        asset = QStringLiteral("docx.pdf");
    else if (e == QStringLiteral(".xls") || e == QStringLiteral(".xlsx"))
        asset = QStringLiteral("xlsx.pdf");
    // An asset that cannot be read leaves contentToView without a value. A kind not named above,
    // such as XML, gets empty.pdf.
    contentToView = readAsset(asset);
}

void MultidocDocument::loadFile(const ChosenFile& file) {
    // A file picked without a path goes by its bare name and leaves folderPath empty; filePath
    // then derives the folder from fullPath.
    setFilePath(file.path.isEmpty() ? file.name : file.path);
    folderPath = file.path.isEmpty() ? QString() : FileExtention::parent(file.path);
    if (!file.bytes) {
        logger().severe(QStringLiteral("LOAD.FILE.ERROR ") + fullPath, QStringLiteral("no bytes from the file dialog"),
                        currentStackTrace());
        return;
    }
    content.assign(*file.bytes, file.digest);
    size = content->size();
    if (isPdf)
        contentToView.reset();
    else
        overrideContentToView();
}

// The file is taken by value since the coroutine is suspended during the read, when a reference to
// the caller's object could be gone.
QCoro::Task<> MultidocDocument::loadDropFile(DroppedFile file) {
    const QString path = file.path;
    std::optional<ReadBytes> read = co_await Worker::run(readHashed, path);
    // The fields change only after a successful read; otherwise name, folder and content stay as
    // they were and just the view is refreshed.
    if (read) {
        setFilePath(path);
        folderPath = FileExtention::parent(path);
        content.assign(std::move(*read));
        size = content->size();
    }
    if (isPdf)
        contentToView.reset();
    else
        overrideContentToView();
}

std::optional<QByteArray> MultidocDocument::readBytes(const QString& path) { return readWhole(path); }

QByteArray MultidocDocument::joinPieces(QList<QByteArray> pieces) {
    if (pieces.size() == 1)
        return pieces.front();
    QByteArray out = largeBuffer(qsizetype(piecesSize(pieces)));
    for (const QByteArray& piece : pieces)
        out.append(piece);
    return out;
}

// The cheapest source comes first: the content when there is no temporary, the pieces in memory,
// then the temporary file. The result has no value when that file cannot be read or there is no
// content.
QCoro::Task<std::optional<QByteArray>> MultidocDocument::signedBytes() const {
    if (!existTemporary())
        co_return content;
    if (!signedPieces.isEmpty())
        co_return co_await Worker::run(joinPieces, signedPieces);
    co_return co_await Worker::run(readWhole, temporaryPath);
}

QCoro::Task<bool> MultidocDocument::useTemporary() {
    TraceEvent trace(QStringLiteral("USE.TEMPORARY: ") +
                     (existTemporary() ? QStringLiteral("true") : QStringLiteral("false")));
    bool ok = true;
    if (existTemporary()) {
        const QString path = temporaryPath;
        // The file is read back only when the result is no longer in memory.
        std::optional<QByteArray> bytes;
        // When this succeeds, content and signedPieces already hold the joined buffer and no
        // worker is needed.
        if (appendInPlace(content, signedPieces))
            bytes = content;
        else
            bytes = co_await signedBytes();
        // The digest is asked of the old content before that is released, and signedPieces is
        // renewed after content is assigned, because the new list shares the new buffer.
        if (bytes) {
            // Appended in place, the earlier bytes keep their digest.
            auto digest = content.digestOf(*bytes);
            // What the result replaces is freed in a worker: freeing a large buffer here would hold
            // the user-interface thread for tens of ms.
            Worker::release(std::exchange(content, DocumentContent()));
            content.assign(std::move(*bytes), std::move(digest));
            // One buffer from now on: the content and the result not saved yet share it.
            Worker::release(std::exchange(signedPieces, {*content}));
            // temporaryPath is left in place, so undoTemporary can still drop the result.
            size = content->size();
            trace.append(QStringLiteral("|SIZE: ") + QString::number(size));
        } else {
            trace.exception(QStringLiteral("cannot read the temporary file ") + path);
            ok = false;
        }
    }
    trace.traceCall(logger());
    co_return ok;
}

QCoro::Task<bool> MultidocDocument::undoTemporary() {
    if (!existTemporary())
        co_return true;
    const auto step = [this](const char* tag) {
        logger().finest(QLatin1String(tag) + QString::number(size) + QLatin1Char(' ') + fullPath);
    };
    step("BLC.OMN.UNDO.DOC.1 ");
    const QString source = fullPath;
    // The source is read before anything is dropped: if that fails, the result, its temporary file
    // and its name are all still there and false is returned.
    std::optional<ReadBytes> read = co_await Worker::run(readHashed, source);
    if (!read) {
        logger().severe(QStringLiteral("UNDO.LOADED.ERROR cannot read ") + source,
                        QStringLiteral("cannot read ") + source, currentStackTrace());
        co_return false;
    }
    content.assign(std::move(*read));
    size = content->size();
    step("BLC.OMN.UNDO.DOC.2 ");
    StoreService::instance().removeTemporary(temporaryPath);
    temporaryPath.clear();
    signedPieces.clear();
    // Cleared before setTypeByName, which would otherwise still see the envelope's name and keep
    // isP7m.
    signedName.clear();
    // An envelope made by the run goes back to the source's kind, and a source the PDF engine
    // cannot show keeps its placeholder picture.
    setTypeByName();
    if (isPdf)
        contentToView.reset();
    else
        overrideContentToView();
    step("BLC.OMN.UNDO.DOC.3 ");
    co_return true;
}

QString MultidocDocument::filePath() const {
    const QString folder = folderPath.isEmpty() ? FileExtention::parent(fullPath) : folderPath;
    return folder + QDir::separator();
}

QString MultidocDocument::getFileNameCompact(int n) const {
    const QString name = outputName();
    if (n >= name.size())
        return name;
    const QString e = fileExt();
    // The 4 covers the three dots and one spare character: with n = 15, "agreement-final.pdf"
    // keeps 15 - 4 - 4 = 7 and becomes "agreeme....pdf", 14 long.
    const qsizetype keep = n - e.size() - 4;
    if (keep >= 0)
        return name.left(keep) + QStringLiteral("...") + e;
    // An extension too long for the limit: shorten without it.
    return n >= 4 ? name.left(n - 4) + QStringLiteral("...") : name.left(std::max(0, n));
}

QString MultidocDocument::getSignedPdfName() const {
    const QString e = fileExt();
    // Cut by length, and e is in lower case: "Report.PDF" becomes "Report-signed.pdf". A name
    // without extension just gets the suffix at its end.
    const auto base = cut(fileName, e.size());
    return base ? *base + QStringLiteral("-signed") + e : fileName;
}

QString MultidocDocument::getSignedXmlName() const { return getSignedPdfName(); }

// A further envelope adds its ending to the whole name: "a.pdf.p7m" becomes "a.pdf.p7m.p7m".
QString MultidocDocument::getSignedP7mMatrioska() const { return fileName + kP7m; }

QString MultidocDocument::getSignedP7mParallel() const {
    const QString e = fileExt();
    const auto b = cut(fileName, e.size());
    if (!b)
        return fileName;
    // The suffix goes before the inner extension: "a.pdf.p7m" splits into "a", ".pdf" and ".p7m"
    // and gives "a-signed.pdf.p7m".
    const QString inner = FileExtention::ext(*b).toLower();
    const auto base = cut(*b, inner.size());
    return base ? *base + QStringLiteral("-signed") + inner + e : fileName;
}

QString MultidocDocument::getFileNameLevel(int count) const {
    QString name = fileName;
    for (int i = 0; i < count; ++i) {
        // Each round drops at most one ending, so "a.pdf.p7m" with count 3 still gives "a.pdf".
        // The length test keeps a file named just ".p7m" from losing its whole name.
        if (name.size() > 4 && name.toLower().endsWith(kP7m))
            name.chop(4);
    }
    return name;
}

QString MultidocDocument::getFileRealNameLevel(int a, int depth) const {
    QString name = Utils::removeExtensions(fileName, QStringLiteral("p7m"));
    // Adds depth minus a endings, so 1 and 3 add two; none are added when a is not below depth.
    for (int i = a; i < depth; ++i)
        name += kP7m;
    return name;
}
