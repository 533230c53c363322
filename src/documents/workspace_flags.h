#pragma once

// Shows the Complete command in the workspace header: set by the workspace when a field is
// added, cleared by the field toggles when no document has fields to sign left.
inline bool completeButtonVisible = false;
