#pragma once

#include <QString>

#include <memory>

class MultidocDocument;

// The binding of one document to its viewer. The viewer lives in the user interface, which
// extends this; the document services see it only through what is here.
class PdfViewerHandle {
public:
    PdfViewerHandle(int index, const std::shared_ptr<MultidocDocument>& document);
    virtual ~PdfViewerHandle() = default;
    PdfViewerHandle(const PdfViewerHandle&) = delete;
    PdfViewerHandle& operator=(const PdfViewerHandle&) = delete;

    virtual bool hasViewer() const { return false; }
    // The viewer has loaded its document.
    virtual bool hasLoadedDocument() const { return false; }
    // Rebuilds the viewer's page overlays.
    virtual void invalidate() {}

    int _index;
    QString _key;
    // Not owning: the document owns its binding.
    std::weak_ptr<MultidocDocument> _qlDocument;
    QString _viewerKey;
};
