/*
 * Drives the state machine with events and checks the names of the states it emits, the calls its
 * fake services noted and the shared services it changed. A test sends an event and then drains
 * the gathered names with take(), so a later take() shows just what came after it. Delayed work
 * runs on virtual time and moves on when a test advances the clock. DocumentsStack keeps a
 * placeholder entry, so an emptied list still counts 1.
 */
#include "omni_bloc_fixture.h"

#include <typeindex>

namespace {

TEST_F(OmniBlocTest, StartsInLanguageStateWithHandlersInRegistrationOrder) {
    EXPECT_STREQ(bloc->state()->name(), "LanguageState");
    const auto& order = bloc->handledEvents();
    ASSERT_EQ(order.size(), 56u);  // the extract event has its own place
    EXPECT_EQ(order[0], std::type_index(typeid(OnToPageSupport)));
    EXPECT_EQ(order[3], std::type_index(typeid(OnDragEvent)));
    EXPECT_EQ(order[27], std::type_index(typeid(OnP7mExtractEvent)));  // between 27 and 28
    EXPECT_EQ(order[33], std::type_index(typeid(ProcessEvent)));
    EXPECT_EQ(order[52], std::type_index(typeid(OnOmniSettingsClosingEvent)));
    EXPECT_EQ(order[53], std::type_index(typeid(OnFilesRefusedEvent)));
    EXPECT_EQ(order[54], std::type_index(typeid(OnSwipeHintShownEvent)));
    EXPECT_EQ(order[55], std::type_index(typeid(OnOtpChangedEvent)));
    for (const char* name : {"imgText", "txtText", "textReason"})
        EXPECT_NE(OmniBloc::basicValidator().getController(QLatin1String(name)), nullptr);

    // A second machine adds no second set of fields.
    const auto img = OmniBloc::basicValidator().getController(QStringLiteral("imgText"));
    OmniBloc second(services);
    // Equality with the controller fetched before the second machine shows that the first one was
    // kept, not replaced by an equal one.
    EXPECT_EQ(OmniBloc::basicValidator().getController(QStringLiteral("imgText")), img);
}

TEST_F(OmniBlocTest, UploadThroughTheDialogLoadsAndEndsLoaded) {
    addDoc(QStringLiteral("a.pdf"));
    // The fake dialog reports one file taken; with 0, as in IntakeRoads, the same event stops
    // after DocUploaingState.
    services->addedFiles = 1;
    send<OnUploadEvent>();
    EXPECT_EQ(take(), (Names{"DocUploaingState", "LoadedState"}));
    EXPECT_TRUE(bloc->flags().rightPanelForced);
    EXPECT_EQ(services->calls, (QStringList{"pickFile", "analyzeDocuments", "loading"}));
    EXPECT_EQ(services->fakeViewer.calls, QStringList{"createPdfHandles"});
    EXPECT_EQ(DocumentsStack::instance().lastAddedCount, 1);
    EXPECT_EQ(UploadService::instance().selectingStatus, SelectingStatusType::finished);
    time.advance(2000);  // both subscriptions were cancelled
    EXPECT_TRUE(take().empty());
}

TEST_F(OmniBlocTest, IntakeRoads) {
    // A cancelled dialog stops at the first state.
    services->addedFiles = 0;
    send<OnUploadEvent>(1000);
    EXPECT_EQ(take(), Names{"DocUploaingState"});
    EXPECT_FALSE(bloc->flags().rightPanelForced);

    // A failed loading ends in FailedState.
    services->loadingEnds = UploadingStatusType::failed;
    // The drop goes on to the loading although addedFiles is still 0 from the cancelled dialog;
    // the fake loading then reports failed, which gives the second state.
    send(std::make_shared<const OnDragEvent>(std::vector<DroppedFile>{{QStringLiteral("/x.pdf")}}));
    EXPECT_EQ(take(), (Names{"DocUploaingState", "FailedState"}));

    // The handed-over file loads without DocUploaingState; a failure still ends the selecting.
    services->failing = QStringList{"analyzeDocuments"};
    // Preset to selecting so that the finished checked below can only come from handling this
    // event, even though the analysis throws the road off with an error.
    UploadService::instance().selectingStatus = SelectingStatusType::selecting;
    // The capture has to exist before the event is sent, or the error line would be missed.
    LogCapture log;
    send<OnUploadNativeEvent>();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(UploadService::instance().selectingStatus, SelectingStatusType::finished);
    const LogRecord* error = log.find(QStringLiteral("ERROR: fake analyzeDocuments"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->level, LogLevel::SEVERE);
}

// Refused files are named once, from a drop or a hand-over; a drop that took nothing loads nothing.
TEST_F(OmniBlocTest, RefusedFilesReachThePageAndNothingElseChanges) {
    const RefusedFile broken{QStringLiteral("broken.pdf"), RefusedFile::kDamaged};
    services->refusing = {broken};
    send(std::make_shared<const OnDragEvent>(std::vector<DroppedFile>{{QStringLiteral("/broken.pdf")}}));
    // ASSERT, because the reference cast on the next line throws std::bad_cast if the last state
    // is of another type.
    ASSERT_EQ(take(), (Names{"DocUploaingState", "DocRefusedState"}));
    EXPECT_EQ(dynamic_cast<const DocRefusedState&>(*bloc->state()).refused, std::vector<RefusedFile>{broken});
    EXPECT_EQ(services->calls, QStringList{"dropFile"});
    EXPECT_FALSE(bloc->flags().rightPanelForced);
    // 1 is the placeholder alone: the refused file never entered the stack.
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);

    // With a file taken beside it, the refusal comes first and the loading goes on.
    addDoc(QStringLiteral("a.pdf"));
    // services->refusing still holds broken.pdf from the first drop, so one of these two files is
    // refused and the other is loaded.
    send(std::make_shared<const OnDragEvent>(
        std::vector<DroppedFile>{{QStringLiteral("/broken.pdf")}, {QStringLiteral("/a.pdf")}}));
    EXPECT_EQ(take(), (Names{"DocUploaingState", "DocRefusedState", "LoadedState"}));
    // The refused list is already emptied by the time the state is out, so a later event cannot
    // name the same file again.
    EXPECT_TRUE(UploadService::instance().takeRefused().empty());

    const RefusedFile folder{QStringLiteral("folder.pdf"), RefusedFile::kUnreadable};
    send(std::make_shared<const OnFilesRefusedEvent>(std::vector<RefusedFile>{folder}));
    ASSERT_EQ(take(), Names{"DocRefusedState"});
    EXPECT_EQ(dynamic_cast<const DocRefusedState&>(*bloc->state()).refused, std::vector<RefusedFile>{folder});
}

TEST_F(OmniBlocTest, InitResetsPresentDocumentsAndFollowsTheLoadingPoll) {
    LogCapture log;
    send(std::make_shared<const OnInitEvent>());
    EXPECT_TRUE(take().empty());  // only the placeholder: nothing but the end line
    EXPECT_NE(log.find(QStringLiteral("OB.INIT.END")), nullptr);
    EXPECT_EQ(log.find(QStringLiteral("OB.INIT.RESET")), nullptr);

    addDoc(QStringLiteral("a.pdf"));
    // Keeps the fake loading open, so that LoadedState can come only from the poll and not from
    // the loading call itself.
    services->loadingEnds = UploadingStatusType::waiting;
    send(std::make_shared<const OnInitEvent>());
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);  // the documents left the list
    EXPECT_EQ(take(), Names{"LoadingState"});
    time.advance(200);            // no user document waits any more: the poll says completed
    EXPECT_TRUE(take().empty());  // 400 ms before the final state
    time.advance(400);
    EXPECT_EQ(take(), Names{"LoadedState"});
    // A poll left running after LoadedState would emit again within these 2000 ms.
    time.advance(2000);
    EXPECT_TRUE(take().empty());
}

