/*
 * Brings files into DocumentsStack from a multi-file dialog, from drops and from the path left in
 * Globals::openWithPath, and puts a chosen picture into the signer's edited preference. Each way
 * in is a coroutine that answers with the number it took. The dialog and the drops read through
 * IntakeCheck::readShowable and share lastFolder, the refused list and selectingStatus, which they
 * leave at selecting until selectCompleted or resetDocuments sets it to finished. A second dialog
 * is turned away while one is busy, whereas drops queue behind each other.
 */
#include "documents/upload_service.h"

#include "core/client_environment.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "documents/documents_stack.h"
#include "documents/intake_check.h"
#include "platform/file_dialogs.h"
#include "platform/local_file_url.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <memory>

bool pickerOpen = false;

namespace {

const QString kDialogTitle = QStringLiteral("Loading...");

const Logger& logger() {
    static const Logger log = Logger::padded(QStringLiteral("UploadService"), 15);
    return log;
}

// Owning the service through a pointer lets resetInstance destroy it, after which the next
// instance() call builds a new one.
std::unique_ptr<UploadService>& holder() {
    static std::unique_ptr<UploadService> service;
    return service;
}

// At most limit bytes (all of them when limit is negative); none when the file cannot be read.
std::optional<QByteArray> readFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = limit < 0 ? file.readAll() : file.read(limit);
    // A failed read can still return an empty or partial array, so the error state is what tells
    // it from a file that really is empty.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The path is taken by value so that the coroutine frame owns it while the read is awaited.
QCoro::Task<std::optional<QByteArray>> readInWorker(QString path, qint64 limit = -1) {
    co_return co_await Worker::run(readFile, path, limit);
}

}  // namespace

UploadService& UploadService::instance() {
    auto& service = holder();
    if (!service)
        service.reset(new UploadService());
    return *service;
}

void UploadService::resetInstance() {
    holder().reset();
    pickerOpen = false;
}

// Files are loaded one after another in the order the dialog returned them. An error in one is
// handled inside the loop, so with three chosen files and a refused second one the first and third
// are appended and the answer is 2.
QCoro::Task<int> UploadService::pickFile() {
    TraceEvent trace(QStringLiteral("SRV.UPLOAD.PICK.FILE : ") +
                     (pickerOpen ? QStringLiteral("true") : QStringLiteral("false")));
    if (pickerOpen) {
        trace.append(QStringLiteral("|NOOP"));
        co_return 0;
    }
    // Set before the first await, because a second call can arrive while the dialog is up and must
    // find the flag already true.
    pickerOpen = true;
    selectingStatus = SelectingStatusType::selecting;
    int count = 0;
    try {
        const std::optional<QStringList> chosen = co_await FileDialogs::instance().openFiles(kDialogTitle, lastFolder);
        // No value means the dialog was cancelled; the count stays 0 and the flag is still cleared
        // below.
        if (!chosen) {
            trace.append(QStringLiteral("|CANCEL"));
        } else {
            trace.append(QStringLiteral("|SELECTED: ") + QString::number(chosen->size()));
            for (const QString& path : *chosen) {
                try {
                    // Remembered before the file is read, so even a refused file moves the folder
                    // the next dialog is given.
                    lastFolder = FileExtention::parent(path);
                    ReadBytes read = co_await IntakeCheck::readShowable(path);
                    const ChosenFile file{path, FileExtention::name(path), std::move(read.bytes),
                                          std::move(read.digest)};
                    DocumentsStack::instance().addFile(file);
                    trace.append(QStringLiteral("|") + file.name);
                    ++count;
                } catch (const FileRefusedException& e) {
                    // Only a refusal joins the list that takeRefused hands out; another error is
                    // traced and the file skipped.
                    refuse(e.file());
                    trace.exception(e, std::nullopt, QStringLiteral("|EXC.EXC1"));
                } catch (const std::exception& e) {
                    trace.exception(e, std::nullopt, QStringLiteral("|EXC.EXC1"));
                }
            }
        }
        trace.append(QStringLiteral("|LOADED: ") + QString::number(count));
        // The flag stays true through the loading too, so another pickFile is turned away until
        // the last chosen file has been handled. The outer handler must clear it as well, or no
        // dialog could open again.
        pickerOpen = false;
        trace.traceCall(logger());
    } catch (const std::exception& e) {
        pickerOpen = false;
        trace.traceCall(logger());
        logger().severe(QStringLiteral("SRV.UPLOAD.PICK.FILE.ERR"), errorText(e), currentStackTrace());
        trace.exception(e, std::nullopt, QStringLiteral("|EXC.EXC2"));
        count = 0;
    }
    co_return count;
}

