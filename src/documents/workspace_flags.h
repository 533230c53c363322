#pragma once

// Shows the Complete command in the workspace header: set by the workspace when a field is
// added, cleared by the field toggles when no document has fields to sign left.
inline bool completeButtonVisible = false;

// Set while a field control is tapped, moved or resized; the swipe between documents ignores
// the pointer meanwhile. Cleared by the end of a move and by the viewer binding.
inline bool fieldManipulating = false;

// Set by the workspace after each document selection when more than two entries of the
// document list are active; the swipe hint clears it once it has been shown.
inline bool swipeHintPending = false;

// The right pane shown whatever the window width: set by file intake, toggled by the doc-tabs
// command.
inline bool rightPanelForced = false;
