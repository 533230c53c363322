#include "documents_fixture.h"
#include "signing_fixture.h"

#include "core/models/document_signature.h"
#include "documents/multidoc_service.h"
#include "signatures/analysis/documents_signatures.h"

#include <map>

namespace {

// Viewer bindings for the tests: each document may have one, made with some index.
class FakeViewers final : public DocumentViewers {
public:
    // An empty optional means that the document has no viewer. setSignedFields then leaves out
    // that document's signatures, but keeps the level boxes of an envelope.
    std::optional<int> bindingIndex(const QString& docKey) const override {
        const auto it = bindings.find(docKey);
        return it == bindings.end() ? std::nullopt : std::optional<int>(it->second);
    }
    // Records the key and keeps the binding, so a second setSignedFields in the same test still
    // finds it.
    void invalidate(const QString& docKey) override { invalidated.push_back(docKey); }

    std::map<QString, int> bindings;
    QStringList invalidated;
};

class LoadingTest : public DocumentsTest {
protected:
    // The base fixture goes first, then the hooks. They point into this test object while the
    // service is a singleton, so each test must put its own in place.
    void SetUp() override {
        DocumentsTest::SetUp();
        MultidocService& service = MultidocService::instance();
        // This lambda is a coroutine, and its captured this lives in the closure, not in the
        // coroutine frame. The closure stored in the service must therefore stay in place until
        // the task ends.
        service.analysis.analyze = [this](AnalysisBackend::Document doc) -> QCoro::Task<> {
            analysed << doc->fileName;
            // Selected by key while it is analysed.
            EXPECT_EQ(DocumentsStack::instance().selectedKey, doc->key);
            doc->isAnalyzed = true;
            co_return;
        };
        service.setViewers(&viewers);
        service.onOmniMenusReset = [this] { ++menuResets; };
        service.uploadingStatus.init(0);
        service.signProgress = SignProgressStatus();
    }

    // The viewer of the selected document renders it, unless it is in refused or silent.
    void renderSelected() {
        // Index 0 is the placeholder and is never drawn. A document already rendered or failed is
        // passed over, so a normal one enters shownOrder once. A silent one gets neither flag here
        // and is listed again at each call until the service marks it failed.
        const auto doc = DocumentsStack::instance().get(DocumentsStack::instance().selectedIndex);
        if (!doc || doc->index < 1 || doc->isRendered || doc->isRenderFailed)
            return;
        shownOrder << doc->fileName;
        // A refusal is reported at once through renderFailed. Silence reports nothing, so only the
        // service's time limit can end the wait.
        if (refused.contains(doc->fileName))
            MultidocService::instance().renderFailed(doc->key, QStringLiteral("the engine refused it"));
        else if (!silent.contains(doc->fileName))
            doc->isRendered = true;
    }
    void load() {
        drive(MultidocService::instance().loading(), time, [this] { renderSelected(); });
    }

    // A negative level makes a PAdES signature with one square on the given page. A level of 0 or
    // more makes a CAdES one, which has no square, so its page argument is not used.
    static std::shared_ptr<const DocumentSignature> signature(const QString& id, int page, int level = -1) {
        auto s = std::make_shared<DocumentSignature>();
        s->id = id;
        s->level = level;
        s->signatureType.type = level < 0 ? MySignType::pades : MySignType::cades;
        if (level < 0)
            s->appearance.squares.push_back({page, 10, 20, 110, 70});
        return s;
    }

    VirtualTime time;
    FakeViewers viewers;
    // A reference to the singleton's own list: what a test pushes here is what the service reads,
    // and clearing it clears the shared state.
    std::vector<DocumentSignatures>& results = DocumentsSignatures::instance().documentSignatures;
    QStringList analysed;
    QStringList shownOrder;
    QStringList refused;
    QStringList silent;
    int menuResets = 0;
};

}  // namespace

TEST_F(LoadingTest, OneDocumentIsSelectedUntilItRendersAndStaysSelected) {
    const auto doc = addDoc("a.pdf");
    load();
    EXPECT_TRUE(doc->isRendered);
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 1);
    EXPECT_EQ(MultidocService::instance().uploadingStatus.status, UploadingStatusType::completed);
    EXPECT_TRUE(MultidocService::instance().selected.isPdf);
    EXPECT_EQ(menuResets, 1);
}

