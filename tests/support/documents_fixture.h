#pragma once

#include "log_capture.h"

#include "core/logger.h"
#include "core/models/signer.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"

#include <gtest/gtest.h>

// A clean document list and field registry for every test.
class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    static void clean() {
        Signer::resetInstance();
        DocumentsStack& stack = DocumentsStack::instance();
        stack.reset();
        stack.selectedKey.clear();
        stack.selectedIndex = 0;
        stack.lastAddedCount = 0;
        stack.firstSignedKey.clear();
        FieldsService& fields = FieldsService::instance();
        fields.reset();
        fields.setViewer(nullptr);
        fields.unselectField();
        fields.lastAddedKey.reset();
        fields.padesTspMixed = false;
        fields.cadesTspMixed = false;
    }

    // A user document with that name, appended to the list.
    static DocumentsStack::Document addDoc(const QString& name) {
        auto doc = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/") + name, QByteArray("bytes"));
        return doc;
    }
};
