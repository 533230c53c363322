/*
 * Checks how the machine moves between documents and drives the viewer: jumps by offset, selection
 * by key, zoom, and the panel, folder and support commands. A change of document emits
 * LoadingState, waits for the viewer, then emits LoadedState, and the tests stop the virtual clock
 * between those steps to see what holds at each. The fake viewer's ready flag decides whether the
 * wait ends early or runs to its limit.
 */
#include "omni_bloc_fixture.h"

namespace {

class NavigationTest : public OmniBlocTest {
protected:
    FakeWorkspaceViewer& viewer() { return services->fakeViewer; }
};

TEST_F(NavigationTest, JumpTargets) {
    // 1 rendered, 2 removed, 3 not rendered, 4 rendered, 5 rendered.
    addRendered(QStringLiteral("1.pdf"));
    addRendered(QStringLiteral("2.pdf"))->isRemoved = true;
    addDoc(QStringLiteral("3.pdf"));
    addRendered(QStringLiteral("4.pdf"));
    addRendered(QStringLiteral("5.pdf"));
    struct Case {
        int from;
        int delta;
        int to;  // the selection afterwards; from when nothing happens
    };
    // The sign of the delta gives the direction and its size does not matter: from 1, both 1 and 5
    // land on 4, the next document that is rendered and not removed, passing 2 and 3. From 4, both
    // -1 and -5 land on 1. With no target in that direction, or with delta 0, the selection stays.
    for (const Case& c :
         {Case{1, 1, 4}, Case{1, 5, 4}, Case{4, -1, 1}, Case{4, -5, 1}, Case{5, 1, 5}, Case{1, -1, 1}, Case{4, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
        MultidocService::instance().setDocSelected(c.from);
        take();
        send(std::make_shared<const OnDocJumpEvent>(c.delta), 2000);
        EXPECT_EQ(MultidocService::instance().getDocSelected(), c.to);
        // A jump without a target emits nothing at all, not even a loading state that ends at
        // once.
        EXPECT_EQ(take(), c.to == c.from ? Names{} : (Names{"LoadingState", "LoadedState"}));
    }
}

TEST_F(NavigationTest, AJumpWaitsForTheViewerAtMostOneSecond) {
    addRendered(QStringLiteral("1.pdf"));
    addRendered(QStringLiteral("2.pdf"));
    addRendered(QStringLiteral("3.pdf"));
    MultidocService::instance().setDocSelected(1);
    viewer().ready = false;
    send(std::make_shared<const OnDocJumpEvent>(1), 300);
    EXPECT_EQ(take(), Names{"LoadingState"});
    // This check falls 1290 ms after the event and the next one 1350 ms after it, so the
    // one-second limit starts to count some time after the event, not with it.
    time.advance(990);
    EXPECT_TRUE(take().empty());
    time.advance(60);
    EXPECT_EQ(take(), Names{"LoadedState"});  // no page change, no zoom
    EXPECT_TRUE(viewer().calls.isEmpty());
    EXPECT_TRUE(bloc->flags().swipeHintPending);  // three entries and more
    send<OnSwipeHintShownEvent>();
    EXPECT_FALSE(bloc->flags().swipeHintPending);  // the page showed it

    // With the viewer ready, 400 ms are enough for the page change and the zoom that the timed-out
    // jump left out.
    viewer().ready = true;
    send(std::make_shared<const OnDocJumpEvent>(1), 400);
    EXPECT_EQ(viewer().calls, (QStringList{"goToPage 1 top", "zoomBy 0.8"}));
}

// The loading view covers the pages: a field gesture going on ends with the loading state, before
// the selection ends.
TEST_F(NavigationTest, ALoadingStateEndsAFieldGesture) {
    addRendered(QStringLiteral("1.pdf"));
    addRendered(QStringLiteral("2.pdf"));
    MultidocService::instance().setDocSelected(1);
    // A viewer that is not ready holds the machine in the loading step, so the flag checked below
    // was cleared by then and not by a later LoadedState.
    viewer().ready = false;
    MultidocService::instance().fieldManipulating = true;
    send(std::make_shared<const OnDocJumpEvent>(1), 300);
    EXPECT_EQ(take(), Names{"LoadingState"});
    EXPECT_FALSE(MultidocService::instance().fieldManipulating);
}

TEST_F(NavigationTest, SelectingADocument) {
    auto one = addRendered(QStringLiteral("1.pdf"));
    auto two = addRendered(QStringLiteral("2.pdf"));
    MultidocService::instance().setDocSelected(one->index);
    MultidocService::instance().fieldManipulating = true;

    send(std::make_shared<const OnDocSelectEvent>(one->key, 3), 500);  // already selected
    // An unknown key and the key of the selected document are both ignored, even after 500 ms.
    send(std::make_shared<const OnDocSelectEvent>(QStringLiteral("nope"), 3), 500);
    EXPECT_TRUE(take().empty());

    // Page 0 is passed on to the viewer as it is, which the goToPage call below confirms.
    send(std::make_shared<const OnDocSelectEvent>(two->key, 0));
    EXPECT_EQ(take(), Names{"LoadingState"});
    time.advance(200);
    EXPECT_EQ(take(), Names{"LoadedState"});
    EXPECT_EQ(MultidocService::instance().getDocSelected(), two->index);
    EXPECT_EQ(viewer().calls, (QStringList{"goToPage 0 top", "zoomBy 0.8"}));
    EXPECT_FALSE(MultidocService::instance().fieldManipulating);

    // With two entries (the placeholder and one document) no swipe hint.
    DocumentsStack::instance().getByKey(one->key)->isRemoved = true;
    // Set beforehand so that false afterwards shows the selection cleared the hint, not that it
    // was never set.
    bloc->presetFlags().swipeHintPending = true;
    send(std::make_shared<const OnDocSelectEvent>(one->key, 1), 200);
    EXPECT_FALSE(bloc->flags().swipeHintPending);
}

TEST_F(NavigationTest, AMissingViewerIsANoOp) {
    auto one = addRendered(QStringLiteral("1.pdf"));
    addRendered(QStringLiteral("2.pdf"));
    MultidocService::instance().setDocSelected(one->index);
    services->withViewer = false;
    // Without a viewer the jump must leave the selection where it was. The zoom and the field
    // command have no result to compare; they just have to return.
    send(std::make_shared<const OnDocJumpEvent>(1), 2000);
    send<OnZoomInDocumentEvent>();
    send(std::make_shared<const OnFieldAddEvent>(MySignType::cades));
    EXPECT_EQ(MultidocService::instance().getDocSelected(), one->index);
}

TEST_F(NavigationTest, ZoomStaysWithinTheViewLimits) {
    for (int i = 0; i < 30; ++i)
        send<OnZoomInDocumentEvent>();
    // Thirty steps are more than the range holds, and the value must equal the limit itself: the
    // last step is cut to it.
    EXPECT_DOUBLE_EQ(viewer().zoom, viewer().maxZoom);
    for (int i = 0; i < 30; ++i)
        send<OnZoomOutDocumentEvent>();
    EXPECT_DOUBLE_EQ(viewer().zoom, viewer().minZoom);
    // Zooming acts on the viewer alone and emits no state.
    EXPECT_TRUE(take().empty());
}

TEST_F(NavigationTest, DocTabsFolderSupportAndPanels) {
    send<OnShowDocTabsEvent>();  // only the placeholder
    EXPECT_TRUE(take().empty());
    auto doc = addRendered(QStringLiteral("1.pdf"));
    send<OnShowDocTabsEvent>();
    EXPECT_TRUE(bloc->flags().rightPanelForced);
    // Asserted, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->layoutChange, OmniLayoutType::changed);  // emitted without update
    take();

    send(std::make_shared<const OnGotoFolderEvent>(doc->key));
    send(std::make_shared<const OnGotoFolderEvent>(QStringLiteral("nope")));
    QStringList told;
    // Connected before the call that succeeds, so the single entry in told also shows that a
    // support page that opens raises no notice.
    QObject::connect(bloc.get(), &OmniBloc::noticeRaised, [&](const QString& key) { told << key; });
    send<OnToPageSupport>();
    EXPECT_EQ(services->calls, (QStringList{"gotoFinder " + doc->fullPath, "openSupportPage"}));
    services->supportOpens = false;
    send<OnToPageSupport>();
    EXPECT_EQ(told, QStringList{OnToPageSupport::kOpenFailed});

    send<OnShowingGlobalPreferenceEvent>();
    send<OnHideGlobalPreferenceEvent>();
    send<OnOmniSettingsEvent>();
    send<OnOmniSettingsClosingEvent>();
    // Four events give five states, since showing the global preferences emits a loading state
    // before the shown one.
    EXPECT_EQ(take(), (Names{"GlobalPreferenceLoadingState", "GlobalPreferenceShowState", "GlobalPreferenceHiddenState",
                             "AuthStateShowSettings", "AuthStateSettingsHiddenState"}));
}

}  // namespace
