#pragma once

#include "core/client_environment.h"
#include "omni/bloc/workspace_flags.h"

#include <optional>

// The window metrics the workspace geometry is computed from.
struct LayoutContext {
    double width = 0;
    double height = 0;
    double insetTop = 0;
    double insetBottom = 0;
    double insetLeft = 0;
    double insetRight = 0;
};

// The geometry of the signing workspace: where its bars, body, right pane and Complete button
// lie, which of them show, and the frames of the panels over it. Process-wide values read by
// the workspace views while they build; each computation overwrites only what its branch names.
class LayoutPage {
public:
    static LayoutPage& instance();
    static void resetInstance();

    // Records the window metrics; the side insets lose 10 when positive.
    static void setContext(const LayoutContext& context);
    // Recomputes the frame for a document list of n entries (placeholder and removed included).
    // One entry or none ends the forced right pane and hides the Complete command.
    static void resizePage(int n, WorkspaceFlags& flags);
    // The layout family, fixed at its first use in the run.
    static LayoutPageType layoutType();

    // Window metrics.
    bool portrait = false;
    double screenWidth = 0;
    double screenHeight = 0;
    double insetTop = 0;
    double insetBottom = 0;
    double insetLeft = 0;
    double insetRight = 0;

    // Frame.
    bool headerVisible = false;
    double headerHeight = 0;
    bool leftVisible = false;
    double leftTop = 0;
    double leftWidth = 0;
    double leftHeight = 0;
    double bodyTop = 0;
    double bodyLeft = 0;
    double bodyRight = 0;
    double bodyHeight = 0;
    bool rightVisible = false;
    double rightTop = 0;
    double rightWidth = 0;
    double rightHeight = 0;
    bool footerVisible = false;
    double footerHeight = 0;
    double completeLeft = 0;
    double completeTop = 0;
    double globalMenuTop = 0;
    double globalMenuHeight = 0;
    bool preferenceFits = true;
    double preferenceTop = 0;
    double preferenceWidth = 250;
    double preferenceHeight = 0;
    double settingsLeft = 0;
    double settingsTop = 0;
    double settingsWidth = 600;
    double settingsHeight = 500;
    double dialogLeft = 0;
    double dialogTop = 0;
    double dialogWidth = 550;
    double dialogHeight = 250;

    static constexpr double kCompleteWidth = 190;
    static constexpr double kCompleteHeight = 48;

private:
    void resizeDesktop(int n, WorkspaceFlags& flags);

    std::optional<LayoutPageType> layoutType_;
};
