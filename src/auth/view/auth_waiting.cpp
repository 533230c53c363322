/*
 * Covers its parent while the login machine is busy signing in, painting a translucent layer with
 * a turning ring. A state change runs from the connection made in follow through apply to
 * setCovering, which starts or stops the repaint timer. The angle comes from the clock and not
 * from a count of ticks, so a late tick makes the ring jump but does not slow its turn.
 */
#include "auth/view/auth_waiting.h"

#include "auth/bloc/auth_bloc.h"
#include "theme/brand_color.h"
#include "widgets/layer_focus.h"

#include <QKeyEvent>
#include <QPainter>

AuthWaiting::AuthWaiting(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authWaiting"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
    // While a sign-in runs nothing under it takes a key.
    LayerFocus::hold(this, {});
    // No layout sizes the veil, so eventFilter has to copy the parent's resizes.
    if (parent)
        parent->installEventFilter(this);
}

AuthWaiting::~AuthWaiting() {
    // The tick captures this, so it must not outlive the widget.
    if (ticks_)
        Scheduler::instance().cancel(ticks_);
}

void AuthWaiting::follow(AuthBloc* bloc) {
    bloc_ = bloc;
    // Following the same machine again does not connect twice. apply then runs at once, because a
    // sign-in may already be going on.
    if (bloc_)
        connect(bloc_, &BlocBase::stateChanged, this, &AuthWaiting::apply, Qt::UniqueConnection);
    apply();
}

void AuthWaiting::apply() {
    const AuthStatePtr state = bloc_ ? bloc_->state() : nullptr;
    const bool busy =
        state && (state->authType == AuthStateType::inProgress || state->authType == AuthStateType::tokenProgress);
    setCovering(busy);
}

void AuthWaiting::setCovering(bool on) {
    if (on == isVisible())
        return;
    Scheduler& scheduler = Scheduler::instance();
    if (on) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        raise();
        show();
        start_ = Clock::instance().nowMs();
        ticks_ = scheduler.repeat(16, [this] { update(); });
    } else {
        if (ticks_)
            scheduler.cancel(ticks_);
        ticks_ = 0;
        hide();
    }
}

double AuthWaiting::phase() const {
    // 1500 ms after the start, 1500 % 1200 leaves 300, and 300 / 1200 gives 0.25.
    const qint64 elapsed = Clock::instance().nowMs() - start_;
    return double(elapsed % kCycleMs) / double(kCycleMs);
}

bool AuthWaiting::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AuthWaiting::paintEvent(QPaintEvent*) {
    const BrandColor& brand = BrandColor::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), argb(colorOpacity(brand.slate, 0.4)));
    // Two arcs on one ring, opposite each other, turning once per cycle.
    const double inset = kLineWidth / 2.0;
    // A pen is centred on its path, so the ring loses half the line width on each side: 50 - 7 =
    // 43, and the stroke stays within 50.
    const QRectF ring(QPointF(width() / 2.0 - kSpinnerSize / 2.0 + inset, height() / 2.0 - kSpinnerSize / 2.0 + inset),
                      QSizeF(kSpinnerSize - 2 * inset, kSpinnerSize - 2 * inset));
    QPen pen(argb(brand.accent), kLineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus turns the
    // ring clockwise: phase 0.25 gives -1440, a quarter turn.
    const int start = int(-phase() * 360 * 16);
    painter.drawArc(ring, start, 90 * 16);
    painter.drawArc(ring, start + 180 * 16, 90 * 16);
}

// Everything typed or clicked ends here while the veil is up.
void AuthWaiting::keyPressEvent(QKeyEvent* event) { event->accept(); }
void AuthWaiting::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
void AuthWaiting::mousePressEvent(QMouseEvent* event) { event->accept(); }
void AuthWaiting::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
// True tells Qt that Tab was dealt with, so the focus stays here.
bool AuthWaiting::focusNextPrevChild(bool) { return true; }
