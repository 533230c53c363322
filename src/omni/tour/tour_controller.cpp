/*
 * Turns each play, step and close request into a queued coroutine and applies them one after
 * another, so two requests never interleave on the current tour, index and entered step. Playing
 * and stepping meet in move(), which runs the target's before callback, looks the target up in the
 * registry, runs the step's enter callback and then refreshes the overlay. A reset cannot stop a
 * coroutine that is waiting, so controller work that goes on after a wait first compares epoch_.
 * The launcher only decides whether and when to call play().
 */
#include "omni/tour/tour_controller.h"

#include "core/clock.h"
#include "core/logger.h"
#include "omni/tour/tour_overlay.h"
#include "platform/bloc/bloc.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("TourController"));
    return logger;
}

}  // namespace

TourController& TourController::instance() {
    // Never freed: a callback still awaited when a test resets it comes back to a live object.
    static TourController* controller = new TourController;
    return *controller;
}

void TourController::resetInstance() {
    TourController& c = instance();
    ++c.epoch_;
    c.queue_.clear();
    // The interrupted pump returns without lowering busy_ once it sees the new epoch_, so it is
    // lowered here; otherwise no later operation would start a pump.
    c.busy_ = false;
    c.clear();
}

void TourController::clear() {
    tour_.reset();
    index_ = -1;
    entered_.reset();
    context_ = nullptr;
    if (overlay_) {
        // The keyboard is free again at once, not when the overlay is deleted.
        qApp->removeEventFilter(overlay_.data());
        overlay_->hide();
        // A click on the bubble can lead here with its handlers still on the stack, so the overlay
        // may not be deleted at once.
        overlay_->deleteLater();
    }
    overlay_ = nullptr;
}

TourOverlay* TourController::overlay() const { return overlay_; }

std::optional<TourTargetHandle> TourController::currentHandle() const {
    if (!running())
        return std::nullopt;
    return TourRegistry::instance().handle(currentId());
}

TourStepPtr TourController::currentStep() const {
    const auto handle = currentHandle();
    return handle ? handle->step : nullptr;
}

void TourController::play(QWidget* context, TourPtr tour) {
    TourContext saved(context);
    enqueue([this, saved, tour] { return doPlay(saved, tour); });
}

void TourController::next() {
    enqueue([this]() -> QCoro::Task<> {
        const quint64 epoch = epoch_;
        co_await runLeave();
        if (epoch == epoch_)
            co_await move(1);
    });
}

void TourController::previous() {
    enqueue([this]() -> QCoro::Task<> {
        // Tested when the operation's turn comes, so a request on the first target does nothing
        // and its step is not left.
        if (!tour_ || index_ <= 0)
            co_return;
        const quint64 epoch = epoch_;
        co_await runLeave();
        if (epoch == epoch_)
            co_await move(-1);
    });
}

void TourController::close() {
    enqueue([this] { return doClose(); });
}

void TourController::bringToFront() {
    if (overlay_ && mounted(context_))
        overlay_->bringToFront();
}

void TourController::enqueue(Operation operation) {
    queue_.append(std::move(operation));
    // pump() raises busy_ before its first wait, so a callback that asks for another step only
    // appends to the queue.
    if (!busy_)
        runDetached(pump(), log());
}

QCoro::Task<> TourController::pump() {
    busy_ = true;
    const quint64 epoch = epoch_;
    while (!queue_.isEmpty()) {
        // Held here until it ends: a lambda that is itself a coroutine reads its captures from
        // this object after each wait.
        Operation operation = queue_.takeFirst();
        try {
            co_await operation();
        } catch (const std::exception& e) {
            log().severe(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        }
        // After a reset the queue and busy_ may already belong to a newer pump, so this one
        // touches neither.
        if (epoch != epoch_)
            co_return;
    }
    // Lowered before the signal, so a slot that asks for another operation starts a fresh pump.
    busy_ = false;
    Q_EMIT settled();
}

QCoro::Task<> TourController::doPlay(TourContext context, TourPtr tour) {
    if (tour_ || !tour || !mounted(context))
        co_return;
    if (tour->onStart)
        tour->onStart();
    tour_ = tour;
    index_ = -1;
    context_ = context;
    const quint64 epoch = epoch_;
    // The page going away ends the tour; its step still leaves (the login fields come back).
    connect(context.data(), &QObject::destroyed, this, [this, epoch] {
        if (epoch == epoch_ && tour_)
            close();
    });
    overlay_ = new TourOverlay(this, context->window());
    co_await move(1);
}

// Walks by delta to the next registered target and closes the tour past either end. From index 0
// of three, a missing target 1 leads to 2; going back from 1 with target 0 missing gives -1 and
// closes. An empty list closes at once.
QCoro::Task<> TourController::move(int delta) {
    const quint64 epoch = epoch_;
    while (tour_) {
        index_ += delta;
        if (index_ < 0 || index_ >= tour_->targetIds.size()) {
            co_await doClose();
            co_return;
        }
        const QString id = tour_->targetIds.at(index_);
        const TourCallback before = tour_->beforeTarget.value(id);
        if (before && mounted(context_)) {
            co_await before(context_);
            if (epoch != epoch_)
                co_return;
        }
        std::optional<TourTargetHandle> entry = TourRegistry::instance().handle(id);
        if (!entry) {
            co_await Scheduler::instance().delay(kRetryMs);
            if (epoch != epoch_)
                co_return;
            entry = TourRegistry::instance().handle(id);
        }
        if (!entry)
            continue;  // passed over in the direction of travel
        // Set before the enter callback is awaited, so the step is still left if that callback
        // throws.
        entered_ = entry->step;
        const TourCallback enter = entry->step ? entry->step->onEnter : TourCallback();
        if (enter && mounted(context_)) {
            co_await enter(context_);
            if (epoch != epoch_)
                co_return;
        }
        if (overlay_)
            overlay_->refresh();
        Q_EMIT changed();
        co_return;
    }
}

QCoro::Task<> TourController::doClose() {
    const quint64 epoch = epoch_;
    co_await runLeave();
    if (epoch != epoch_)
        co_return;
    clear();
    Q_EMIT changed();
}

QCoro::Task<> TourController::runLeave() {
    // Taken out first, so each entered step is left once: a close that follows next() past the end
    // finds nothing to run.
    const TourStepPtr step = std::move(entered_);
    entered_.reset();
    // Run also when the page has gone: a leave puts back what its step changed outside the page.
    if (step && step->onLeave) {
        const TourCallback leave = step->onLeave;
        co_await leave(context_);
    }
}

TourLauncher* TourLauncher::attach(QWidget* view, TourPtr tour, qint64 delayMs) {
    return new TourLauncher(view, std::move(tour), delayMs);
}

TourLauncher::TourLauncher(QWidget* view, TourPtr tour, qint64 delayMs)
    : QObject(view), view_(view), tour_(std::move(tour)), delayMs_(delayMs) {
    view->installEventFilter(this);
}

bool TourLauncher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show && !started_) {
        started_ = true;
        view_->removeEventFilter(this);
        runDetached(start(), log());
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> TourLauncher::start() {
    // The launcher is a child of the view and can be deleted during the delay; members are read
    // again only after this pointer is checked.
    QPointer<TourLauncher> self(this);
    if (!tour_->shouldShow || !tour_->shouldShow())
        co_return;
    const TourPtr tour = tour_;
    co_await Scheduler::instance().delay(delayMs_);
    if (!self || !self->view_ || !tour->shouldShow())
        co_return;
    TourController& controller = TourController::instance();
    if (controller.running() || controller.busy())
        co_return;
    controller.play(self->view_, tour);
}
