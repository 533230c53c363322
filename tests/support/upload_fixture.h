#pragma once

#include "save_fixture.h"

#include "documents/upload_service.h"
#include "pdf_samples.h"

// SaveTest with a clean intake, and source files written into the "docs" folder.
class UploadTest : public SaveTest {
protected:
    // What source() writes: a one-page PDF under a PDF name, since intake opens those, and a
    // line naming the file under any other.
    static QByteArray sampleBytes(const QString& name) {
        if (!name.endsWith(QStringLiteral(".pdf")))
            return "bytes of " + name.toUtf8();
        const std::vector<std::uint8_t> pdf = makeSamplePdf(1);
        return QByteArray(reinterpret_cast<const char*>(pdf.data()), qsizetype(pdf.size()));
    }
    QString source(const QString& name) { return source(name, sampleBytes(name)); }
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(docs).filePath(name);
        writeFile(path, bytes);
        sourceSums = checksums(docs);
        return path;
    }
};
