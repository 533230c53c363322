#include "omni/bloc/layout_page.h"
#include "core/client_environment.h"
#include "core/models/signer.h"
#include "omni/bloc/workspace_flags.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Frame {
    double header;
    bool headerShown;
    double leftWidth;
    bool leftShown;
    bool rightShown;
    double rightWidth;
    bool footerShown;
    double footer;
    double completeLeft;
    double completeTop;
};

struct Case {
    const char* name;
    LayoutPageType type;
    double width;
    double height;
    bool forced;
    Frame expected;
};

// What the machine would hand the layout.
WorkspaceFlags flags;

class LayoutPageTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        LayoutPage::resetInstance();
        Signer::resetInstance();
        flags = WorkspaceFlags();
        ClientEnvironment::templateLayout() = LayoutPageType::due;
    }
    static const LayoutPage& compute(LayoutPageType type, double w, double h, int n, bool forced = false,
                                     LayoutContext context = {}) {
        ClientEnvironment::templateLayout() = type;
        context.width = w;
        context.height = h;
        LayoutPage::setContext(context);
        flags.rightPanelForced = forced;
        LayoutPage::resizePage(n, flags);
        return LayoutPage::instance();
    }
};

}  // namespace

// The frame of each layout family around the strict limits H > 400 and W > 900 and the
// inclusive one W >= 550, with documents in the list (insets 0).
TEST_F(LayoutPageTest, FrameByLayoutAndWindow) {
    const LayoutPageType due = LayoutPageType::due, uno = LayoutPageType::uno;
    const Case cases[] = {
        {"due 1200x800", due, 1200, 800, false, {60, true, 0, false, false, 0, false, 0, 860, 6}},
        {"due 1200x800 forced", due, 1200, 800, true, {60, true, 0, false, true, 200, false, 0, 860, 6}},
        {"due W=901", due, 901, 800, false, {60, true, 0, false, false, 0, false, 0, 561, 6}},
        {"due W=900 draws the footer", due, 900, 800, false, {60, true, 0, false, false, 0, true, 0, 560, 6}},
        {"due W=899", due, 899, 800, true, {60, true, 0, false, true, 200, true, 0, 559, 6}},
        {"due W=550 keeps the header place", due, 550, 800, false, {60, true, 0, false, false, 0, true, 0, 210, 6}},
        {"due W=549 centred below", due, 549, 800, false, {60, true, 0, false, false, 0, true, 0, 179.5, 63}},
        {"due W=549 forced at 3", due, 549, 800, true, {60, true, 0, false, true, 200, true, 0, 3, 63}},
        {"due H=401", due, 800, 401, false, {60, true, 0, false, false, 0, true, 0, 460, 6}},
        {"due H=400 hides the footer", due, 800, 400, false, {60, true, 0, false, false, 0, false, 0, 460, 6}},
        {"uno tall wide", uno, 1200, 800, true, {60, true, 60, true, true, 200, false, 0, 1000, 3}},
        {"uno tall W=900", uno, 900, 800, true, {60, true, 60, true, false, 0, false, 0, 700, 3}},
        {"uno H=400 wide", uno, 1200, 400, true, {2, false, 0, false, true, 200, false, 0, 3, 5}},
        {"uno H=400 narrow", uno, 900, 400, true, {2, false, 60, true, false, 0, false, 0, 63, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        const LayoutPage& p = compute(c.type, c.width, c.height, 3, c.forced);
        const Frame& e = c.expected;
        EXPECT_EQ(p.headerHeight, e.header);
        EXPECT_EQ(p.headerVisible, e.headerShown);
        EXPECT_EQ(p.leftWidth, e.leftWidth);
        EXPECT_EQ(p.leftVisible, e.leftShown);
        EXPECT_EQ(p.rightVisible, e.rightShown);
        EXPECT_EQ(p.rightWidth, e.rightWidth);
        EXPECT_EQ(p.footerVisible, e.footerShown);
        EXPECT_EQ(p.footerHeight, e.footer);
        EXPECT_EQ(p.completeLeft, e.completeLeft);
        EXPECT_EQ(p.completeTop, e.completeTop);
        // The body and the panels lie between the header and the footer, the body between the
        // left bar and the right pane.
        EXPECT_EQ(p.bodyTop, e.header);
        EXPECT_EQ(p.bodyHeight, c.height - e.header - e.footer);
        EXPECT_EQ(p.bodyLeft, e.leftWidth);
        EXPECT_EQ(p.bodyRight, e.rightWidth);
        EXPECT_EQ(p.globalMenuTop, e.header);
        EXPECT_EQ(p.preferenceHeight, p.bodyHeight);
    }
}

TEST_F(LayoutPageTest, WorkspaceWithDocumentsAt1200x800) {
    const LayoutPage& p = compute(LayoutPageType::due, 1200, 800, 2, true);
    EXPECT_EQ(p.headerHeight, 60);
    EXPECT_EQ(p.bodyTop, 60);
    EXPECT_EQ(p.bodyHeight, 740);
    EXPECT_EQ(p.rightWidth, 200);
    EXPECT_EQ(p.completeLeft, 860);
    EXPECT_EQ(p.completeTop, 6);
    EXPECT_EQ(p.dialogWidth, 550);
    EXPECT_EQ(p.dialogHeight, 250);
    EXPECT_EQ(p.dialogLeft, 325);
    EXPECT_EQ(p.dialogTop, 100);
    EXPECT_EQ(p.settingsLeft, 300);
    EXPECT_EQ(p.settingsTop, 150);
    EXPECT_EQ(p.settingsWidth, 600);
    EXPECT_EQ(p.settingsHeight, 500);
    EXPECT_TRUE(flags.rightPanelForced);
}

// H - 60 >= 250 includes its limit; below it the dialog shrinks and sits at 30.
TEST_F(LayoutPageTest, DialogFrameByHeight) {
    const struct {
        double width, height, dialogWidth, dialogHeight, dialogTop, dialogLeft;
    } cases[] = {
        {1200, 310, 550, 250, 100, 325},
        {1200, 309, 550, 249, 30, 325},
        {500, 300, 440, 240, 30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const LayoutPage& p = compute(LayoutPageType::due, c.width, c.height, 2);
        EXPECT_EQ(p.dialogWidth, c.dialogWidth);
        EXPECT_EQ(p.dialogHeight, c.dialogHeight);
        EXPECT_EQ(p.dialogTop, c.dialogTop);
        EXPECT_EQ(p.dialogLeft, c.dialogLeft);
    }
    // The uno family frames the dialog the same way, below its own header.
    LayoutPage::resetInstance();
    const LayoutPage& uno = compute(LayoutPageType::uno, 1200, 800, 2);
    EXPECT_EQ(uno.dialogTop, 100);
}

// With no document the header alone shows, whatever the family; the Complete button goes and
// the forced pane is released; the Complete place and dialog frame keep their last values.
TEST_F(LayoutPageTest, NoDocumentGeometry) {
    for (LayoutPageType type : {LayoutPageType::uno, LayoutPageType::due, LayoutPageType::tre}) {
        clean();
        flags.completeButtonVisible = true;
        const LayoutPage& p = compute(type, 1200, 800, 1, true);
        EXPECT_TRUE(p.headerVisible);
        EXPECT_EQ(p.headerHeight, 60);
        EXPECT_FALSE(p.leftVisible || p.rightVisible || p.footerVisible);
        EXPECT_EQ(p.footerHeight, 0);
        EXPECT_EQ(p.bodyLeft, 0);
        EXPECT_EQ(p.bodyRight, 0);
        EXPECT_EQ(p.bodyHeight, 740);
        EXPECT_FALSE(flags.completeButtonVisible);
        EXPECT_FALSE(flags.rightPanelForced);
    }
    // Removing the last document keeps the Complete place and the dialog frame.
    clean();
    compute(LayoutPageType::due, 1000, 700, 3);
    const LayoutPage& p = compute(LayoutPageType::due, 1200, 800, 1);
    EXPECT_EQ(p.completeLeft, 660);
    EXPECT_EQ(p.dialogTop, 100);
    EXPECT_EQ(p.dialogWidth, 550);
    // A low window keeps the bottom inset for the footer.
    const LayoutPage& low = compute(LayoutPageType::due, 1200, 400, 0, false, {0, 0, 0, 12, 0, 0});
    EXPECT_EQ(low.footerHeight, 12);
    EXPECT_EQ(low.bodyHeight, 400 - 60 - 12);
}

// Insets: the side ones lose 10 when positive; the header and pane grow by theirs.
TEST_F(LayoutPageTest, InsetsFollowTheWindow) {
    const LayoutPage& p = compute(LayoutPageType::due, 1200, 800, 2, true, {0, 0, 20, 8, 15, 30});
    EXPECT_EQ(p.insetLeft, 5);
    EXPECT_EQ(p.insetRight, 20);
    EXPECT_EQ(p.headerHeight, 80);
    EXPECT_EQ(p.leftWidth, 5);
    EXPECT_EQ(p.rightWidth, 220);
    EXPECT_EQ(p.completeTop, 16);
    EXPECT_EQ(p.footerHeight, 8);
    EXPECT_FALSE(p.portrait);
    EXPECT_TRUE(compute(LayoutPageType::due, 600, 800, 2).portrait);
}

// tre sets nothing of its own once documents exist: the flags stay false, sizes stay.
TEST_F(LayoutPageTest, TreKeepsTheLastSizes) {
    compute(LayoutPageType::due, 1200, 800, 1);
    const LayoutPage& p = compute(LayoutPageType::tre, 1000, 700, 2, true);
    EXPECT_FALSE(p.headerVisible || p.leftVisible || p.rightVisible || p.footerVisible);
    EXPECT_EQ(p.headerHeight, 60);
    EXPECT_EQ(p.rightWidth, 0);
    EXPECT_EQ(p.bodyHeight, 640);
}

// The family is read once per run: a later discovery answer changes nothing.
TEST_F(LayoutPageTest, LayoutTypeFixedAtFirstUse) {
    compute(LayoutPageType::uno, 1200, 800, 2);
    EXPECT_EQ(LayoutPage::layoutType(), LayoutPageType::uno);
    const LayoutPage& p = compute(LayoutPageType::due, 1200, 800, 2);
    EXPECT_EQ(LayoutPage::layoutType(), LayoutPageType::uno);
    EXPECT_TRUE(p.leftVisible);
}

// The preferences editor needs W >= 900 while editing; otherwise it is 250 wide.
TEST_F(LayoutPageTest, PreferenceFrame) {
    const LayoutPage& p = compute(LayoutPageType::due, 1200, 800, 2);
    EXPECT_TRUE(p.preferenceFits);
    EXPECT_EQ(p.preferenceWidth, 250);
    Signer::instance().selection.editing = true;
    compute(LayoutPageType::due, 900, 800, 2);
    EXPECT_TRUE(p.preferenceFits);
    EXPECT_EQ(p.preferenceWidth, 800);
    compute(LayoutPageType::due, 899, 800, 2);
    EXPECT_FALSE(p.preferenceFits);
    EXPECT_EQ(p.preferenceWidth, 800);
}
