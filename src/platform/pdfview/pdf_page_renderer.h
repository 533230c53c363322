#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <QPdfDocumentRenderOptions>

#include <functional>
#include <memory>
#include <vector>

// One page of a loaded document as shown: size in points with the page's rotation applied.
struct PdfViewPage {
    int number = 0;  // 1-based
    double width = 0;
    double height = 0;
    QPdfDocumentRenderOptions::Rotation rotation = QPdfDocumentRenderOptions::Rotation::None;
};

// One picture to make: the page scaled to scaledSize pixels, or only the part clip of it.
struct PdfRenderRequest {
    int page = 0;  // 0-based
    QSize scaledSize;
    QRect clip;  // empty: the whole page
    bool annotations = true;

    bool operator==(const PdfRenderRequest&) const = default;
};

class PdfRenderEngine;
struct PdfRenderLink;

// Renders the pages of one document at a time on the render thread, which all renderers share and
// which owns the only PDF engine object of each document; the user-interface thread hands it bytes
// and requests and gets values back. Waiting requests are replaced, not queued up, so a fast scroll
// renders only where it stops. What the previous document sends after open() is dropped, and
// destroying the renderer never waits for the page being rendered.
class PdfPageRenderer : public QObject {
    Q_OBJECT
public:
    explicit PdfPageRenderer(QObject* parent = nullptr);
    ~PdfPageRenderer() override;

    // Loads the bytes on the render thread; ends with opened() or failed().
    void open(QByteArray bytes);
    // The requests to run next, in order, in place of those still waiting.
    void setQueue(std::vector<PdfRenderRequest> requests);

    // Called on the render thread before each page is rendered (tests check where rendering runs).
    static void setRenderObserver(std::function<void(const PdfRenderRequest&)> observer);

signals:
    void opened(const std::vector<PdfViewPage>& pages);
    void failed(const QString& reason);
    void rendered(const PdfRenderRequest& request, const QImage& image);

private:
    PdfRenderEngine* engine_ = nullptr;
    std::shared_ptr<PdfRenderLink> link_;
};
