#pragma once

#include "clean_state.h"
#include "log_capture.h"

#include "core/logger.h"
#include "core/models/signer.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"

#include <gtest/gtest.h>

// A clean state with the document list holding its placeholder, as after a sign-in.
class DocumentsTest : public CleanStateTest {
protected:
    void SetUp() override { clean(); }

    // Also between the cases of a table: a new signer, document list and field registry.
    static void clean() {
        Signer::resetInstance();
        DocumentsStack::resetInstance();
        DocumentsStack::instance().reset();
        FieldsService::resetInstance();
    }

    // A user document with that name, appended to the list.
    static DocumentsStack::Document addDoc(const QString& name) {
        auto doc = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/") + name, QByteArray("bytes"));
        return doc;
    }
};
