#pragma once

#include "core/logger.h"
#include "omni/bloc/confirm_dialog_model.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/signing_state.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class MyButton;
class MyText;
class QLabel;
class QScrollArea;
class StateFollower;

// What the two signing confirmation dialogs share: a layer over the whole workspace page with a
// grey veil, the card at the page layout's dialog frame, the header, result and footer sections,
// the buttons, the waiting veil and the message bar. It follows the page's workspace machine and
// shows while the session's completing state is not hidden. Confirm is latched from the first
// accepted confirmation until the next authentication or failed state, so one run is asked for
// however often it is pressed. WebAuthentication and WebAuthenticationOtp derive from it.
class WebAuthenticationState : public QWidget {
    Q_OBJECT
public:
    ~WebAuthenticationState() override;

    // The dialog frame of the page layout: left, top, width (at most 550) and the base height.
    void setFrame(const QRectF& frame);

    const ConfirmLook& look() const { return look_; }
    QWidget* card() const;
    bool confirmLatched() const { return latched_; }
    // The message bar's text while it shows, else empty.
    QString messageBarText() const;

protected:
    WebAuthenticationState(bool oauth2, const QString& loggerName, QWidget* page);

    OmniBloc* bloc() const { return bloc_; }
    const Logger& logger() const { return logger_; }
    QRectF frame() const { return frame_; }
    // The card's content, where the sections stand.
    QWidget* content() const { return content_; }

    // At every build, before anything is drawn: the card's height for this state.
    virtual double prepare(const SigningState& state) = 0;
    // The dialog's own sections, placed in a card of that height.
    virtual void refreshBody(const SigningState& state, double height) = 0;
    // The completing state left hidden (the dialog came up), or went back to hidden (it closed).
    virtual void opened() {}
    virtual void closed() {}
    // Confirm was pressed.
    virtual void confirm() = 0;
    // A reason that holds Confirm back (the OTP dialog's timestamp quota), or none.
    virtual std::optional<QString> blockReason() { return std::nullopt; }

    // Confirm may start a run now: the state allows it, the veil is down and it is not latched.
    bool acceptsConfirm() const;
    // Latches Confirm and asks the machine for the run.
    void process();
    void latch() { latched_ = true; }
    void unlatch() { latched_ = false; }
    // A floating red bar at the bottom of the page; a second one replaces the first.
    void showMessageBar(const QString& text);

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void refreshButtons(std::optional<QString> reason);
    void refreshFooter(const SigningState& state);
    void place();

    const bool oauth2_;
    Logger logger_;
    QPointer<OmniBloc> bloc_;
    StateFollower* follower_ = nullptr;
    QRectF frame_{325, 100, 550, 250};
    double height_ = 300;
    std::optional<CompletingState> lastCompleting_;
    qint64 lastMillis_ = -1;
    ConfirmLook look_;
    bool latched_ = false;

    QWidget* cardFrame_;
    QScrollArea* scroll_;
    QWidget* content_;
    MyText* header_;
    QLabel* result_;
    QWidget* buttons_;
    QWidget* reasonBox_;
    MyText* reason_;
    MyButton* cancel_;
    MyButton* confirm_;
    MyButton* close_;
    QWidget* footer_;
    MyText* footerError_;
    class ConfirmProgressBar* progress_;
    QWidget* waiting_;
    QLabel* messageBar_;
    quint64 messageTimer_ = 0;
};