// Each drop leaves its own future in lastDrop_ and waits for the one it found there. If B arrives
// during A, and C during B, then B waits for A and C waits for B.
QCoro::Task<int> UploadService::dropFile(std::vector<DroppedFile> files) {
    // Drops are handled in the order they arrive: each waits until the one before has appended
    // all its files, so the indexes of two drops never interleave.
    const QFuture<void> before = lastDrop_;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Published before any await, so a drop arriving while this one is suspended finds this future
    // and not the older one.
    lastDrop_ = done->future();
    // Finishing in a destructor covers every way out of the coroutine, exceptions included; a
    // promise left unfinished would keep the next drop waiting.
    struct Finish {
        std::shared_ptr<QPromise<void>> promise;
        ~Finish() { promise->finish(); }
    } finish{done};
    // The very first drop finds a default-constructed future, which is not valid, and goes
    // straight on.
    if (before.isValid() && !before.isFinished()) {
        QFuture<void> waiting = before;
        co_await waiting;
    }

    TraceEvent trace(QStringLiteral("SRV.UPLOAD.DROP.FILE: "));
    selectingStatus = SelectingStatusType::selecting;
    int count = 0;
    try {
        trace.append(QStringLiteral("SELECTED:") + QString::number(files.size()));
        for (const DroppedFile& file : files) {
            try {
                ReadBytes read = co_await IntakeCheck::readShowable(file.path);
                DocumentsStack::instance().addFile(ChosenFile{file.path, FileExtention::name(file.path),
                                                              std::move(read.bytes), std::move(read.digest)});
                trace.append(QStringLiteral("|") + FileExtention::name(file.path));
                // Set only after the file was appended, so unlike in pickFile a refused file
                // leaves the folder as it was.
                lastFolder = FileExtention::parent(file.path);
                ++count;
            } catch (const FileRefusedException& e) {
                refuse(e.file());
                trace.exception(e, std::nullopt, QStringLiteral("|EXC.EXC1"));
            } catch (const std::exception& e) {
                trace.exception(e, std::nullopt, QStringLiteral("|EXC.EXC1"));
            }
        }
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace(), QStringLiteral("|EXC.EXC2"));
    }
    trace.traceCall(logger());
    co_return count;
}

