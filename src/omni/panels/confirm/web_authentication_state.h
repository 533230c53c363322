#pragma once

#include "core/logger.h"
#include "omni/bloc/confirm_dialog_model.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/signing_state.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <utility>

class MyButton;
class MyText;
class QLabel;
class QScrollArea;

// What the two signing confirmation dialogs share: a layer over the whole workspace page with a
// grey veil, the card at the page layout's dialog frame, the header, result and footer sections,
// the buttons and the waiting veil. It follows the page's workspace machine and
// shows while the session's completing state is not hidden. Confirm is latched from the first
// accepted confirmation until the next authentication or failed state, so one run is asked for
// however often it is pressed. WebAuthentication and WebAuthenticationOtp derive from it.
class WebAuthenticationState : public QWidget {
    Q_OBJECT
public:
    // Builds again from the machine's latest state and the page layout's dialog frame; the
    // dialog does so by itself on every new state and when the page resizes it.
    void refresh();

    QWidget* card() const { return cardFrame_; }

protected:
    WebAuthenticationState(bool oauth2, const QString& loggerName, QWidget* page);

    OmniBloc* bloc() const { return bloc_; }
    const Logger& logger() const { return logger_; }
    const ConfirmLook& look() const { return look_; }
    // The page layout's dialog frame: left, top, width (at most 550) and the base height.
    static QRectF frame();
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
    // The control that takes the focus when the dialog comes up; none: the first one.
    virtual QWidget* initialControl() const { return nullptr; }
    // Tab reaches the buttons right after `last`, the body's last control, as they are drawn below it.
    void buttonsAfter(QWidget* last);
    // A reason that holds Confirm back (the OTP dialog's timestamp quota), or none.
    virtual std::optional<QString> blockReason() { return std::nullopt; }

    // Confirm may start a run now: the state allows it, the veil is down and it is not latched.
    bool acceptsConfirm() const;
    // A line of the dialog's own in the footer (a key), in place of a failed run's, until it is
    // taken back, a run starts or the dialog comes up or goes; none takes it back.
    void setNotice(std::optional<QString> key);
    bool hasNotice() const { return notice_.has_value(); }
    // Latches Confirm and asks the machine for the run.
    void process();
    void latch() { latched_ = true; }
    void unlatch() { latched_ = false; }

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // A new workspace state: an authentication or failed state frees Confirm again.
    void onState();
    void refreshButtons(std::optional<QString> reason);
    void refreshFooter();
    void place();

    const bool oauth2_;
    Logger logger_;
    QPointer<OmniBloc> bloc_;
    double height_ = 300;
    std::optional<CompletingState> lastCompleting_;
    ConfirmLook look_;
    bool latched_ = false;
    std::optional<QString> notice_;
    // Active documents and documents with fields to sign when Confirm started the run.
    std::optional<std::pair<int, int>> counts_;
    bool placing_ = false;

    QWidget* cardFrame_;
    QScrollArea* scroll_;
    QWidget* content_;
    MyText* header_;
    QWidget* headerLine_;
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
};
