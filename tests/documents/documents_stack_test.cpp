/*
 * Checks how the shared DocumentsStack counts, numbers, selects, resets and names its documents.
 * The tests reach the stack through its singleton and assume it starts with just the placeholder
 * at index 0, so the first added document gets index 1. Removal flags a record and leaves it in
 * its slot, so indexes stay valid while the active counts fall. Most checks therefore compare a
 * record's index or key with the counters before and after a change.
 */
#include "documents_fixture.h"

#include "run_loop.h"

#include <QDir>

namespace {

// Filled by position in the calls below, so the member order must match the five values written in
// each brace list.
struct Counters {
    int numDoc, numActiveDoc, numRenderedDoc, numToRenderDoc;
    bool isEmpty;
};

void expectCounters(const Counters& want) {
    const DocumentsStack& s = DocumentsStack::instance();
    EXPECT_EQ(s.numDoc(), want.numDoc);
    EXPECT_EQ(s.numActiveDoc(), want.numActiveDoc);
    EXPECT_EQ(s.numRenderedDoc(), want.numRenderedDoc);
    EXPECT_EQ(s.numToRenderDoc(), want.numToRenderDoc);
    EXPECT_EQ(s.isEmpty(), want.isEmpty);
}

}  // namespace

using DocumentsStackTest = DocumentsTest;

TEST_F(DocumentsStackTest, CountersThroughAddRenderAndRemove) {
    DocumentsStack& s = DocumentsStack::instance();
    // A fresh stack counts its placeholder as a document and as active, yet reports itself empty.
    expectCounters({1, 1, 0, 0, true});
    EXPECT_FALSE(s.get(0)->isReal);

    const auto a = s.addFile({"/docs/a.pdf", "a.pdf", QByteArray("%PDF")});
    const auto b = s.addFile({"/docs/b.pdf", "b.pdf", QByteArray("%PDF")});
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(b->index, 2);
    expectCounters({3, 3, 0, 2, false});

    // The flag is set straight on the shared record and the counters follow at once: two to render
    // become one rendered and one to render.
    b->isRendered = true;
    expectCounters({3, 3, 1, 1, false});

    s.removeDocument(a->key);
    // The unrendered document leaves the active and to-render counts, but the total stays 3
    // because its slot is kept.
    expectCounters({3, 2, 1, 0, false});
    EXPECT_EQ(s.get(1), a);
    EXPECT_TRUE(a->isRemoved);
    // Removal drops the bytes, while the record itself can still be found by index and by key.
    EXPECT_FALSE(a->content);
    EXPECT_EQ(s.getByKey(a->key), a);
    EXPECT_EQ(s.getIndexByKey(a->key), 1);
    // Neither the placeholder nor the removed document counts towards a position, so index 2 comes
    // first at 0. Index 3 lies past the last record and gives 1, as one active document precedes
    // it.
    EXPECT_EQ(s.activePosition(2), 0);
    EXPECT_EQ(s.activePosition(3), 1);

    s.removeDocument(b->key);
    expectCounters({3, 1, 0, 0, true});
    // The placeholder is never removed.
    s.removeDocument(s.get(0)->key);
    EXPECT_FALSE(s.get(0)->isRemoved);
    EXPECT_EQ(s.getIndexByKey("nope"), -1);
}

TEST_F(DocumentsStackTest, Selection) {
    DocumentsStack& s = DocumentsStack::instance();
    const auto a = addDoc("a.pdf");
    addDoc("b.pdf");
    ASSERT_EQ(s.selectByIndex(1), a);
    EXPECT_EQ(s.selectedKey, a->key);
    // A failed selection returns null and leaves both the selected index and the selected key as
    // they were.
    EXPECT_EQ(s.selectByIndex(7), nullptr);
    EXPECT_EQ(s.selectedIndex, 1);
    EXPECT_EQ(s.selectedKey, a->key);
    EXPECT_EQ(s.selectByKey("unknown"), nullptr);
    EXPECT_EQ(s.selectedIndex, 1);
    EXPECT_EQ(s.selectByKey(s.get(2)->key)->index, 2);
    EXPECT_EQ(s.selectedIndex, 2);

    s.firstDocSigned("A");
    // The first key wins, so this second call changes nothing until an empty key clears the value.
    s.firstDocSigned("B");
    EXPECT_EQ(s.firstSignedKey, "A");
    s.firstDocSigned("");
    EXPECT_TRUE(s.firstSignedKey.isEmpty());
    s.firstDocSigned("B");
    EXPECT_EQ(s.firstSignedKey, "B");
}

