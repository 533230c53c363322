#pragma once

#include "core/clock.h"
#include "omni/tour/tour.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The global menu was opened by a tour step and is the tour's to close.
inline bool tourOpenedGlobalMenu = false;
// The pending close of that menu.
inline std::optional<Scheduler::TaskId> tourMenuCloseTimer;

// The workspace's guided tours: the empty workspace tour (header and global menu), the
// document tour (signing commands and right pane) and the settings tour, which has no steps;
// their steps, the callbacks that open the global menu and the right pane for them, and the
// rules that start them.
namespace WebTours {

inline constexpr qint64 kAutoStartDelayMs = 350;
inline constexpr qint64 kMenuOpenWaitMs = 350;
inline constexpr qint64 kMenuCloseMs = 200;
inline constexpr qint64 kRightPaneWaitMs = 250;

const TourPtr& emptyTour();
const TourPtr& docTour();
const TourPtr& settingTour();

// The step of a target id, with its anonymous text when the user works anonymously now; none
// for an id no workspace tour visits.
TourStepPtr stepFor(const QString& id);
// A global menu row's step: rounded, margin 6, closing the menu 200 ms after it is left.
TourStepPtr globalMenuTourStep(const QString& textKey);
// Command key -> (target id, step) for the commands of the bars, built at every page build.
QHash<QString, std::pair<QString, TourStepPtr>> webDocTourBindings();

// For every new workspace state of the page: plays the first tour that is due, 350 ms later,
// when it is still due then, the page still shows and no tour has started meanwhile.
void maybeAutoStartStatefulTours(QWidget* page);
// The tour the global menu's "tour" entry plays.
TourPtr pickWebTour(QWidget* page);

QCoro::Task<> ensureGlobalMenuOpenForTour(TourContext context);
QCoro::Task<> scheduleGlobalMenuCloseForTour(TourContext context);
QCoro::Task<> ensureWebRightVisibleForDocTour(TourContext context);
QCoro::Task<> selectWebRightTab(int index);

// The right pane's tab switch, set by the workspace page (this layer cannot reach the pane).
void setTabSelector(std::function<void(int)> selector);

// Tests: the menu flag and timer as at start.
void resetInstance();

}  // namespace WebTours