TEST_F(OmniBlocTest, RemovingAllDocuments) {
    addDoc(QStringLiteral("a.pdf"));
    // Starts from true, so the false below proves that the removal cleared the flag.
    bloc->presetFlags().completeButtonVisible = true;
    send<OnDeleteDocumentsEvent>();
    EXPECT_EQ(take(), Names{"DocResettingState"});
    EXPECT_FALSE(bloc->flags().completeButtonVisible);
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);
    // The removal has two steps: the stack is emptied at once under DocResettingState, and
    // DocUploadedState follows 200 ms later.
    time.advance(200);
    EXPECT_EQ(take(), Names{"DocUploadedState"});
    time.advance(2000);
    EXPECT_TRUE(take().empty());
}

TEST_F(OmniBlocTest, SignedUnsavedDocumentsAreNeverRemovedByOneTap) {
    auto doc = addDoc(QStringLiteral("a.pdf"));
    doc->isSignedUnsaved = true;
    services->toSave = true;
    LogCapture log;
    send(std::make_shared<const OnDeleteDocumentEvent>(doc->key), 500);
    send<OnDeleteDocumentsEvent>(500);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(services->calls, QStringList());
    // 2 is the placeholder plus a.pdf: neither the single nor the general removal took the
    // document.
    EXPECT_EQ(DocumentsStack::instance().numActiveDoc(), 2);
    EXPECT_EQ(log.find(QStringLiteral("DELETE.DOCUMENT.REFUSED"))->level, LogLevel::WARNING);

    // services->toSave stays true here, so it is the document's own flag that holds back the
    // removal of a single document.
    doc->isSignedUnsaved = false;
    bloc->presetFlags().completeButtonVisible = true;
    send(std::make_shared<const OnDeleteDocumentEvent>(doc->key));
    EXPECT_EQ(services->calls, QStringList{"deleteDocument " + doc->key});
    EXPECT_FALSE(bloc->flags().completeButtonVisible);  // no fields to sign left
    // The gathered states are read directly instead of through take(), because the layout change
    // is needed and take() gives only names.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->layoutChange, OmniLayoutType::changing);
}

TEST_F(OmniBlocTest, CloseCancelsThePollsAndSilencesTheMachine) {
    addDoc(QStringLiteral("a.pdf"));
    services->loadingEnds = UploadingStatusType::waiting;
    send(std::make_shared<const OnInitEvent>(), 200);
    ASSERT_EQ(take(), Names{"LoadingState"});
    bloc->close();
    // In the init test the same loading reaches LoadedState 600 ms after its event, so 5000 ms
    // would show a poll that outlived close().
    time.advance(5000);
    EXPECT_TRUE(take().empty());
    // An event added after close() is dropped quietly: it emits no state.
    bloc->add(sharedEvent<OnShowingGlobalPreferenceEvent>());
    time.advance(0);
    EXPECT_TRUE(take().empty());
}

TEST_F(OmniBlocTest, ProgressPollsStopAfterTenThousandValues) {
    send(sharedEvent<ProcessEvent>());
    // Discards what the event emitted at once, so that the count below holds poll values only.
    take();
    // One value every 200 ms: 10,000 values take 2,000,000 ms. The further 10,000 ms below would
    // bring 50 more if the poll had no end.
    time.advance(200LL * 10'000);
    EXPECT_EQ(take().size(), 10'000u);
    time.advance(10'000);
    EXPECT_TRUE(take().empty());
}

}  // namespace