TEST_F(DocumentsStackTest, ResetIsAtomicAndKeepsHeldRecords) {
    DocumentsStack& s = DocumentsStack::instance();
    const auto held = addDoc("a.pdf");
    s.selectByIndex(1);
    s.firstDocSigned(held->key);
    s.reset();
    // Resetting twice must give the same state as once: one placeholder, not two.
    s.reset();
    expectCounters({1, 1, 0, 0, true});
    EXPECT_FALSE(s.get(0)->isReal);
    // Selection and carried values stay; the record someone holds is still whole.
    EXPECT_EQ(s.selectedKey, held->key);
    EXPECT_EQ(s.firstSignedKey, held->key);
    EXPECT_EQ(held->content, QByteArray("bytes"));
    // The next document after a reset gets index 1, never the placeholder's 0.
    EXPECT_EQ(addDoc("b.pdf")->index, 1);
}

TEST_F(DocumentsStackTest, NativeFilePathsAndUris) {
    struct Case {
        QString input;
        QString fullPath, fileName, folderPath;  // empty fullPath: refused
    };
    // Expected paths go through the native separators so that the same table holds on Windows and
    // on Unix.
    const auto native = [](const char* p) { return QDir::toNativeSeparators(QString::fromUtf8(p)); };
    const Case cases[] = {
        {"file:///home/u/Docs/a%20b.pdf", native("/home/u/Docs/a b.pdf"), "a b.pdf", native("/home/u/Docs")},
        {"file://localhost/home/u/c.pdf", native("/home/u/c.pdf"), "c.pdf", native("/home/u")},
        {"FILE://LOCALHOST/tmp/d.xml", native("/tmp/d.xml"), "d.xml", native("/tmp")},
        {"/srv/plain name.pdf", native("/srv/plain name.pdf"), "plain name.pdf", native("/srv")},
        {"file://fileserver.example/share/e.pdf", "", "", ""},
        {"file://10.0.0.1/share/e.pdf", "", "", ""},
    };
    DocumentsStack& s = DocumentsStack::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // The count taken before the call is also the next free index. A refused input must leave
        // it unchanged.
        const int before = s.numDoc();
        const auto doc = s.addNativeFile(c.input, QByteArray("x"));
        if (c.fullPath.isEmpty()) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(s.numDoc(), before);
            continue;
        }
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->fullPath, c.fullPath);
        EXPECT_EQ(doc->fileName, c.fileName);
        EXPECT_EQ(doc->folderPath, c.folderPath);
        EXPECT_EQ(doc->index, before);
    }
    // The first three cases are accepted in order, so index 3 is d.xml.
    const auto xml = s.get(3);
    ASSERT_TRUE(xml && xml->isXml);
    EXPECT_TRUE(xml->contentToView);
}

TEST_F(DocumentsStackTest, GeneratedDocument) {
    DocumentsStack& s = DocumentsStack::instance();
    const auto tsd = s.addGeneratedDocument("a.pdf.tsd", QByteArray("tsd"));
    EXPECT_EQ(tsd->signedName, "a.pdf.tsd");
    EXPECT_EQ(tsd->fileName, "a.pdf.tsd");
    EXPECT_EQ(tsd->fullPath, "a.pdf.tsd");
    EXPECT_TRUE(tsd->folderPath.isEmpty());
    EXPECT_TRUE(tsd->contentToView);
    EXPECT_EQ(tsd->index, 1);
    // A name that carries a folder keeps only its last part.
    const auto zip = s.addGeneratedDocument(QDir::toNativeSeparators("../out/a.pdf-detached.zip"), QByteArray("PK"));
    EXPECT_EQ(zip->signedName, "a.pdf-detached.zip");
    EXPECT_EQ(zip->fullPath, "a.pdf-detached.zip");
}

TEST_F(DocumentsStackTest, DocToSelect) {
    DocumentsStack& s = DocumentsStack::instance();
    for (const char* name : {"1.pdf", "2.pdf", "3.pdf", "4.pdf"})
        addDoc(name);
    struct Case {
        std::vector<int> removed;
        int selected, deleted, expected;
    };
    const Case cases[] = {
        {{2}, 1, 2, 1},                                 // the selection was elsewhere: it stays
        {{2}, 2, 2, 3},                                 // the next one after the deleted
        {{2, 3}, 2, 2, 4},                              // skipping removed ones
        {{4}, 4, 4, 3},                                 // the last one deleted: the previous
        {{3, 4}, 4, 4, 2},                              // the nearest active one before
        {{1, 3, 4}, 3, 3, 2}, {{1, 2, 3, 4}, 2, 2, 0},  // nothing active left
    };
    for (const Case& c : cases) {
        // Flags are cleared for each case because the same four records are reused. Setting them
        // directly moves neither the selection nor the contents.
        for (const auto& d : s.getDocuments())
            d->isRemoved = false;
        for (int i : c.removed)
            s.get(i)->isRemoved = true;
        // With 3 and 4 removed and 4 deleted, nothing follows, so the search walks back over 3 and
        // ends at 2. With all four removed it ends at the placeholder, 0.
        EXPECT_EQ(s.docToSelect(c.selected, c.deleted), c.expected) << c.selected << "/" << c.deleted;
    }
}