// renderSelected draws just the selected document, so shownOrder proves that loading moved the
// selection through 1, 2 and 3 before returning it to 1.
TEST_F(LoadingTest, DocumentsRenderOneAfterAnother) {
    addDoc("a.pdf");
    addDoc("b.xml");
    addDoc("c.pdf");
    load();
    EXPECT_EQ(shownOrder, QStringList({"a.pdf", "b.xml", "c.pdf"}));
    EXPECT_EQ(DocumentsStack::instance().numToRenderDoc(), 0);
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 1);
}

TEST_F(LoadingTest, AllRenderedMakesNoPollAndLeavesTheStatusAsInitSetIt) {
    addDoc("a.pdf")->isRendered = true;
    addDoc("b.pdf")->isRendered = true;
    const qint64 start = time.nowMs();
    // Called directly, without drive: a QCoro task starts running at the call, so with nothing to
    // render it has already finished when it is returned.
    auto task = MultidocService::instance().loading();
    // Done without any wait.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(time.nowMs(), start);
    EXPECT_EQ(MultidocService::instance().uploadingStatus.status, UploadingStatusType::waiting);
    EXPECT_EQ(MultidocService::instance().uploadingStatus.percent, 0);
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 1);
}

TEST_F(LoadingTest, FinalSelectionPrefersTheFirstSignedThenTheLastAdded) {
    addDoc("a.pdf");
    const auto b = addDoc("b.pdf");
    addDoc("c.pdf");
    addDoc("d.pdf");
    // b.pdf has index 2, while a count of 2 last added among four documents would give 4 - 2 + 1 =
    // 3. The expected 2 shows that the signed key wins.
    DocumentsStack::instance().firstSignedKey = b->key;
    DocumentsStack::instance().lastAddedCount = 2;
    load();
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 2);

    // A first signed key that no document has falls through to the first document.
    DocumentsStack::instance().firstSignedKey = QStringLiteral("gone");
    load();
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 1);

    // Only an empty key lets the count decide: 4 - 2 + 1 = 3, the first of the two last added. The
    // unknown key above led to 1 although the count was 2 then as well.
    DocumentsStack::instance().firstSignedKey.clear();
    load();
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 3);

    // A count left from before a reset never selects the placeholder.
    ASSERT_TRUE(MultidocService::instance().reset());
    // With one document and a count of 2 the same sum gives 1 - 2 + 1 = 0, the placeholder's
    // index, so the selection has to fall back to 1.
    addDoc("e.pdf");
    load();
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 1);
}

TEST_F(LoadingTest, DocumentsThatCannotRenderAreMarkedFailedAndLoadingEnds) {
    const auto empty = addDoc("empty.pdf");
    // The optional holds a value here, but an empty one. Such a document fails without ever being
    // selected for the viewer, as the shownOrder check below confirms.
    empty->content = QByteArray();
    const auto broken = addDoc("broken.pdf");
    const auto silentDoc = addDoc("silent.pdf");
    const auto good = addDoc("good.pdf");
    refused << "broken.pdf";
    silent << "silent.pdf";

    LogCapture logs;
    const qint64 start = time.nowMs();
    load();

    EXPECT_TRUE(empty->isRenderFailed);
    EXPECT_TRUE(broken->isRenderFailed);
    EXPECT_TRUE(silentDoc->isRenderFailed);
    EXPECT_TRUE(good->isRendered);
    EXPECT_FALSE(shownOrder.contains("empty.pdf"));
    // Failed documents count as dealt with: the status still ends as completed, not as failed.
    EXPECT_EQ(MultidocService::instance().uploadingStatus.status, UploadingStatusType::completed);
    // The silent document has to wait out the whole limit in virtual time. The other documents may
    // add to it, hence a lower bound and not an exact value.
    EXPECT_GE(time.nowMs() - start, MultidocService::kRenderLimitMs);
    EXPECT_NE(logs.find("SRV.MULTIDOC.RENDER.FAILED: silent.pdf|no answer from the viewer"), nullptr);
}

