#pragma once

#include <QMap>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The order matters: the overlay lists the sides in it.
enum class BubblePlacement { automatic, top, bottom, left, right, center };

// The outline of a spotlight: a rectangle, with rounded corners when borderRadius is set.
struct SpotlightShape {
    std::optional<double> borderRadius;

    // Circular corners of 8 on all four sides.
    static const std::shared_ptr<const SpotlightShape>& rounded();
};

// What a callback of a tour receives: the view the tour was played from. It may have gone by
// the time the callback runs (the tour then leaves it alone).
using TourContext = QPointer<QWidget>;
using TourCallback = std::function<QCoro::Task<>(TourContext context)>;

// One stop of a tour: the bubble's text, how the spotlight looks, and what runs on entering
// and on leaving it. Built once and shared.
struct TourStep {
    QString textKey;
    std::shared_ptr<const SpotlightShape> shape = SpotlightShape::rounded();
    // How far the spotlight reaches beyond the target on each side.
    QMargins spotlightMargin;
    TourCallback onEnter;
    TourCallback onLeave;
};
using TourStepPtr = std::shared_ptr<const TourStep>;

// An ordered list of target ids with the rules that make it due and the callbacks run before a
// target is looked up.
struct Tour {
    QStringList targetIds;
    // Whether the tour is due; for the launchers and the automatic starts, never for play().
    std::function<bool()> shouldShow;
    QMap<QString, TourCallback> beforeTarget;
    std::function<void()> onStart;
};
using TourPtr = std::shared_ptr<const Tour>;

// A tour callback that is mounted on its context: false when the view has gone.
inline bool mounted(const TourContext& context) { return !context.isNull(); }
