#pragma once

#include "save_fixture.h"

#include "core/client_environment.h"
#include "documents/upload_service.h"

// SaveTest with a clean intake, and source files written into the "docs" folder.
class UploadTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        UploadService::reset();
        ClientEnvironment::reset();
    }
    void TearDown() override {
        UploadService::reset();
        ClientEnvironment::reset();
        SaveTest::TearDown();
    }
    QString source(const QString& name) {
        const QString path = QDir(docs).filePath(name);
        writeFile(path, "bytes of " + name.toUtf8());
        sourceSums = checksums(docs);
        return path;
    }
};