TEST_F(LoadingTest, SelectionSetsTheFlagsOfTheSelectedDocument) {
    const auto pdf = addDoc("a.pdf");
    const auto xml = addDoc("b.xml");
    FieldsService& fields = FieldsService::instance();
    // FieldsService adds a handle to the document selected at that moment, so each selectByKey
    // must come before the handles meant for that document.
    DocumentsStack::instance().selectByKey(xml->key);
    fields.addSignXadesHandle();
    fields.addSignTimestampHandle();
    DocumentsStack::instance().selectByKey(pdf->key);
    fields.addSignCadesHandle();

    MultidocService& service = MultidocService::instance();
    ASSERT_EQ(service.setDocSelected(1), pdf);
    EXPECT_TRUE(MultidocService::instance().selected.isPdf);
    EXPECT_FALSE(MultidocService::instance().selected.isXml);
    EXPECT_TRUE(MultidocService::instance().selected.hasCades);
    EXPECT_FALSE(MultidocService::instance().selected.hasXades);
    EXPECT_FALSE(MultidocService::instance().selected.hasTimestamp);

    ASSERT_EQ(service.setDocSelected(2), xml);
    EXPECT_FALSE(MultidocService::instance().selected.isPdf);
    EXPECT_TRUE(MultidocService::instance().selected.isXml);
    EXPECT_FALSE(MultidocService::instance().selected.hasCades);
    EXPECT_TRUE(MultidocService::instance().selected.hasXades);
    EXPECT_TRUE(MultidocService::instance().selected.hasTimestamp);
    EXPECT_EQ(service.getDocName(), "b.xml");
    EXPECT_EQ(service.getDocSelectedKey(), xml->key);

    // An index no document has: nothing selected anew, every flag down.
    EXPECT_EQ(service.setDocSelected(7), nullptr);
    EXPECT_FALSE(MultidocService::instance().selected.isXml || MultidocService::instance().selected.hasXades ||
                 MultidocService::instance().selected.hasTimestamp);
    EXPECT_EQ(service.getDocSelected(), 2);
}

