#pragma once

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
    bool initSent() const { return initSent_; }
    OmniDrag* dropZone() const { return drag_; }
    DocTitleOverlay* titleOverlay() const { return title_; }
    QWidget* viewer() const { return viewer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    void sendInitOnce();
    void releaseViewer();

    OmniDrag* drag_;
    DocTitleOverlay* title_;
    WebOverlayAnimated* swipe_;
    QPointer<QWidget> viewer_;
    bool initSent_ = false;
};
