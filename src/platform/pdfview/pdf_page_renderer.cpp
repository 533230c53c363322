#include "platform/pdfview/pdf_page_renderer.h"

#include "pdf/page_rotations.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPdfDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <exception>
#include <mutex>

namespace {

std::mutex& observerMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const PdfRenderRequest&)>& observer() {
    static std::function<void(const PdfRenderRequest&)> fn;
    return fn;
}

// Render threads are not waited for when their view goes, but one must not outlive the
// application: its engine would be torn down while the process runs its exit destructors.
std::vector<QPointer<QThread>>& renderThreads() {
    static std::vector<QPointer<QThread>> threads;
    return threads;
}

void endRenderThreads() {
    for (const QPointer<QThread>& thread : renderThreads()) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait();
    }
    renderThreads().clear();
}

void trackRenderThread(QThread* thread) {
    static const bool routine = (qAddPostRoutine(endRenderThreads), true);
    Q_UNUSED(routine);
    std::erase_if(renderThreads(), [](const QPointer<QThread>& t) { return t.isNull(); });
    renderThreads().emplace_back(thread);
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

// The engine reports no page rotation; qpdf reads it from the same bytes, in place. A file qpdf
// cannot read still shows, only without rotations.
std::vector<int> pageRotations(const QByteArray& bytes) {
    try {
        return pdf::pageRotations(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The link from the render thread back to its view: cut when the view goes, so a render that
// ends later is dropped instead of reaching a deleted object.
struct PdfRenderLink {
    std::mutex mutex;
    PdfPageRenderer* owner = nullptr;
    std::deque<PdfRenderRequest> waiting;

    template <typename F>
    void post(F fn) {
        std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [o = owner, fn = std::move(fn)] { fn(o); }, Qt::QueuedConnection);
    }
    bool cut() {
        std::lock_guard lock(mutex);
        return owner == nullptr;
    }
};

// Lives on the render thread with the engine's document.
class PdfRenderEngine : public QObject {
public:
    explicit PdfRenderEngine(std::shared_ptr<PdfRenderLink> link) : link_(std::move(link)) {}

    void open(QByteArray bytes) {
        // The rotations are read on a worker while the engine loads the document.
        QFuture<std::vector<int>> reading = QtConcurrent::run([bytes] { return pageRotations(bytes); });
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
            link_->post([reason](PdfPageRenderer* o) { Q_EMIT o->failed(reason); });
            return;
        }
        const std::vector<int> rotations = reading.result();
        const bool haveRotations = static_cast<int>(rotations.size()) == document_->pageCount();
        std::vector<PdfViewPage> pages;
        for (int i = 0; i < document_->pageCount(); ++i) {
            const QSizeF size = document_->pagePointSize(i);
            pages.push_back({i + 1, size.width(), size.height(), toRotation(haveRotations ? rotations[i] : 0)});
        }
        link_->post([pages = std::move(pages)](PdfPageRenderer* o) { Q_EMIT o->opened(pages); });
    }

    void render(const PdfRenderRequest& request) {
        if (link_->cut() || !document_ || request.page < 0 || request.page >= document_->pageCount() ||
            request.scaledSize.isEmpty())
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
        link_->post([request, image](PdfPageRenderer* o) { Q_EMIT o->rendered(request, image); });
    }

    void drain() {
        for (;;) {
            PdfRenderRequest next;
            {
                std::lock_guard lock(link_->mutex);
                if (link_->waiting.empty())
                    return;
                next = link_->waiting.front();
                link_->waiting.pop_front();
            }
            render(next);
        }
    }

private:
    std::shared_ptr<PdfRenderLink> link_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
};

PdfPageRenderer::PdfPageRenderer(QObject* parent) : QObject(parent), link_(std::make_shared<PdfRenderLink>()) {
    link_->owner = this;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("pdf-render"));
    // The thread outlives the view when a render is still running at its end.
    QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    engine_ = new PdfRenderEngine(link_);
    engine_->moveToThread(thread_);
    trackRenderThread(thread_);
    thread_->start();
}

PdfPageRenderer::~PdfPageRenderer() {
    {
        std::lock_guard lock(link_->mutex);
        link_->waiting.clear();
        link_->owner = nullptr;
    }
    // Not waited for: a page being rendered ends on its own, then the engine's document goes on
    // the thread that made it and the thread stops.
    QMetaObject::invokeMethod(
        engine_,
        [e = engine_] {
            delete e;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void PdfPageRenderer::open(QByteArray bytes) {
    {
        std::lock_guard lock(link_->mutex);
        link_->waiting.clear();
    }
    QMetaObject::invokeMethod(
        engine_, [e = engine_, bytes] { e->open(bytes); }, Qt::QueuedConnection);
}

void PdfPageRenderer::setQueue(std::vector<PdfRenderRequest> requests) {
    bool wake;
    {
        std::lock_guard lock(link_->mutex);
        wake = link_->waiting.empty() && !requests.empty();
        link_->waiting.assign(requests.begin(), requests.end());
    }
    if (wake)
        QMetaObject::invokeMethod(
            engine_, [e = engine_] { e->drain(); }, Qt::QueuedConnection);
}

void PdfPageRenderer::setRenderObserver(std::function<void(const PdfRenderRequest&)> fn) {
    std::lock_guard lock(observerMutex());
    observer() = std::move(fn);
}