// Selected and deleted are indexes from 1. A removed document keeps its place, so the others are
// not renumbered: deleting 2 of 3 selects 3, which is still c.pdf. The next document is preferred,
// the previous one is taken when there is none after it, and deleting an unselected document
// leaves the selection alone.
TEST_F(LoadingTest, DeletingChoosesTheNextSelection) {
    struct Case {
        const char* name;
        int selected;
        int deleted;
        int expected;
    };
    const std::vector<Case> cases = {
        {"selected last", 3, 3, 2},
        {"selected middle", 2, 2, 3},
        {"another one", 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stack and the results are shared by the cases, so both are emptied to make the new
        // documents start at index 1 again.
        clean();
        results.clear();
        const std::vector<DocumentsStack::Document> docs = {addDoc("a.pdf"), addDoc("b.pdf"), addDoc("c.pdf")};
        const auto victim = docs[static_cast<std::size_t>(c.deleted - 1)];
        // Selected just to give the victim a field. The selection that the case is about is set by
        // setDocSelected below, after the field is added.
        DocumentsStack::instance().selectByKey(victim->key);
        FieldsService::instance().addSignCadesHandle();
        results.push_back({victim->key, {signature("S", 1)}});
        MultidocService::instance().setDocSelected(c.selected);

        runTask(MultidocService::instance().deleteDocument(victim->key));

        EXPECT_EQ(MultidocService::instance().getDocSelected(), c.expected);
        // The victim's shared pointer keeps the object alive after deletion, so its flag and its
        // emptied content can still be read.
        EXPECT_TRUE(victim->isRemoved);
        EXPECT_FALSE(victim->content.has_value());
        EXPECT_TRUE(FieldsService::instance().getPdfFieldByDoc(victim->key).empty());
        EXPECT_TRUE(results.empty());
    }
}

TEST_F(LoadingTest, DeletingTheOnlyDocumentResetsEverything) {
    const auto doc = addDoc("a.pdf");
    DocumentsStack::instance().selectByKey(doc->key);
    FieldsService::instance().addSignCadesHandle();
    results.push_back({doc->key, {signature("S", 1)}});
    runTask(MultidocService::instance().deleteDocument(doc->key));
    // The one document left is the placeholder, which numDoc counts too.
    EXPECT_EQ(DocumentsStack::instance().numDoc(), 1);
    EXPECT_FALSE(DocumentsStack::instance().get(0)->isReal);
    EXPECT_TRUE(FieldsService::instance().fieldsToSign().empty());
    EXPECT_TRUE(results.empty());

    // An unknown key selects the placeholder.
    const auto other = addDoc("b.pdf");
    addDoc("c.pdf");
    MultidocService::instance().setDocSelected(2);
    // The selection goes from 2 to 0 even though no document is removed.
    runTask(MultidocService::instance().deleteDocument(QStringLiteral("unknown")));
    EXPECT_EQ(MultidocService::instance().getDocSelected(), 0);
    EXPECT_FALSE(other->isRemoved);
}

TEST_F(LoadingTest, AnalysisVisitsActiveUnanalysedDocumentsThenBuildsTheBoxes) {
    const auto a = addDoc("a.pdf");
    const auto removed = addDoc("removed.pdf");
    const auto done = addDoc("done.pdf");
    const auto envelope = addDoc("b.pdf.p7m");
    DocumentsStack::instance().removeDocument(removed->key);
    done->isAnalyzed = true;
    // One level of nesting gives two boxes, for level 0 (b.pdf.p7m) and level 1 (b.pdf).
    envelope->p7mLevels = 1;
    results.push_back({a->key, {signature("Signature1", 2), signature("Signature2", 1)}});
    results.push_back({envelope->key, {signature("Signature1", 0, 1)}});
    // Results whose document is not in the stack must give no box. The five expected are two for
    // a.pdf, two levels of the envelope and its one signature.
    results.push_back({QStringLiteral("a document gone"), {signature("X", 1)}});
    viewers.bindings[a->key] = 1;
    viewers.bindings[envelope->key] = 4;

    runTask(MultidocService::instance().analyzeDocuments());
    EXPECT_EQ(analysed, QStringList({"a.pdf", "b.pdf.p7m"}));
    EXPECT_TRUE(a->isAnalyzed);

    const auto check = [&] {
        const auto& boxes = FieldsService::instance().signedHandles();
        // An ASSERT in a lambda leaves the lambda alone, not the test. It still guards the
        // indexing below when boxes are missing.
        ASSERT_EQ(boxes.size(), 5u);
        // The PDF's signatures on their pages, named after the binding's document.
        EXPECT_EQ(boxes[0]->key, a->key + "|1-a.pdf-2|Signature1");
        // The boxes follow the order of the results, not of the pages: Signature1 on page 2 stays
        // ahead of Signature2 on page 1.
        EXPECT_EQ(boxes[0]->position._page, 2);
        EXPECT_EQ(boxes[1]->key, a->key + "|1-a.pdf-1|Signature2");
        // The envelope: two level boxes (levels 0 and 1), then its signature.
        EXPECT_EQ(boxes[2]->state, MySignState::cmd);
        EXPECT_EQ(boxes[2]->levelFileName, "b.pdf.p7m");
        EXPECT_EQ(boxes[3]->levelFileName, "b.pdf");
        EXPECT_EQ(boxes[4]->getDocKey(), envelope->key);
        EXPECT_EQ(boxes[4]->level, 1);
    };
    check();
    // Compared before the next build, because the fake's list only grows.
    EXPECT_EQ(viewers.invalidated, QStringList({a->key, envelope->key}));

    // Built again from scratch: nothing doubles.
    runTask(MultidocService::instance().setSignedFields());
    check();

    // Without a binding the signatures are skipped, the level boxes stay.
    viewers.bindings.clear();
    runTask(MultidocService::instance().setSignedFields());
    // Of the five boxes the three signatures go, and the envelope's two level boxes remain.
    ASSERT_EQ(FieldsService::instance().signedHandles().size(), 2u);
    EXPECT_EQ(FieldsService::instance().signedHandles()[0]->state, MySignState::cmd);
}
