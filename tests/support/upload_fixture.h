#pragma once

#include "save_fixture.h"

#include "documents/upload_service.h"

// SaveTest with a clean intake, and source files written into the "docs" folder.
class UploadTest : public SaveTest {
protected:
    QString source(const QString& name) {
        const QString path = QDir(docs).filePath(name);
        writeFile(path, "bytes of " + name.toUtf8());
        sourceSums = checksums(docs);
        return path;
    }
};
