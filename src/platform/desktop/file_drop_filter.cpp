/*
 * Watches the target's drag and drop events and consumes those that carry a local file, so the
 * widget's own handlers don't see them. Enter and move must be accepted for Qt to deliver the
 * drop, which then calls the callback synchronously.
 */
#include "platform/desktop/file_drop_filter.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <algorithm>

namespace {
bool carriesFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    // One local file is enough; the drop still passes on the whole list, other addresses included.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}
}  // namespace

FileDropFilter::FileDropFilter(QWidget* target, DropHandler onDrop) : QObject(target), onDrop_(std::move(onDrop)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Fits both cases, as QDragEnterEvent derives from QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (carriesFiles(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (carriesFiles(drop->mimeData())) {
                drop->acceptProposedAction();
                if (onDrop_)
                    onDrop_(drop->mimeData()->urls());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
