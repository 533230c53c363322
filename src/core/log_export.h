#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>
#include <string>

// A failed log export or encryption: a short code and a message, never the key or the nonce.
class LogExportException : public std::runtime_error {
public:
    LogExportException(QString code, const QString& message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// Packs the daily log files into a ZIP, lets the user choose where to save it and writes it
// encrypted with AES-256-GCM (ciphertext followed by the 16-byte tag; the nonce is not stored).
class LogExport {
public:
    // Answers the chosen path, or an empty text when the user cancelled.
    using SaveDialog = std::function<QCoro::Task<QString>(QString title, QString proposedName)>;

    struct Settings {
        QString logDir;    // the daily ".txt" files
        QString tmpDir;    // where the ZIP is built
        QString brand;     // localised brand name, the start of the archive name
        QString title;     // title of the save dialog
        QByteArray key;    // 32 bytes
        QByteArray nonce;  // 16 bytes
        QDateTime now;     // local time of the archive name
    };

    // brand + "-Log-" + yyyyMMdd_HHmmss + ".zip"
    static QString archiveName(const QString& brand, const QDateTime& localTime);

    // AES-256-GCM, 128-bit tag, no additional data. Throws LogExportException on any failure
    // (a key of other than 32 bytes, an empty nonce included).
    static QByteArray encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce);

    // Creates a new ZIP at zipPath holding every regular file of logDir whose name ends with
    // ".txt", under its own name, in the order the folder lists them. Throws on failure and
    // leaves no partial ZIP behind.
    static void zipLogFiles(const QString& logDir, const QString& zipPath);

    // Deletes the archives earlier exports may have left in the log folder.
    static void deleteOldArchives(const QString& logDir);

    // The whole export; the ZIP, the encryption and the writes run in the worker, the dialog on the
    // caller's thread. Returns the path of the temporary ZIP, which no longer exists. A cancelled
    // dialog writes nothing. A failure writes nothing, is logged and thrown as LogExportException,
    // or as SaveTargetRefused for a chosen name that is no regular file; the temporary ZIP is
    // removed in every case. An existing file at the chosen path is replaced only once the new
    // content is complete.
    static QCoro::Task<QString> run(Settings settings, SaveDialog dialog);

    // Encrypts with the key and nonce of the configuration ("log.export.key", "log.export.nonce");
    // the empty byte sequence on failure, logged without the key.
    static QByteArray cipher(const QByteArray& plain);

    // The configuration holds a key and nonce that can encrypt an archive.
    static bool configured();
    // The code of an export refused because of that, before anything is made or asked.
    static constexpr const char* kNotConfigured = "LOG.EXPORT.CONFIG";

    // The export of the settings dialog: the store's log and temporary folders, the brand name and
    // dialog title of the string table, the configured key and nonce; the caller brings the
    // platform's save dialog, which the core cannot reach. Without a usable key and nonce it
    // throws kNotConfigured before the dialog.
    static QCoro::Task<QString> zipCipherAndDownloadLog(SaveDialog dialog);
};
