#pragma once

#include "core/models/multidoc_document.h"

#include <memory>
#include <optional>

// A document as the loading leaves it, for the signing services.
inline std::shared_ptr<MultidocDocument> testDocument(const QString& name, std::optional<QByteArray> bytes) {
    auto doc = std::make_shared<MultidocDocument>();
    doc->setFilePath(QStringLiteral("/tmp/") + name);
    doc->content = std::move(bytes);
    return doc;
}
