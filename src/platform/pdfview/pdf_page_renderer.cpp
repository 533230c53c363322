#include "platform/pdfview/pdf_page_renderer.h"

#include "platform/pdf_page_source.h"

#include <QCoreApplication>
#include <QPdfDocument>
#include <QThread>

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

// The one render thread, made with the first renderer and kept for the next documents and views
// (user-interface thread only). It ends before the application does, so that no engine is torn
// down while the process runs its exit destructors; a later application makes a new one.
QThread* g_renderThread = nullptr;

void endRenderThread() {
    g_renderThread->quit();
    g_renderThread->wait();
    delete g_renderThread;
    g_renderThread = nullptr;
}

QThread* renderThread() {
    if (!g_renderThread) {
        g_renderThread = new QThread;
        g_renderThread->setObjectName(QStringLiteral("pdf-render"));
        g_renderThread->start();
        qAddPostRoutine(endRenderThread);
    }
    return g_renderThread;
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

// The engine reports no page rotation, so the pages come from the source's one qpdf reading of
// the same bytes; their shown sizes come from it too (the crop box within the media box, as the
// engine draws it). A file qpdf cannot read still shows, with the engine's sizes and no rotation.
std::vector<PdfViewPage> shownPages(const PdfPageSource& source) {
    std::vector<PdfViewPage> pages;
    const QPdfDocument& document = source.document();
    if (static_cast<int>(source.pages().size()) == document.pageCount()) {
        for (const pdf::PdfPage& page : source.pages()) {
            const bool across = page.rotation % 180 != 0;
            pages.push_back({page.number, across ? page.height() : page.width(), across ? page.width() : page.height(),
                             toRotation(page.rotation)});
        }
        return pages;
    }
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF size = document.pagePointSize(i);
        pages.push_back({i + 1, size.width(), size.height(), QPdfDocumentRenderOptions::Rotation::None});
    }
    return pages;
}

}  // namespace

// The link from the render thread back to its renderer: cut when the renderer goes, so a render
// that ends later is dropped instead of reaching a deleted object. Documents are numbered as they
// are opened; what comes from one that is no longer the last opened is dropped too.
struct PdfRenderLink {
    std::mutex mutex;
    PdfPageRenderer* owner = nullptr;
    int document = 0;
    std::deque<PdfRenderRequest> waiting;

    bool current(int from) {
        std::lock_guard lock(mutex);
        return owner && from == document;
    }
    // Runs fn on the renderer's thread if the document is still the current one when it arrives.
    template <typename F>
    void post(int from, F fn) {
        std::lock_guard lock(mutex);
        if (!owner || from != document)
            return;
        // The renderer keeps the link alive while it lives, and the call dies with the renderer.
        QMetaObject::invokeMethod(
            owner,
            [this, o = owner, from, fn = std::move(fn)] {
                if (current(from))
                    fn(o);
            },
            Qt::QueuedConnection);
    }
};

// Lives on the render thread with the engine's document.
class PdfRenderEngine : public QObject {
public:
    explicit PdfRenderEngine(std::shared_ptr<PdfRenderLink> link) : link_(std::move(link)) {}

    // Asks for the waiting requests to be rendered ahead of the documents still to open, so that
    // a shown view's pages do not wait for every other view that opened after it.
    static void wake(PdfRenderEngine* engine) {
        QCoreApplication::postEvent(engine, new QEvent(drainEvent()), Qt::HighEventPriority);
    }

    bool event(QEvent* event) override {
        if (event->type() != drainEvent())
            return QObject::event(event);
        drain();
        return true;
    }

    void open(int serial, QByteArray bytes) {
        serial_ = serial;
        source_.reset();
        if (!link_->current(serial_))
            return;
        // Made here so that it belongs to the render thread.
        source_ = std::make_unique<PdfPageSource>();
        const bool ready = source_->load(bytes);
        if (!ready || source_->pageCount() < 1) {
            const QString reason = ready ? QStringLiteral("no pages") : QStringLiteral("not a readable PDF");
            source_.reset();
            link_->post(serial_, [reason](PdfPageRenderer* o) { Q_EMIT o->failed(reason); });
            return;
        }
        link_->post(serial_, [pages = shownPages(*source_)](PdfPageRenderer* o) { Q_EMIT o->opened(pages); });
        // While the view lays the pages out; its first requests come after this. The other pages'
        // widgets are looked at when one of them is drawn first, after the first page.
        source_->prepareWidgets(0);
    }

    void render(const PdfRenderRequest& request) {
        if (!link_->current(serial_) || !source_ || request.page < 0 || request.page >= source_->pageCount() ||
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
            image = source_->render(request.page, request.scaledSize, options);
        } else {
            options.setScaledSize(request.scaledSize);
            options.setScaledClipRect(request.clip);
            image = source_->render(request.page, request.clip.size(), options);
        }
        link_->post(serial_, [request, image](PdfPageRenderer* o) { Q_EMIT o->rendered(request, image); });
    }

private:
    static QEvent::Type drainEvent() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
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

    std::shared_ptr<PdfRenderLink> link_;
    int serial_ = 0;  // of the document held
    std::unique_ptr<PdfPageSource> source_;
};

PdfPageRenderer::PdfPageRenderer(QObject* parent) : QObject(parent), link_(std::make_shared<PdfRenderLink>()) {
    link_->owner = this;
    engine_ = new PdfRenderEngine(link_);
    engine_->moveToThread(renderThread());
}

PdfPageRenderer::~PdfPageRenderer() {
    {
        std::lock_guard lock(link_->mutex);
        link_->waiting.clear();
        link_->owner = nullptr;
    }
    // Not waited for: a page being rendered ends on its own, then the engine and its document go
    // on the thread that made them (or as that thread ends).
    engine_->deleteLater();
}

void PdfPageRenderer::open(QByteArray bytes) {
    int serial;
    {
        std::lock_guard lock(link_->mutex);
        link_->waiting.clear();
        serial = ++link_->document;
    }
    QMetaObject::invokeMethod(
        engine_, [e = engine_, serial, bytes = std::move(bytes)] { e->open(serial, bytes); }, Qt::QueuedConnection);
}

void PdfPageRenderer::setQueue(std::vector<PdfRenderRequest> requests) {
    bool wake;
    {
        std::lock_guard lock(link_->mutex);
        wake = link_->waiting.empty() && !requests.empty();
        link_->waiting.assign(requests.begin(), requests.end());
    }
    if (wake)
        PdfRenderEngine::wake(engine_);
}

void PdfPageRenderer::setRenderObserver(std::function<void(const PdfRenderRequest&)> fn) {
    std::lock_guard lock(observerMutex());
    observer() = std::move(fn);
}
