#pragma once

// Workspace flags the machine writes and the page layout reads (one user-interface thread).

// The right pane shown whatever the window width: set by file intake, toggled by the doc-tabs
// command.
inline bool rightPanelForced = false;
// The swipe hint is due: more than one document is open after a selection.
inline bool swipeHintPending = false;
