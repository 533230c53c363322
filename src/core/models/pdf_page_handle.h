#pragma once

#include <QPdfDocumentRenderOptions>
#include <QString>

#include <memory>
#include <optional>

using PageRotation = QPdfDocumentRenderOptions::Rotation;

// One page that the viewer has built.
class PdfPageHandle {
public:
    PdfPageHandle(QString pageKey, int pageNumber) : key(std::move(pageKey)), _pageNumber(pageNumber) {}

    // Document index, "-", the name, "-", the 1-based page number. Never split again, so a "-"
    // inside a file name is harmless.
    static QString buildKey(int docIndex, const QString& name, int pageNumber);

    static std::shared_ptr<PdfPageHandle> generic(int docIndex, const QString& name, int pageNumber);
    static std::shared_ptr<PdfPageHandle> real(int docIndex, const QString& name, int pageNumber) {
        return generic(docIndex, name, pageNumber);
    }

    QString key;
    int _pageNumber;
    // Recorded by the overlay builder each time it builds the page.
    std::optional<PageRotation> _rotation;
};
