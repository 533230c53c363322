/*
 * Builds one encrypted archive from the log files: run clears old archives from the log folder,
 * packs the ".txt" files into a temporary ZIP, asks for a destination and encrypts the ZIP into
 * the chosen file. The slow steps go through Worker::run, while the coroutine awaits the dialog
 * directly. zipCipherAndDownloadLog fills the settings from the store, the string table and the
 * configuration, after configured has applied the same key check that encrypt repeats. Failures
 * travel as exceptions up to run, which removes the temporary ZIP, then logs and rethrows them;
 * cipher instead logs and returns an empty result.
 */
#include "core/log_export.h"

#include "core/clock.h"
#include "core/environment_properties.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/save_target.h"
#include "core/store_service.h"
#include "core/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <zip.h>

#include <memory>
#include <optional>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kTagBytes = 16;

// Lets a unique_ptr own the OpenSSL context, so it is freed also when cipherFailure throws in the
// middle of encrypt.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The message names the step that failed and none of its inputs, because run and cipher write it
// to the log.
[[noreturn]] void cipherFailure(const char* step) {
    throw LogExportException(QStringLiteral("LOG.EXPORT.CIPHER"),
                             QStringLiteral("AES-256-GCM %1 failed").arg(QLatin1String(step)));
}

QString zipErrorText(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// Why a key and nonce cannot encrypt; none when they can.
std::optional<QString> keyProblem(const QByteArray& key, const QByteArray& nonce) {
    // The message gives the size found and not the bytes, so it can be logged. A missing setting
    // arrives here as a key of 0 bytes.
    if (key.size() != kKeyBytes)
        return QStringLiteral("the key must be %1 bytes, not %2").arg(kKeyBytes).arg(key.size());
    if (nonce.isEmpty())
        return QStringLiteral("the nonce is empty");
    return std::nullopt;
}

const Logger& storeLogger() {
    static const Logger logger = Logger::padded(QStringLiteral("StoreService"), 21);
    return logger;
}

const Logger& utilsLogger() {
    static const Logger logger = Logger::padded(QStringLiteral("Utils"), 15);
    return logger;
}

}  // namespace

// The zero-padded fields run from year to second, so names of one brand sort by their local time.
QString LogExport::archiveName(const QString& brand, const QDateTime& localTime) {
    return brand + QStringLiteral("-Log-") + localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".zip");
}

QByteArray LogExport::encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce) {
    if (const auto problem = keyProblem(key, nonce))
        throw LogExportException(QStringLiteral("LOG.EXPORT.CIPHER"), *problem);

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        cipherFailure("context");
    // The cipher is chosen first, without key or nonce, because the nonce length must be set on
    // the context before the nonce itself is passed; GCM otherwise assumes 12 bytes.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        cipherFailure("init");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1)
        cipherFailure("nonce length");
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1)
        cipherFailure("key");

    // GCM ciphertext is as long as the plaintext, so one buffer holds ciphertext and tag: 100
    // bytes of input give 116, and empty input gives just the 16-byte tag.
    QByteArray out(plain.size() + kTagBytes, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(plain.constData());
    qsizetype written = 0;
    // EVP takes int lengths: feed large inputs in pieces.
    constexpr qsizetype kChunk = 1 << 30;
    // A piece of 2^30 bytes fits an int, whose limit is 2^31 - 1. An input of 2.5 GiB goes in as
    // 1, 1 and 0.5 GiB; the context carries its state across the pieces, so the result equals that
    // of a single call.
    for (qsizetype offset = 0; offset < plain.size(); offset += kChunk) {
        const int n = static_cast<int>(std::min(kChunk, plain.size() - offset));
        int len = 0;
        if (EVP_EncryptUpdate(ctx.get(), dst + written, &len, src + offset, n) != 1)
            cipherFailure("update");
        written += len;
    }
    int len = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), dst + written, &len) != 1)
        cipherFailure("final");
    written += len;
    // The tag exists only after the final call, and goes right behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + written) != 1)
        cipherFailure("tag");
    out.resize(written + kTagBytes);
    return out;
}

