#pragma once

#include "core/clock.h"
#include "omni/panels/preview_card/doc_preview_unavailable_card.h"

#include <QPointer>
#include <QWidget>

class DocTitleOverlay;
class OmniDrag;
class WebOverlayAnimated;

// The document body: the drop zone while no user document is open, else the selected
// document's viewer with its title overlay and the swipe hint. After its first layout it sends
// OnInitEvent once, whatever states and resizes follow.
class WebBody : public QWidget {
    Q_OBJECT
public:
    explicit WebBody(QWidget* parent = nullptr);
    ~WebBody() override;

    void rebuild();
    OmniDrag* dropZone() const { return drag_; }
    DocTitleOverlay* titleOverlay() const { return title_; }
    DocPreviewUnavailableCard* previewCard() const { return preview_; }
    QWidget* viewer() const { return viewer_; }
    bool isFading() const { return fade_ != 0; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    void sendInitOnce();
    void releaseViewer();
    // Another document's viewer fades in over 220 ms.
    void startFade();
    void endFade();

    OmniDrag* drag_;
    DocTitleOverlay* title_;
    WebOverlayAnimated* swipe_;
    QPointer<QWidget> viewer_;
    QPointer<DocPreviewUnavailableCard> preview_;
    bool initSent_ = false;
    Scheduler::TaskId fade_ = 0;
};
