#include "platform/pdfview/pdf_page_renderer.h"

#include "pdf/pdf_document.h"

#include <QBuffer>
#include <QPdfDocument>

#include <exception>

namespace {

std::mutex& observerMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const PdfRenderRequest&)>& observer() {
    static std::function<void(const PdfRenderRequest&)> fn;
    return fn;
}

QPdfDocumentRenderOptions::Rotation toRotation(int degrees) {
    switch (((degrees % 360) + 360) % 360) {
        case 90:
            return QPdfDocumentRenderOptions::Rotation::Clockwise90;
        case 180:
            return QPdfDocumentRenderOptions::Rotation::Clockwise180;
        case 270:
            return QPdfDocumentRenderOptions::Rotation::Clockwise270;
        default:
            return QPdfDocumentRenderOptions::Rotation::None;
    }
}

// The engine reports no page rotation; qpdf reads it from the same bytes. A file qpdf cannot
// read still shows, only without rotations.
std::vector<int> pageRotations(const QByteArray& bytes) {
    try {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const pdf::PdfDocument document = pdf::PdfDocument::open(std::vector<std::uint8_t>(data, data + bytes.size()));
        std::vector<int> rotations;
        for (const pdf::PdfPage& page : document.pages())
            rotations.push_back(page.rotation);
        return rotations;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Lives on the render thread with the engine's document.
class PdfRenderEngine : public QObject {
public:
    explicit PdfRenderEngine(PdfPageRenderer* owner) : owner_(owner) {}

    void open(QByteArray bytes) {
        document_.reset();
        // Made here so that both belong to the render thread.
        buffer_ = std::make_unique<QBuffer>();
        buffer_->setData(bytes);
        buffer_->open(QIODevice::ReadOnly);
        document_ = std::make_unique<QPdfDocument>();
        document_->load(buffer_.get());
        if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() < 1) {
            const QString reason = document_->pageCount() < 1 && document_->status() == QPdfDocument::Status::Ready
                                       ? QStringLiteral("no pages")
                                       : QStringLiteral("not a readable PDF");
            document_.reset();
            QMetaObject::invokeMethod(
                owner_, [o = owner_, reason] { Q_EMIT o->failed(reason); }, Qt::QueuedConnection);
            return;
        }
        const std::vector<int> rotations = pageRotations(bytes);
        const bool haveRotations = static_cast<int>(rotations.size()) == document_->pageCount();
        std::vector<PdfViewPage> pages;
        for (int i = 0; i < document_->pageCount(); ++i) {
            const QSizeF size = document_->pagePointSize(i);
            pages.push_back({i + 1, size.width(), size.height(), toRotation(haveRotations ? rotations[i] : 0)});
        }
        QMetaObject::invokeMethod(
            owner_, [o = owner_, pages = std::move(pages)] { Q_EMIT o->opened(pages); }, Qt::QueuedConnection);
    }

    void render(const PdfRenderRequest& request) {
        if (!document_ || request.page < 0 || request.page >= document_->pageCount() || request.scaledSize.isEmpty())
            return;
        {
            std::lock_guard lock(observerMutex());
            if (observer())
                observer()(request);
        }
        QPdfDocumentRenderOptions options;
        if (request.annotations)
            options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage image;
        if (request.clip.isEmpty()) {
            image = document_->render(request.page, request.scaledSize, options);
        } else {
            options.setScaledSize(request.scaledSize);
            options.setScaledClipRect(request.clip);
            image = document_->render(request.page, request.clip.size(), options);
        }
        QMetaObject::invokeMethod(
            owner_, [o = owner_, request, image] { Q_EMIT o->rendered(request, image); }, Qt::QueuedConnection);
    }

private:
    PdfPageRenderer* owner_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
};

PdfPageRenderer::PdfPageRenderer(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("pdf-render"));
    engine_ = new PdfRenderEngine(this);
    engine_->moveToThread(&thread_);
    thread_.start();
}

PdfPageRenderer::~PdfPageRenderer() {
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    // The engine's document must go on the thread that made it.
    QMetaObject::invokeMethod(
        engine_, [e = engine_] { delete e; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void PdfPageRenderer::open(QByteArray bytes) {
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    QMetaObject::invokeMethod(
        engine_, [e = engine_, bytes] { e->open(bytes); }, Qt::QueuedConnection);
}

void PdfPageRenderer::setQueue(std::vector<PdfRenderRequest> requests) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        wake = waiting_.empty() && !requests.empty();
        waiting_.assign(requests.begin(), requests.end());
    }
    if (wake)
        QMetaObject::invokeMethod(
            engine_, [this] { drain(); }, Qt::QueuedConnection);
}

void PdfPageRenderer::drain() {
    for (;;) {
        PdfRenderRequest next;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty())
                return;
            next = waiting_.front();
            waiting_.pop_front();
        }
        engine_->render(next);
    }
}

void PdfPageRenderer::setRenderObserver(std::function<void(const PdfRenderRequest&)> fn) {
    std::lock_guard lock(observerMutex());
    observer() = std::move(fn);
}