void LogExport::zipLogFiles(const QString& logDir, const QString& zipPath) {
    int error = 0;
    // ZIP_EXCL makes an existing file at zipPath an error, so entries are never added to an older
    // archive.
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw LogExportException(QStringLiteral("LOG.EXPORT.ZIP"),
                                 QStringLiteral("cannot create %1: %2").arg(zipPath, text));
    }
    const QFileInfoList entries =
        QDir(logDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.filePath().endsWith(QStringLiteral(".txt")))
            continue;
        // The source covers the whole file (start 0, length -1) but libzip reads the contents only
        // in zip_close, so the log files must still be there then.
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(entry.filePath()).constData(), 0, -1);
        if (!source || zip_file_add(archive, entry.fileName().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The text is copied before zip_discard frees the archive and its error. A successful
            // zip_file_add hands the source to the archive, so it is freed here only because the
            // add failed.
            const QString text = zipErrorText(archive);
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            throw LogExportException(QStringLiteral("LOG.EXPORT.ZIP"),
                                     QStringLiteral("cannot add %1: %2").arg(entry.fileName(), text));
        }
    }
    // The ZIP is written to disk here. A failed zip_close leaves the archive allocated, so it
    // still has to be discarded.
    if (zip_close(archive) != 0) {
        const QString text = zipErrorText(archive);
        zip_discard(archive);
        QFile::remove(zipPath);
        throw LogExportException(QStringLiteral("LOG.EXPORT.ZIP"),
                                 QStringLiteral("cannot write %1: %2").arg(zipPath, text));
    }
    // libzip writes no file for an archive without entries; an empty export is still a ZIP.
    if (!QFileInfo::exists(zipPath)) {
        // The end-of-central-directory record alone is a valid ZIP: its 4-byte signature, then 18
        // zero bytes for no entries and no comment.
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        QFile empty(zipPath);
        if (!empty.open(QIODevice::NewOnly) || empty.write(kEmptyZip, sizeof kEmptyZip) != sizeof kEmptyZip)
            throw LogExportException(QStringLiteral("LOG.EXPORT.ZIP"), QStringLiteral("cannot write %1").arg(zipPath));
    }
}

void LogExport::deleteOldArchives(const QString& logDir) {
    const QFileInfoList entries = QDir(logDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        // The suffixes are compared case-sensitively. The first file that cannot be deleted ends
        // the loop, and with it the export, before anything is zipped.
        if (path.endsWith(QStringLiteral(".zip")) || path.endsWith(QStringLiteral(".zip.p7e"))) {
            if (!QFile::remove(path))
                throw LogExportException(QStringLiteral("LOG.EXPORT.DELETE"),
                                         QStringLiteral("cannot delete %1").arg(path));
        }
    }
}

namespace {

// Reads the ZIP, encrypts it and replaces the chosen file only once the new content is complete.
bool encryptTo(const QString& zipPath, const QString& chosen, const QByteArray& key, const QByteArray& nonce) {
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly))
        throw LogExportException(QStringLiteral("LOG.EXPORT.READ"), QStringLiteral("cannot read %1").arg(zipPath));
    const QByteArray encrypted = LogExport::encrypt(zip.readAll(), key, nonce);
    zip.close();
    SaveTarget out(chosen);
    if (!out.replace(encrypted))
        throw LogExportException(QStringLiteral("LOG.EXPORT.WRITE"), out.error());
    return true;
}

}  // namespace