// The checks run from cheap to costly: measured size, suffix, size of what was read, then the
// leading bytes. The preference is touched only when all of them pass; a cancel, a refused picture
// or an error gives 0.
QCoro::Task<int> UploadService::uploadSettingsImage() {
    TraceEvent trace(QStringLiteral("UPLOAD.SETTINGS.IMAGE: "));
    int result = 0;
    try {
        const QString noFolder;
        const std::optional<QString> chosen = co_await FileDialogs::instance().openImage(kDialogTitle, noFolder);
        co_await Scheduler::instance().delay(100);
        if (chosen) {
            const QString path = *chosen;
            const QFileInfo info(path);
            trace.append(QStringLiteral("|") + info.fileName() + QStringLiteral("|") + QString::number(info.size()));
            // Lower-cased, so "SIGN.PNG" passes; "sign.jpeg" does not, as only png and jpg are
            // accepted.
            const QString suffix = info.suffix().toLower();
            // Measured before reading so that a huge file is not loaded: 1,000,000 bytes pass,
            // 1,000,001 are refused.
            if (info.size() > kMaxImageBytes) {
                trace.append(QStringLiteral("|TO.BIG"));
            } else if (suffix != QStringLiteral("png") && suffix != QStringLiteral("jpg")) {
                trace.append(QStringLiteral("|NOT.IMAGE"));
            } else {
                // One byte more than allowed tells a file that grew since it was measured.
                const std::optional<QByteArray> bytes = co_await readInWorker(path, kMaxImageBytes + 1);
                if (!bytes)
                    throw std::runtime_error("cannot read " + path.toStdString());
                if (bytes->size() > kMaxImageBytes) {
                    trace.append(QStringLiteral("|TO.BIG"));
                } else if (imageType(*bytes).isEmpty()) {
                    trace.append(QStringLiteral("|NOT.IMAGE"));
                } else {
                    // Fetched after the last await, so the pointer cannot go stale while the
                    // dialog or the read is pending.
                    SignaturePreference* edited = Signer::instance().selection.settings.preference.get();
                    if (!edited)
                        throw std::runtime_error("no preference is being edited");
                    edited->image = *bytes;
                    edited->imgKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    trace.append(QStringLiteral("|OK"));
                    result = 1;
                }
            }
        }
    } catch (const std::exception& e) {
        trace.exception(e, currentStackTrace());
        result = 0;
    }
    trace.traceCall(logger());
    co_return result;
}

// Nothing is caught here: an exception from the read or from the document list reaches the caller,
// with the path already consumed.
QCoro::Task<int> UploadService::openWith() {
    Globals& globals = Globals::instance();
    const QString asked = globals.openWithPath;
    if (asked.isEmpty())
        co_return 0;
    // Cleared before the read is awaited; otherwise a poll turn during the read would pick up the
    // same path and add the file twice.
    globals.openWithPath.clear();
    TraceEvent trace(QStringLiteral("SRV.UPLOAD.OPEN.WITH: ") + asked);
    int result = 0;
    const std::optional<QString> path = localFileFromText(asked);
    // A text that is no local file, a missing file and a folder all end here as NOT.FOUND.
    if (!path || !QFileInfo(*path).isFile()) {
        trace.append(QStringLiteral("|NOT.FOUND"));
    } else {
        const std::optional<QByteArray> bytes = co_await readInWorker(*path);
        if (!bytes) {
            trace.exception(QStringLiteral("cannot read ") + *path);
        } else if (DocumentsStack::instance().addNativeFile(*path, *bytes)) {
            trace.append(QStringLiteral("|ADDED"));
            result = 1;
        }
    }
    trace.traceCall(logger());
    co_return result;
}

// The exchange leaves an empty list behind, so each refusal is handed out once.
std::vector<RefusedFile> UploadService::takeRefused() { return std::exchange(refused_, {}); }

// Leaves the document list and the refused files alone; only the status changes.
QCoro::Task<> UploadService::resetDocuments() {
    TraceEvent(QStringLiteral("XXCONTENT.RESET.DOCUMENT: ")).traceCall(logger());
    selectingStatus = SelectingStatusType::finished;
    co_return;
}

// An address that is not a local file is logged and skipped, so the result can be shorter than the
// input.
std::vector<DroppedFile> UploadService::droppedFiles(const QList<QUrl>& urls) {
    std::vector<DroppedFile> files;
    for (const QUrl& url : urls) {
        if (const auto path = localFileFromUrl(url))
            files.push_back(DroppedFile{*path});
        else
            logger().warning(QStringLiteral("SRV.UPLOAD.DROP.REFUSED ") + url.toDisplayString());
    }
    return files;
}

// Goes by the leading bytes alone, so a JPEG named "a.png" gives "jpg". Data shorter than a
// signature cannot match it and gives the empty string.
QString UploadService::imageType(const QByteArray& head) {
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8\xff", 3);
    if (head.startsWith(png))
        return QStringLiteral("png");
    if (head.startsWith(jpeg))
        return QStringLiteral("jpg");
    return {};
}
