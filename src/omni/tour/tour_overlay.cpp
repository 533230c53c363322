/*
 * Dims the tour's window except for a hole around the current target and sets the bubble beside
 * it. refresh() ties it together: it takes the current handle from the controller, measures the
 * target and derives the hole, the placement and the bubble's box, which painting and the bubble
 * then use. The controller calls it once a step is entered, and the event filter calls it when the
 * window or the target changes. Clicks and bubble buttons change nothing here themselves; they ask
 * the controller, which refreshes or removes the overlay.
 */
#include "omni/tour/tour_overlay.h"

#include "omni/tour/bubble_card.h"
#include "omni/tour/tour_controller.h"
#include "theme/brand_color.h"
#include "widgets/layer_focus.h"
#include "widgets/my_icon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace {

// The low bound wins in a window too small for the range.
double bounded(double low, double value, double high) { return std::max(low, std::min(value, high)); }

}  // namespace

QColor TourOverlay::scrimColor() {
    QColor color = QColor::fromRgba(BrandColor::instance().tourScrim);
    // Replaces the alpha of the brand colour: 0.55 * 255 = 140.25, rounded to 140.
    color.setAlpha(qRound(0.55 * 255));
    return color;
}

// Picks the side with the most room between the hole and the window's edge. In a 1000 by 800
// window, a hole from (100, 100) to (300, 200) leaves 600 below, 100 above, 700 right and 100
// left, so right wins if 700 reaches kMinRoom. When no side does, the bubble is centred and may
// cover the target.
BubblePlacement TourOverlay::resolvePlacement(const std::optional<QRectF>& s, QSizeF window) {
    if (!s)
        return BubblePlacement::center;
    const std::array<std::pair<double, BubblePlacement>, 4> rooms = {{
        {window.height() - s->bottom(), BubblePlacement::bottom},
        {s->top(), BubblePlacement::top},
        {window.width() - s->right(), BubblePlacement::right},
        {s->left(), BubblePlacement::left},
    }};
    // The first of the largest, in the listed order.
    auto best = rooms.begin();
    for (auto it = rooms.begin(); it != rooms.end(); ++it) {
        if (it->first > best->first)
            best = it;
    }
    return best->first < kMinRoom ? BubblePlacement::center : best->second;
}

// Works with kAssumedHeight because the real height is known only once the bubble has its text and
// width. Above or below the target the left edge is kept within the margins; beside it, the top
// is.
BubbleBox TourOverlay::positionForPlacement(BubblePlacement placement, const std::optional<QRectF>& s, QSizeF window) {
    const double W = window.width();
    const double H = window.height();
    const double half = kAssumedHeight / 2;
    const double w = bounded(kMinWidth, W - 2 * kMargin, kMaxWidth);
    auto clampLeft = [&](double x, double width) { return bounded(kMargin, x, W - width - kMargin); };
    auto clampTop = [&](double y) { return bounded(kMargin, y, H - kAssumedHeight - kMargin); };
    // The side cases read the hole, so without one they must not be reached.
    if (!s)
        placement = BubblePlacement::center;
    switch (placement) {
        case BubblePlacement::top:
            return {clampLeft(s->center().x() - w / 2, w), s->top() - kGap - kAssumedHeight, w};
        case BubblePlacement::bottom:
            return {clampLeft(s->center().x() - w / 2, w), s->bottom() + kGap, w};
        case BubblePlacement::left: {
            // The width shrinks to the room left of the target, less gap and margin, but not under
            // kMinWidth; the right edge stays kGap from the target either way.
            const double wl = bounded(kMinWidth, s->left() - kGap - kMargin, kMaxWidth);
            return {s->left() - kGap - wl, clampTop(s->center().y() - half), wl};
        }
        case BubblePlacement::right: {
            const double wr = bounded(kMinWidth, W - s->right() - kGap - kMargin, kMaxWidth);
            return {s->right() + kGap, clampTop(s->center().y() - half), wr};
        }
        case BubblePlacement::automatic:
        case BubblePlacement::center:
            break;
    }
    return {(W - w) / 2, H / 2 - half, w};
}

