/*
 * Reads a file and decides whether the workspace can show it. The blocking work is in read, which
 * hashes while reading and hands name and bytes to refusalKey, where PDFs are test-loaded with
 * Qt's PDF engine. readShowable moves that to a worker and turns a refusal into an exception.
 */
#include "documents/intake_check.h"

#include "core/byte_view.h"
#include "core/models/multidoc_document.h"
#include "core/worker.h"
#include "pdf/pdf_document.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfDocument>

std::optional<QString> IntakeCheck::refusalKey(const QString& name, const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return QString::fromLatin1(RefusedFile::kUnreadable);
    // A throwaway document classifies the name alone, so a non-PDF passes here even when it is
    // empty.
    MultidocDocument byName;
    byName.setFilePath(name);
    if (!byName.isPdf)
        return std::nullopt;
    if (bytes->isEmpty())
        return QString::fromLatin1(RefusedFile::kEmpty);
    QByteArray data = *bytes;
    // Data and buffer are declared before the QPdfDocument, so they outlive it: it reads from the
    // device after load has been called.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0)
        return std::nullopt;
    const QPdfDocument::Error error = document.error();
    if (error == QPdfDocument::Error::IncorrectPassword || error == QPdfDocument::Error::UnsupportedSecurityScheme)
        return QString::fromLatin1(RefusedFile::kPassword);
    // A PDF that loads but has zero pages ends here too.
    return QString::fromLatin1(RefusedFile::kDamaged);
}

bool IntakeCheck::encryptedPdf(const QByteArray& bytes) {
    try {
        return pdf::PdfDocument::encrypted(byteSpan(bytes));
    } catch (const std::exception&) {
        // Not readable as a PDF: the signing step says why, as for any damaged file.
        return false;
    }
}

IntakeCheck::Read IntakeCheck::read(const QString& path) {
    Read checked;
    std::optional<ReadBytes> read;
    // A folder or a missing path leaves the optional empty and is reported as unreadable.
    if (QFileInfo(path).isFile())
        read = readHashed(path);
    if (!read) {
        checked.refusal = QString::fromLatin1(RefusedFile::kUnreadable);
        return checked;
    }
    checked.refusal = refusalKey(FileExtention::name(path), read->bytes);
    // Moved only after refusalKey has looked at the bytes. They are handed over even with a
    // refusal set, so callers must test refusal first.
    checked.bytes = std::move(read->bytes);
    checked.digest = std::move(read->digest);
    return checked;
}

QCoro::Task<ReadBytes> IntakeCheck::readShowable(QString path) {
    Read checked = co_await Worker::run(IntakeCheck::read, path);
    if (checked.refusal)
        throw FileRefusedException(RefusedFile{FileExtention::name(path), *checked.refusal});
    co_return ReadBytes{std::move(checked.bytes), std::move(checked.digest)};
}
