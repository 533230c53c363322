#pragma once

#include <QList>
#include <QWidget>

#include <vector>

class LoadingCenter;
class OmniBloc;
class WebBody;
class WebFooter;
class WebHeader;
class WebHeaderOver;
class WebLeft;
class WebAuthenticationState;
class WebAnonymousLoginModal;
class WebGlobalPref;
class WebRight;
struct RefusedFile;

// The signing workspace page. It owns the page's workspace machine and stacks its thirteen
// layers as child widgets, placed from LayoutPage and raised in a fixed order. Each new
// workspace state (and each resize) recomputes the geometry and the global menu and refreshes
// the layers in place. The panels of their own screens fill the empty slots.
class WebPage : public QWidget {
    Q_OBJECT
public:
    enum Layer {
        header,
        left,
        body,
        right,
        footer,
        complete,
        globalPref,
        signaturePref,
        anonymousLogin,
        settingsModal,
        signatureDetails,
        loading,
        authentication,
        layerCount
    };

    // The message that names the files intake refused, and why: long enough to read a few lines.
    static constexpr int kRefusedMessageWidth = 480;
    static constexpr qint64 kRefusedMessageMs = 8000;

    // bloc: tests give a machine of their own (the page does not own it); none makes the page's.
    explicit WebPage(QWidget* parent = nullptr, OmniBloc* bloc = nullptr);
    ~WebPage() override;

    OmniBloc* bloc() const { return bloc_; }
    QWidget* layer(Layer which) const { return layers_.value(which); }
    WebBody* webBody() const { return body_; }

    // The settings modal's close.
    void closeSettings();
    // The global menu's login entry: the panel goes, then the anonymous login modal opens.
    void openAnonymousLogin();
    // The global menu's tour entry: the panel goes, then the tour that fits the page plays.
    void startTour();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Recomputes the geometry and the global menu, then refreshes and places every layer;
    // the Complete button only when completeButton is true.
    void build(bool completeButton);
    void place();
    // As the page shows, the drop zone takes the keys, or the page's first Tab stop, unless a
    // layer over the frame holds them: the first key works without a Tab or a click.
    void takeKeys();
    // Tab goes through the header's commands as they are drawn, left to right, the Complete
    // button among them, then on to the rest of the frame: commands made again come last in
    // Qt's order.
    void orderTabStops();
    // The confirmation dialog of the selected service's kind, made again when the kind changed.
    void placeConfirmation();
    void showRefused(const std::vector<RefusedFile>& refused);
    // The settings dialog: its close sends the workspace's closing event.
    QWidget* makeSettingsModal();
    void showSettings(bool shown);

    OmniBloc* bloc_;
    bool ownsBloc_;
    // A state of kind completed came since the last rebuild.
    bool completedSeen_ = false;
    QList<QWidget*> layers_;
    WebHeader* header_;
    WebLeft* left_;
    WebBody* body_;
    WebRight* right_;
    WebFooter* footer_;
    WebHeaderOver* complete_;
    LoadingCenter* loading_;
    WebGlobalPref* globalPref_;
    WebAnonymousLoginModal* anonymousLogin_;
    WebAuthenticationState* confirmation_ = nullptr;
};