void TourOverlay::paintSpotlight(QPainter& painter, const QRectF& canvas, const std::optional<QRectF>& hole,
                                 const SpotlightShape* shape, const QColor& scrim) {
    QPainterPath path;
    // A point inside both the canvas and the hole is enclosed twice, which is even, so it stays
    // unpainted and the target shows through.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(canvas);
    if (hole) {
        if (shape && shape->borderRadius)
            path.addRoundedRect(*hole, *shape->borderRadius, *shape->borderRadius);
        else
            path.addRect(*hole);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, scrim);
    painter.restore();
}

TourOverlay::TourOverlay(TourController* controller, QWidget* window)
    : QWidget(window), controller_(controller), window_(window) {
    setObjectName(QStringLiteral("tour.overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    bubble_ = new BubbleCard(this);
    bubble_->hide();
    // Escape does what the bubble's close button does; the keyboard stays with the tour.
    keys_ = LayerFocus::hold(this, {[controller] { controller->close(); },
                                    [this]() -> QWidget* {
                                        // The last step has no next button, so the close button
                                        // stands in for it.
                                        return bubble_->nextButton()->isVisible() ? bubble_->nextButton()
                                                                                  : bubble_->closeButton();
                                    }});
    window->installEventFilter(this);
    setGeometry(window->rect());
    // Needs keys_, so it comes after the focus hold is set up.
    bringToFront();
    show();
}

void TourOverlay::bringToFront() {
    raise();
    keys_->takeFocus();
}

void TourOverlay::watchTarget(QWidget* target) {
    if (watched_ == target)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = target;
    // The spotlight follows its target when a menu or a pane lays it out again.
    if (target)
        target->installEventFilter(this);
}

void TourOverlay::refresh() {
    setGeometry(window_ ? window_->rect() : rect());
    const auto handle = controller_->currentHandle();
    // A handle without a step counts as nothing to show: the scrim and bubble go, though the
    // overlay still takes the mouse.
    shown_ = handle.has_value() && handle->step;
    hole_.reset();
    if (!shown_) {
        bubble_->hide();
        watchTarget(nullptr);
        update();
        return;
    }
    watchTarget(handle->key);
    const TourStep& step = *handle->step;
    shape_ = step.shape;
    // A target that cannot be measured leaves the hole empty, which gives a full scrim and a
    // centred bubble. With margins of 8, a 100 by 40 target at (50, 60) gives a 116 by 56 hole at
    // (42, 52).
    if (const auto target = TourRegistry::instance().rectOf(handle->id))
        hole_ = QRectF(*target).marginsAdded(QMarginsF(step.spotlightMargin));
    const QSizeF size = this->size();
    placement_ = resolvePlacement(hole_, size);
    box_ = positionForPlacement(placement_, hole_, size);
    BubbleCard::Actions actions;
    TourController* c = controller_;
    actions.onClose = [c] { c->close(); };
    if (controller_->hasPrevious())
        actions.onPrevious = [c] { c->previous(); };
    if (controller_->hasNext())
        actions.onNext = [c] { c->next(); };
    // The text and buttons go in before place(), which takes the bubble's height from its content.
    bubble_->setStep(step, std::move(actions));
    bubble_->place(box_.left, box_.top, box_.width);
    bubble_->show();
    bubble_->raise();
    // Comes after the bubble is shown, since the choice between next and close tests visibility.
    keys_->takeFocus();
    update();
}

bool TourOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == window_ && type == QEvent::Resize) {
        refresh();
    } else if (watched == watched_ && watched_ &&
               (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)) {
        // Queued so that the target is measured after the current layout pass, not in the middle
        // of it; Qt drops the call if the overlay is deleted first.
        QMetaObject::invokeMethod(this, &TourOverlay::refresh, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TourOverlay::paintEvent(QPaintEvent*) {
    if (!shown_)
        return;
    QPainter painter(this);
    paintSpotlight(painter, QRectF(rect()), hole_, shape_.get(), scrimColor());
}

void TourOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TourOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // A release the bubble's children leave unhandled climbs up to the overlay, so one inside the
    // white box must not advance the tour. The shadow around the box counts as outside.
    if (bubble_->isVisible() && bubble_->boxGeometry().contains(event->position().toPoint()))
        return;
    controller_->next();
}

// Keys the bubble leaves unhandled end here instead of climbing on to the window beneath.
void TourOverlay::keyPressEvent(QKeyEvent* event) { event->accept(); }
