#pragma once

#include "omni/tour/tour.h"
#include "omni/tour/tour_registry.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class TourOverlay;

// Plays one tour at a time over the window of the view it was played from: the overlay dims
// the window but for the current target and shows the bubble beside it. play, next, previous
// and close are applied one after another, each once the one before has settled (its
// callbacks, the look-up retry), so a tap during a step's entering acts on the settled step.
class TourController : public QObject {
    Q_OBJECT
public:
    static TourController& instance();
    // Drops the tour, its overlay and every waiting operation; callbacks still awaited are
    // left to end on their own without reaching the controller again.
    static void resetInstance();

    // A target not registered at the first look-up is looked for once more after this.
    static constexpr qint64 kRetryMs = 120;

    TourPtr tour() const { return tour_; }
    int index() const { return index_; }
    bool running() const { return tour_ && index_ >= 0 && index_ < tour_->targetIds.size(); }
    QString currentId() const { return running() ? tour_->targetIds.at(index_) : QString(); }
    std::optional<TourTargetHandle> currentHandle() const;
    TourStepPtr currentStep() const;
    bool hasNext() const { return running() && index_ < tour_->targetIds.size() - 1; }
    bool hasPrevious() const { return running() && index_ > 0; }
    TourContext context() const { return context_; }
    TourOverlay* overlay() const;
    // An operation is being applied or waits for its turn.
    bool busy() const { return busy_ || !queue_.isEmpty(); }

    // Ignored when a tour is running once the operations before it have settled.
    void play(QWidget* context, TourPtr tour);
    void next();
    void previous();
    void close();
    // Raises the overlay above what a step's callback opened over the window.
    void bringToFront();

Q_SIGNALS:
    void changed();
    // Every operation asked for has been applied.
    void settled();

private:
    using Operation = std::function<QCoro::Task<>()>;
    void enqueue(Operation operation);
    QCoro::Task<> pump();
    QCoro::Task<> doPlay(TourContext context, TourPtr tour);
    QCoro::Task<> move(int delta);
    QCoro::Task<> doClose();
    QCoro::Task<> runLeave();
    void clear();

    TourPtr tour_;
    int index_ = -1;
    TourContext context_;
    QPointer<TourOverlay> overlay_;
    // The step whose target was found on entering: its leave runs even when the target (or the
    // whole page) has gone since.
    TourStepPtr entered_;
    QList<Operation> queue_;
    bool busy_ = false;
    // Bumped by a reset: work started before it stops at its next resume.
    quint64 epoch_ = 0;
};

// Starts a tour once, delayMs after the view is first shown, when it is due then and again
// after the wait and no tour is running.
class TourLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDelayMs = 350;
    static TourLauncher* attach(QWidget* view, TourPtr tour, qint64 delayMs = kDelayMs);

    bool started() const { return started_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TourLauncher(QWidget* view, TourPtr tour, qint64 delayMs);
    QCoro::Task<> start();

    QPointer<QWidget> view_;
    TourPtr tour_;
    qint64 delayMs_;
    bool started_ = false;
};
