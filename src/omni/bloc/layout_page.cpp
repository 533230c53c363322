/*
 * Computes where the workspace's bars, body and panels lie, from the stored window metrics and the
 * number of listed documents, into one process-wide object. setContext has to run before
 * resizePage, which reads the sizes and insets it stored. resizePage clears the visibility flags,
 * lets resizeDesktop pick bar sizes and the Complete button's place by layout family, then derives
 * the side, body and panel rectangles from the result.
 */
#include "omni/bloc/layout_page.h"

#include "core/models/signer.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<LayoutPage>& holder() {
    static std::unique_ptr<LayoutPage> page = std::make_unique<LayoutPage>();
    return page;
}
}  // namespace

LayoutPage& LayoutPage::instance() { return *holder(); }

// Replacing the object also drops the cached layout family, so it is read again at the next use. A
// reference taken earlier from instance() is dangling afterwards.
void LayoutPage::resetInstance() { holder() = std::make_unique<LayoutPage>(); }

LayoutPageType LayoutPage::layoutType() {
    LayoutPage& p = instance();
    if (!p.layoutType_)
        p.layoutType_ = ClientEnvironment::templateLayout();
    return *p.layoutType_;
}

void LayoutPage::setContext(const LayoutContext& c) {
    LayoutPage& p = instance();
    p.portrait = c.height > c.width;
    p.screenWidth = c.width;
    p.screenHeight = c.height;
    p.insetTop = c.insetTop;
    p.insetBottom = c.insetBottom;
    p.insetLeft = c.insetLeft > 0 ? c.insetLeft - 10 : c.insetLeft;
    p.insetRight = c.insetRight > 0 ? c.insetRight - 10 : c.insetRight;
}

void LayoutPage::resizePage(int n, WorkspaceFlags& flags) {
    LayoutPage& p = instance();
    const double W = p.screenWidth;
    const double H = p.screenHeight;
    p.headerVisible = p.footerVisible = p.leftVisible = p.rightVisible = false;
    if (n <= 1)
        flags.rightPanelForced = false;
    p.settingsHeight = 500;
    p.settingsWidth = 600;
    p.settingsLeft = (W - 600) / 2;
    p.settingsTop = (H - 500) / 2;

    p.resizeDesktop(n, flags);

    // Needs the rightVisible that resizeDesktop has just set: with insetRight 20 a shown pane
    // gives 220, a hidden one 20.
    p.rightWidth = p.rightVisible ? p.insetRight + 200 : p.insetRight;
    const double h = p.headerHeight;
    const double d = H - h - p.footerHeight;
    p.leftTop = p.bodyTop = p.rightTop = p.globalMenuTop = p.preferenceTop = h;
    p.leftHeight = p.bodyHeight = p.rightHeight = p.globalMenuHeight = p.preferenceHeight = d;
    // Both are margins, the widths of the strips beside the body, so bodyRight is not an x
    // coordinate.
    p.bodyLeft = p.leftWidth;
    p.bodyRight = p.rightWidth;
    p.preferenceFits = true;
    if (Signer::instance().selection.editing) {
        // A window under 900 leaves preferenceWidth as it was and only reports that the editor
        // does not fit.
        if (W >= 900)
            p.preferenceWidth = 800;
        else
            p.preferenceFits = false;
    } else {
        p.preferenceWidth = 250;
    }
}

void LayoutPage::resizeDesktop(int n, WorkspaceFlags& flags) {
    const double W = screenWidth;
    const double H = screenHeight;
    const bool forced = flags.rightPanelForced;
    if (n <= 1) {
        flags.completeButtonVisible = false;
        headerVisible = true;
        headerHeight = insetTop + 60;
        footerHeight = H > 400 ? 0 : insetBottom;
        leftWidth = insetLeft;
        return;
    }
    const LayoutPageType type = layoutType();
    if (type == LayoutPageType::tre)
        return;
    if (type == LayoutPageType::due) {
        headerVisible = true;
        headerHeight = insetTop + 60;
        leftWidth = insetLeft;
        rightVisible = forced;
        footerVisible = H > 400 && W <= 900;
        footerHeight = insetBottom;
        // At W 1000 with a header of 60 the button sits inside the header, at left 660 and top 6.
        // A narrower window puts it below the header: at W 500, centring would span 155 to 345 and
        // meet a 200 wide right pane starting at 300, so with the pane forced it starts at 3 and
        // ends at 193.
        if (W >= 550) {
            completeLeft = W - 340;
            completeTop = (headerHeight - kCompleteHeight) / 2;
        } else {
            completeLeft = forced ? 3 : (W - kCompleteWidth) / 2;
            completeTop = headerHeight + 3;
        }
    } else {
        const bool tall = H > 400;
        const bool wide = W > 900;
        headerVisible = tall;
        headerHeight = insetTop + (tall ? 60 : 2);
        leftVisible = tall || !wide;
        leftWidth = leftVisible ? insetLeft + 60 : insetLeft;
        rightVisible = wide && forced;
        footerHeight = insetBottom;
        if (tall) {
            completeLeft = W - 200;
            completeTop = 3;
        } else {
            completeLeft = leftWidth + 3;
            completeTop = headerHeight + 3;
        }
    }
    dialogWidth = std::min(W - 60, 550.0);
    // From H 310 up the dialog has its full 250. A lower window keeps 30 free above and below: H
    // 280 gives a height of 220.
    if (H - 60 >= 250) {
        dialogHeight = 250;
        dialogTop = headerHeight + 40;
    } else {
        dialogHeight = H - 60;
        dialogTop = 30;
    }
    dialogLeft = (W - dialogWidth) / 2;
}
