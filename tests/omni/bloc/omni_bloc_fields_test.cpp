/*
 * Sends field events to the workspace machine and checks three things after each: the state names
 * it emitted, the fields held by the shared FieldsService, and the calls made on the fake viewer
 * or services. Tests put documents and fields straight into the singletons, call take() to drop
 * what the preparation emitted, then send the event under test. The machine reads the same
 * singletons, so a selected document has to be set before a field is added. Selecting a field of
 * another document is the one case here that needs the virtual clock to move.
 */
#include "omni_bloc_fixture.h"

#include "core/models/document_signature.h"

namespace {

class FieldHandlersTest : public OmniBlocTest {
protected:
    // The machine's handlers work on this same instance, so a field made here can be addressed by
    // its key in an event.
    FieldsService& fields() { return FieldsService::instance(); }
    // An existing signature of doc at level, on page 2.
    FieldsService::Handle signatureOf(const DocumentsStack::Document& doc, const QString& id, int level) {
        // The level ties the signature to a level box, and the square gives it a page.
        // SignedBoxesAndLevelBoxes needs both: it finds the signature through its level and
        // expects the viewer to go to its page.
        auto signature = std::make_shared<DocumentSignature>();
        signature->id = id;
        signature->level = level;
        SignatureSquare square;
        square.page = 2;
        signature->appearance.squares.push_back(square);
        return fields().addSignatureBox(*doc, doc->index, doc->fileName, signature);
    }
};

TEST_F(FieldHandlersTest, KindCommandsToggleAndTheCompleteButtonFollowsTheFields) {
    auto doc = addRendered(QStringLiteral("a.xml"), false);
    MultidocService::instance().setDocSelected(doc->index);
    LogCapture log;
    send(std::make_shared<const OnFieldAddEvent>(MySignType::xades));
    // The extra parentheses keep the commas of the braced list from being read as macro arguments;
    // a list of one name needs none.
    EXPECT_EQ(take(), (Names{"FieldsUpdableState", "FieldSettingState"}));
    EXPECT_EQ(fields().numSigningFields(), 1);
    EXPECT_TRUE(bloc->flags().completeButtonVisible);
    EXPECT_TRUE(MultidocService::instance().selected.hasXades);  // the flags were recomputed
    EXPECT_EQ(services->fakeViewer.calls, (QStringList{"goToPage 1 top", "zoomBy 0.8", "relayout"}));
    EXPECT_NE(log.find(QStringLiteral("BLC.OMN.ADD.FIELD: ")), nullptr);

    send(std::make_shared<const OnFieldAddEvent>(MySignType::xades));  // the same command removes it
    EXPECT_EQ(fields().numSigningFields(), 0);
    EXPECT_FALSE(bloc->flags().completeButtonVisible);

    // Nothing selected: no field is made, so no Complete button.
    MultidocService::instance().setDocSelected(0);
    send(std::make_shared<const OnFieldAddEvent>(MySignType::cades));
    EXPECT_FALSE(bloc->flags().completeButtonVisible);
}

TEST_F(FieldHandlersTest, SelectingAFieldOfAnotherDocumentSwitchesFirst) {
    auto one = addRendered(QStringLiteral("1.xml"), false);
    auto two = addRendered(QStringLiteral("2.xml"), false);
    MultidocService::instance().setDocSelected(two->index);
    // The field goes to the selected document, so two is selected while it is made and one is
    // selected again before the event.
    const auto field = fields().addSignXadesHandle();
    MultidocService::instance().setDocSelected(one->index);
    take();

    send(std::make_shared<const OnFieldSelectEvent>(field->key));
    EXPECT_EQ(take(), Names{"FieldSelectedState"});
    EXPECT_EQ(MultidocService::instance().getDocSelected(), two->index);
    // The first FieldSelectedState comes with the document switch, before the field itself is
    // selected. The selection and a second state follow within 200 ms.
    EXPECT_FALSE(fields().isFieldSelected(MySignState::added, field->key));
    time.advance(200);
    EXPECT_EQ(take(), Names{"FieldSelectedState"});
    EXPECT_TRUE(fields().isFieldSelected(MySignState::added, field->key));

    // A field removed during the wait is not selected afterwards.
    fields().unselectField();
    // Going back to one forces another document switch, so the removal below falls inside the
    // wait. The single state expected afterwards is the one emitted at once; the delayed one must
    // not come.
    MultidocService::instance().setDocSelected(one->index);
    send(std::make_shared<const OnFieldSelectEvent>(field->key));
    fields().removeFieldByKey(field->key);
    time.advance(200);
    EXPECT_EQ(take(), Names{"FieldSelectedState"});
    EXPECT_EQ(fields().getFieldSigningSelected(), nullptr);
}

TEST_F(FieldHandlersTest, SignedBoxesAndLevelBoxes) {
    auto p7m = addRendered(QStringLiteral("a.p7m"), false);
    p7m->p7mLevels = 2;
    MultidocService::instance().setDocSelected(p7m->index);
    const auto levelOne = fields().addCaDESCommandHandle(p7m->key, 2, QStringLiteral("a.pdf.p7m"));
    const auto levelTwo = fields().addCaDESCommandHandle(p7m->key, 2, QStringLiteral("a.pdf"));
    // The signature sits on the level of levelOne, which leaves levelTwo as the level box with
    // nothing to select.
    const auto signature = signatureOf(p7m, QStringLiteral("s1"), levelOne->level);
    ASSERT_TRUE(levelOne && levelTwo && signature);
    const auto toSign = fields().addSignCadesHandle();
    take();

    // Each of these keys exists but is the wrong kind for its event, and none may emit a state: an
    // empty level, a signed box sent to the selection of fields to sign, and a field to sign sent
    // to the signed details.
    send(std::make_shared<const OnSignedSelectEvent>(levelTwo->key, true));  // a level without signatures
    send(std::make_shared<const OnFieldSelectEvent>(signature->key));        // a signed box
    send(std::make_shared<const OnSignedDetailEvent>(toSign->key));          // a field to sign
    EXPECT_TRUE(take().empty());

    // The viewer starts on page 1, so reaching the signature's page 2 shows as a recorded call.
    // Selecting the level box selects the signature on that level, not the level box.
    services->fakeViewer.page = 1;
    send(std::make_shared<const OnSignedSelectEvent>(levelOne->key, true));
    EXPECT_EQ(take(), Names{"FieldSignedSelectedState"});
    EXPECT_TRUE(fields().isFieldSelected(MySignState::signed_, signature->key));
    EXPECT_EQ(services->fakeViewer.calls.last(), QStringLiteral("goToPage 2 topCenter"));
    send(std::make_shared<const OnSignedSelectEvent>(signature->key, false));
    send(std::make_shared<const OnSignedDetailEvent>(signature->key));
    EXPECT_EQ(take(), (Names{"FieldsUpdableState", "FieldSignedSelectedState"}));

    send(std::make_shared<const OnP7mExtractEvent>(levelOne->key, 1));
    send(std::make_shared<const OnP7mExtractEvent>(signature->key, 1));  // not a level box
    EXPECT_EQ(services->calls, QStringList{"extractCadesContent " + p7m->key + " 1"});
}

TEST_F(FieldHandlersTest, OptionChangesAndRemovals) {
    auto doc = addRendered(QStringLiteral("a.xml"), false);
    MultidocService::instance().setDocSelected(doc->index);
    const auto cades = fields().addSignCadesHandle();
    const auto stamp = fields().addSignTimestampHandle();
    // The fields were added through the service and not by an event, so the button flag has to be
    // set by hand to match them.
    bloc->presetFlags().completeButtonVisible = true;
    take();

    send(std::make_shared<const OnFieldTspChangeEvent>(cades->key));
    send(std::make_shared<const OnFieldCadesTypeChangeEvent>(cades->key, CadesTypeList::parallel));
    send(std::make_shared<const OnFieldTimestampModeChangeEvent>(stamp->key, TimestampMode::detached));
    send(std::make_shared<const OnFieldTspChangeEvent>(QStringLiteral("gone|p|1")));  // no such field
    // Four events but three states: the unknown key changes nothing and emits nothing.
    EXPECT_EQ(take(), (Names{"FieldSettingState", "FieldSettingState", "FieldSettingState"}));
    EXPECT_TRUE(cades->fieldSettings.tsp);
    EXPECT_EQ(cades->fieldSettings.cadesType, CadesTypeList::parallel);
    EXPECT_EQ(stamp->fieldSettings.timestampMode, TimestampMode::detached);

    send(std::make_shared<const OnFieldRemoveEvent>(cades->key));
    // The timestamp field is still there, so the button stays.
    EXPECT_TRUE(bloc->flags().completeButtonVisible);
    // The last field: the button goes before the state is emitted.
    bool hiddenAtEmit = false;
    // The slot runs during the emission and reads the flag at that moment. A check after send()
    // could not tell whether the button was hidden before or after the state went out.
    QObject::connect(bloc.get(), &BlocBase::stateChanged, [&] { hiddenAtEmit = !bloc->flags().completeButtonVisible; });
    send(sharedEvent<OnFieldRemoveAllEvent>());
    EXPECT_TRUE(hiddenAtEmit);
    EXPECT_EQ(fields().numSigningFields(), 0);
    send<OnFieldAppearanceChangedEvent>();
    send<OnFieldHidePreferenceEvent>();
    // One state for each of the four events since the last take(): the single removal, the removal
    // of the rest, the appearance change and the hidden preference.
    EXPECT_EQ(take(), (Names{"FieldsUpdableState", "FieldsUpdableState", "FieldsUpdableState", "FieldsUpdableState"}));
}

}  // namespace
