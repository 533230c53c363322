#pragma once

#include "core/models/document_content.h"
#include "core/models/refused_file.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Whether a file can become a document the workspace shows. A PDF the viewer's engine cannot
// open would stay "loading" for ever, so intake refuses it with a reason the user can act on.
// Other kinds of file are shown as a placeholder and only need to be readable.
namespace IntakeCheck {

struct Read {
    QByteArray bytes;
    std::shared_ptr<const pdf::Sha256State> digest;  // carried along while the bytes were read
    std::optional<QString> refusal;                  // the reason key, when the file cannot be shown
};
// Reads and checks the file at path, on the calling thread (a worker's).
Read read(const QString& path);

// The file's bytes and their digest, read and checked on a worker; FileRefusedException when it
// cannot be shown.
QCoro::Task<ReadBytes> readShowable(QString path);

// The reason key when a file of this name and these bytes (none: unreadable) cannot be shown.
// Opens a PDF with the viewer's engine: call it on a worker.
std::optional<QString> refusalKey(const QString& name, const std::optional<QByteArray>& bytes);

// The PDF is encrypted, if only with an owner password that lets every reader open it: a PAdES
// signature cannot be added to it. Parses the file: call it on a worker.
bool encryptedPdf(const QByteArray& bytes);

}  // namespace IntakeCheck
