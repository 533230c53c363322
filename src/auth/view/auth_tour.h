#pragma once

#include "omni/tour/tour.h"

// The login page's guided tour over the credentials, the realm row, the anonymous switch and
// four entries of the settings menu. It types example values into the form while it shows
// them and opens the settings menu for the menu steps.
namespace AuthTour {

inline constexpr qint64 kTypingMs = 60;
inline constexpr qint64 kDomainWaitMs = 250;
inline constexpr qint64 kMenuOpenWaitMs = 350;
inline constexpr qint64 kMenuCloseMs = 200;
// Shown in the password field during the credentials step; never used to sign in.
inline constexpr const char* kDemoPassword = "K#vlt8mq?";
inline constexpr const char* kDemoRealm = "ACME";

const TourPtr& authTour();
// The step of a target id of the tour, none for another id. The menu view registers
// "auth.lang", "auth.sett", "auth.faq" and "auth.recovery" with these while the menu is open.
TourStepPtr stepFor(const QString& id);
// A settings-menu step: rounded, margin 6, closing the menu 200 ms after it is left.
TourStepPtr menuStep(const QString& textKey);

// The typing generation: a new typing or a field set for the tour moves it on, which stops
// the typing in progress.
int typingGeneration();
// Tests: the statics as at start.
void resetInstance();

}  // namespace AuthTour
