#pragma once

// What the workspace shows beside the documents. Its machine owns them; the views read them
// from the machine they are given.
struct WorkspaceFlags {
    // The Complete command in the header: set when a field is added, cleared when no document
    // has fields to sign left.
    bool completeButtonVisible = false;
    // Set after each document selection when more than two entries of the document list are
    // active; cleared once the swipe hint has been shown.
    bool swipeHintPending = false;
    // The right pane shown whatever the window width: set by file intake, toggled by the
    // doc-tabs command.
    bool rightPanelForced = false;
};