// Settings and dialog are taken by value, so the coroutine frame keeps them alive while it is
// suspended.
QCoro::Task<QString> LogExport::run(Settings settings, SaveDialog dialog) {
    const QString name = archiveName(settings.brand, settings.now);
    const QString zipPath = QDir(settings.tmpDir).filePath(name);
    // Should the export be dropped half-way, the ZIP still goes.
    struct RemoveOnExit {
        QString path;
        bool removed = false;
        ~RemoveOnExit() {
            if (!removed)
                QFile::remove(path);
        }
    } cleanup{zipPath};

    // Days of logs are tens of megabytes: zipping, encrypting and writing them run in the worker,
    // so the window stays live.
    std::exception_ptr failure;
    // A catch handler may not contain co_await, so the exception is kept in failure and handled
    // after the awaited removal below.
    try {
        co_await Worker::run(
            [](QString logDir, QString zip) {
                deleteOldArchives(logDir);
                zipLogFiles(logDir, zip);
                return true;
            },
            settings.logDir, zipPath);
        storeLogger().fine(QStringLiteral("ZIP.FILE: ") + name);

        const QString chosen = co_await dialog(settings.title, name + QStringLiteral(".p7e"));
        if (!chosen.isEmpty())
            co_await Worker::run(encryptTo, zipPath, chosen, settings.key, settings.nonce);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success, a cancelled dialog and a failure all pass through here. Setting removed afterwards
    // keeps the destructor from deleting the path a second time.
    co_await Worker::run([](QString path) { return QFile::remove(path); }, zipPath);
    cleanup.removed = true;
    if (failure) {
        // Rethrowing here only recovers the type for logging. LogExportException must be caught
        // first because it is a std::exception too; a cipher error goes to both loggers, other
        // errors to the store's alone. The caller receives the original exception from the last
        // rethrow.
        try {
            std::rethrow_exception(failure);
        } catch (const LogExportException& e) {
            if (e.code() == QLatin1String("LOG.EXPORT.CIPHER"))
                utilsLogger().severe(errorText(e), std::nullopt, currentStackTrace());
            storeLogger().severe(errorText(e), std::nullopt, currentStackTrace());
        } catch (const std::exception& e) {
            storeLogger().severe(errorText(e), std::nullopt, currentStackTrace());
        }
        std::rethrow_exception(failure);
    }
    co_return zipPath;
}

namespace {
// The configured text is used as its UTF-8 bytes, with no hex or Base64 decoding: 32 ASCII
// characters make a valid key, while an accented letter counts as two or more bytes. A missing
// value becomes empty, which keyProblem rejects.
QByteArray configuredValue(const char* key) {
    return EnvironmentProperties::instance().value(QString::fromLatin1(key)).value_or(QString()).toUtf8();
}
}  // namespace

QByteArray LogExport::cipher(const QByteArray& plain) {
    try {
        // A successful result holds at least the 16-byte tag, so an empty one always means
        // failure, even for empty input.
        return encrypt(plain, configuredValue("log.export.key"), configuredValue("log.export.nonce"));
    } catch (const std::exception& e) {
        utilsLogger().severe(errorText(e), std::nullopt, currentStackTrace());
        return {};
    }
}

bool LogExport::configured() {
    return !keyProblem(configuredValue("log.export.key"), configuredValue("log.export.nonce")).has_value();
}

QCoro::Task<QString> LogExport::zipCipherAndDownloadLog(SaveDialog dialog) {
    // Asking where to save an archive that cannot be made would show a working export that is none.
    if (!configured())
        throw LogExportException(
            QString::fromLatin1(kNotConfigured),
            QStringLiteral("no usable \"log.export.key\" and \"log.export.nonce\" are configured"));
    StoreService& store = StoreService::instance();
    LocaleService& locale = LocaleService::instance();
    // These values are gathered before the dialog opens, so a language change while it is open
    // does not alter the export under way.
    Settings settings{store.sandboxLogs(),
                      store.sandboxTemporaries(),
                      locale.translate(QStringLiteral("label.brand.name")),
                      locale.translate(QStringLiteral("modal.settings.log.download.choose.folder")),
                      configuredValue("log.export.key"),
                      configuredValue("log.export.nonce"),
                      QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs())};
    co_return co_await run(std::move(settings), std::move(dialog));
}
