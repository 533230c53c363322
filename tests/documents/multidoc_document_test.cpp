/*
 * Tests a single MultidocDocument record: the names derived from its file name, its type flags,
 * the picture shown in place of its bytes, and loading, reloading and undoing its content. Type
 * flags follow the output name once one is set, so code that changes a name calls setTypeByName
 * afterwards and then overrideContentToView. A temporary file holds the signed result;
 * useTemporary brings it into the record and undoTemporary returns to the source file. Pictures
 * are compared with PDF files built into the program as Qt resources.
 */
#include "core/models/multidoc_document.h"

#include "documents_fixture.h"
#include "run_loop.h"
#include "virtual_time.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

QByteArray asset(const QString& name) {
    QFile file(QStringLiteral(":/brand/assets/data/") + name);
    // A missing resource marks the test as failed but does not stop it, and the caller then gets
    // empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

MultidocDocument named(const QString& fileName, const QString& signedName = {}) {
    MultidocDocument doc;
    doc.setFilePath(fileName);
    doc.signedName = signedName;
    // This comes after signedName is set because the flags are read from the output name when
    // there is one.
    doc.setTypeByName();
    return doc;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the local QFile is destroyed on return, so callers can
    // read the path at once.
    file.write(bytes);
    return path;
}

}  // namespace

TEST(MultidocDocument, OutputNames) {
    struct Case {
        QString fileName, signedName, pdf, matrioska, parallel;
    };
    const Case cases[] = {
        {"Report.PDF", "", "Report-signed.pdf", "Report.PDF.p7m", "Report-signed.pdf"},
        {"notes", "", "notes-signed", "notes.p7m", "notes-signed"},
        {"a.pdf", "", "a-signed.pdf", "a.pdf.p7m", "a-signed.pdf"},
        {"a.pdf.p7m", "", "a.pdf-signed.p7m", "a.pdf.p7m.p7m", "a-signed.pdf.p7m"},
        {"a.p7m", "", "a-signed.p7m", "a.p7m.p7m", "a-signed.p7m"},
        {"order.xml", "", "order-signed.xml", "order.xml.p7m", "order-signed.xml"},
        // Signed with PAdES first: the nested envelope still starts from the source name.
        {"a.pdf", "a-signed.pdf", "a-signed.pdf", "a.pdf.p7m", "a-signed.pdf"},
        {".bashrc", "", ".bashrc-signed", ".bashrc.p7m", ".bashrc-signed"},
    };
    // PAdES and XAdES names put -signed before the last extension, and the parallel name puts it
    // before .pdf.p7m as a whole. So a.pdf.p7m gives a.pdf-signed.p7m and a-signed.pdf.p7m. The
    // nested name just appends .p7m to the source name.
    for (const Case& c : cases) {
        const MultidocDocument doc = named(c.fileName, c.signedName);
        SCOPED_TRACE(c.fileName.toStdString());
        EXPECT_EQ(doc.getSignedPdfName(), c.pdf);
        EXPECT_EQ(doc.getSignedXmlName(), c.pdf);
        EXPECT_EQ(doc.getSignedP7mMatrioska(), c.matrioska);
        EXPECT_EQ(doc.getSignedP7mParallel(), c.parallel);
    }
}

TEST(MultidocDocument, NestedThenParallelFromOneSource) {
    MultidocDocument doc = named("a.pdf");
    doc.setSignedName(doc.getSignedP7mMatrioska());
    // The flags do not change with the name until this call, which turns the PDF into a .p7m.
    doc.setTypeByName();
    EXPECT_EQ(doc.signedName, "a.pdf.p7m");
    EXPECT_TRUE(doc.isP7m);
    EXPECT_FALSE(doc.isPdf);
    // Nested twice: the rule reads the source name, not the earlier output.
    EXPECT_EQ(doc.getSignedP7mMatrioska(), "a.pdf.p7m");
}

TEST(MultidocDocument, OutputNameNeverHoldsASeparator) {
    MultidocDocument doc = named("a.pdf");
    // The setter keeps the last path part, so a name with folders in front cannot lead the output
    // elsewhere.
    doc.setSignedName(QStringLiteral("../../etc/") + doc.getSignedPdfName());
    EXPECT_EQ(doc.signedName, "a-signed.pdf");
    doc.setFilePath(QDir::toNativeSeparators("/home/u/docs/x.pdf"));
    EXPECT_EQ(doc.fileName, "x.pdf");
    EXPECT_EQ(doc.fullPath, QDir::toNativeSeparators("/home/u/docs/x.pdf"));
    EXPECT_FALSE(doc.getSignedP7mParallel().contains(QDir::separator()));
}

TEST(MultidocDocument, TypeFlagsAndExtension) {
    struct Case {
        QString name, ext;
        bool pdf, p7m, xml;
    };
    const Case cases[] = {
        {"x.PDF", ".pdf", true, false, false},    {"x.pdf.p7m", ".p7m", false, true, false},
        {"x.Xml", ".xml", false, false, true},    {"readme", "", false, false, false},
        {"x.docx", ".docx", false, false, false}, {".p7m", "", false, true, false},
    };
    for (const Case& c : cases) {
        // Extension and flags are worked out separately. For ".p7m" the leading dot starts no
        // extension, so the extension is empty, yet the name still ends in .p7m and sets the flag.
        const MultidocDocument doc = named(c.name);
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(doc.fileExt(), c.ext);
        EXPECT_EQ(doc.isPdf, c.pdf);
        EXPECT_EQ(doc.isP7m, c.p7m);
        EXPECT_EQ(doc.isXml, c.xml);
    }
    // An output name of another kind clears what an earlier name had set.
    MultidocDocument doc = named("order.xml");
    EXPECT_TRUE(doc.isXml);
    doc.signedName = "order.xml.tsd";
    doc.setTypeByName();
    EXPECT_FALSE(doc.isXml || doc.isPdf || doc.isP7m);
}

TEST(MultidocDocument, CompactName) {
    struct Case {
        QString name;
        int n;
        QString compact;
    };
    const Case cases[] = {
        {"very-long-document-name.pdf", 18, "very-long-....pdf"},
        {"exactly-18-chars.x", 18, "exactly-18-chars.x"},
        {"short.pdf", 70, "short.pdf"},
        {"very-long-document-name", 10, "very-l..."},
        // An extension longer than the limit allows: shortened without it.
        {"a.verylongextension", 8, "a.ve..."},
        {"abcdef.pdf", 3, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // With a limit of 18 the 27-character name keeps 10 characters, three dots and .pdf, which
        // makes 17. Without an extension a limit of 10 gives 6 characters and three dots. At a
        // limit of 3 the name is simply cut.
        const QString compact = named(c.name).getFileNameCompact(c.n);
        EXPECT_EQ(compact, c.compact);
        EXPECT_LE(compact.size(), c.n);
    }
    EXPECT_EQ(named("very-long-document-name.pdf").getFileNameCompact(18).size(), 17);
}

TEST(MultidocDocument, LevelNames) {
    struct Case {
        QString name;
        int count;
        QString level;
    };
    // The count says how many .p7m endings to take off, in either letter case. Removal stops early
    // when none is left, and a name that is just ".p7m" stays whole, so the result is not empty.
    const Case levels[] = {
        {"a.pdf.P7M.p7m", 2, "a.pdf"},
        {"a.pdf.P7M.p7m", 1, "a.pdf.P7M"},
        {"a.pdf.P7M.p7m", 0, "a.pdf.P7M.p7m"},
        {"x", 2, "x"},
        {".p7m", 1, ".p7m"},
        {"a.p7m", 5, "a"},
    };
    for (const Case& c : levels)
        EXPECT_EQ(named(c.name).getFileNameLevel(c.count), c.level) << c.name.toStdString() << " " << c.count;

    const MultidocDocument nested = named("x.pdf.p7m.p7m");
    // Here the first argument is the level and the second the total, so the name carries 2 - level
    // endings. Levels beyond the total stay at the innermost name.
    EXPECT_EQ(nested.getFileRealNameLevel(0, 2), "x.pdf.p7m.p7m");
    EXPECT_EQ(nested.getFileRealNameLevel(1, 2), "x.pdf.p7m");
    EXPECT_EQ(nested.getFileRealNameLevel(2, 2), "x.pdf");
    EXPECT_EQ(nested.getFileRealNameLevel(3, 2), "x.pdf");
    // Only the exact lower-case extension is removed.
    EXPECT_EQ(named("x.pdf.P7M").getFileRealNameLevel(0, 1), "x.pdf.P7M.p7m");
}

TEST(MultidocDocument, PlaceholderPictures) {
    struct Case {
        QString name, asset;
    };
    const Case cases[] = {
        {"a.p7m", "p7m.pdf"},   {"a.pdf.P7M", "p7m.pdf"}, {"a.doc", "docx.pdf"},
        {"a.DOCX", "docx.pdf"}, {"a.xls", "xlsx.pdf"},    {"a.xlsx", "xlsx.pdf"},
        {"a.xml", "empty.pdf"}, {"notes", "empty.pdf"},   {"a.tsd", "empty.pdf"},
    };
    for (const Case& c : cases) {
        MultidocDocument doc = named(c.name);
        doc.overrideContentToView();
        // The check must stop the test here, because the next lines dereference the optional.
        ASSERT_TRUE(doc.contentToView) << c.name.toStdString();
        EXPECT_EQ(*doc.contentToView, asset(c.asset)) << c.name.toStdString();
        EXPECT_TRUE(doc.contentToView->startsWith("%PDF-"));
    }
}

TEST(MultidocDocument, PlaceholderRecord) {
    const auto empty = MultidocDocument::createEmpty();
    EXPECT_FALSE(empty->isReal);
    EXPECT_EQ(empty->index, 0);
    // The placeholder carries real bytes, the empty page, so a viewer has something to show before
    // any file is added.
    ASSERT_TRUE(empty->content);
    EXPECT_EQ(*empty->content, asset("empty.pdf"));
    EXPECT_TRUE(empty->fileName.isEmpty());
    EXPECT_FALSE(empty->isPdf || empty->isP7m || empty->isXml);
}

TEST(MultidocDocument, ViewNameChangesAtEveryCall) {
    VirtualTime time;
    MultidocDocument doc;
    doc.setFilePath("a.pdf");
    const QString first = doc.viewName;
    // Setting the same path again must still produce a different view name, so the name cannot
    // depend on the path alone.
    doc.setFilePath("a.pdf");
    EXPECT_NE(doc.viewName, first);
    EXPECT_TRUE(first.endsWith("Z-a.pdf")) << first.toStdString();
    // The prefix is a UTC time with six fractional digits, followed by the file name.
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z-a\\.pdf$").match(first).hasMatch())
        << first.toStdString();
}

TEST(MultidocDocument, LoadChosenFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("contract.docx");
    MultidocDocument doc;
    // The file is never written to disk in this test, so content and size must come from the bytes
    // passed in.
    doc.loadFile({path, "contract.docx", QByteArray("PK\x03\x04")});
    EXPECT_EQ(doc.fileName, "contract.docx");
    EXPECT_EQ(doc.folderPath, QDir::toNativeSeparators(dir.path()));
    // Despite its name, filePath() gives the folder with a trailing separator and leaves the file
    // name out.
    EXPECT_EQ(doc.filePath(), QDir::toNativeSeparators(dir.path()) + QDir::separator());
    EXPECT_EQ(doc.size, 4);
    ASSERT_TRUE(doc.contentToView);
    EXPECT_EQ(*doc.contentToView, asset("docx.pdf"));

    MultidocDocument pdf;
    pdf.loadFile({dir.filePath("a.pdf"), "a.pdf", QByteArray("%PDF-1.7")});
    EXPECT_TRUE(pdf.isPdf);
    // A PDF can be shown from its own bytes, so no replacement picture is set.
    EXPECT_FALSE(pdf.contentToView);

    // No bytes from the dialog: the record keeps its name but has no content.
    MultidocDocument missing;
    missing.loadFile({dir.filePath("b.pdf"), "b.pdf", std::nullopt});
    EXPECT_EQ(missing.fileName, "b.pdf");
    EXPECT_FALSE(missing.content);
}

TEST(MultidocDocument, LoadDroppedFile) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "data.xlsx", "sheet");
    auto doc = std::make_shared<MultidocDocument>();
    // Dropped files arrive as a path alone, so this call reads the bytes itself; runTask waits for
    // it to finish.
    runTask(doc->loadDropFile({path}));
    EXPECT_EQ(doc->fileName, "data.xlsx");
    EXPECT_EQ(doc->content, QByteArray("sheet"));
    EXPECT_EQ(doc->size, 5);
    EXPECT_EQ(doc->contentToView, asset("xlsx.pdf"));

    // A file that cannot be read: a nameless record showing the empty page.
    auto gone = std::make_shared<MultidocDocument>();
    runTask(gone->loadDropFile({dir.filePath("missing.pdf")}));
    EXPECT_TRUE(gone->fileName.isEmpty());
    EXPECT_FALSE(gone->content);
    EXPECT_EQ(gone->contentToView, asset("empty.pdf"));
}

TEST(MultidocDocument, TemporaryAndUndo) {
    QTemporaryDir dir;
    const QString source = writeFile(dir, "a.pdf", "original");
    const QString temporary = writeFile(dir, "tmp-a-signed.pdf", "signed bytes");
    MultidocDocument doc;
    doc.loadFile({source, "a.pdf", QByteArray("original")});
    EXPECT_FALSE(doc.existTemporary());
    // With no temporary file there is nothing to load: the call succeeds and the content stays.
    EXPECT_TRUE(runTask(doc.useTemporary()));
    EXPECT_EQ(doc.content, QByteArray("original"));

    doc.temporaryPath = temporary;
    doc.signedName = "a-signed.pdf";
    // A value is set here so that the undo below can be seen to clear it.
    doc.contentToView = QByteArray("picture");
    EXPECT_TRUE(runTask(doc.useTemporary()));
    EXPECT_EQ(doc.content, QByteArray("signed bytes"));
    EXPECT_EQ(doc.size, 12);
    // Using the temporary file does not consume it; its path is kept for later calls.
    EXPECT_EQ(doc.temporaryPath, temporary);

    // The undo reads the source file again from its full path and clears the temporary path, the
    // output name and the picture.
    ASSERT_TRUE(runTask(doc.undoTemporary()));
    EXPECT_EQ(doc.content, QByteArray("original"));
    EXPECT_EQ(doc.size, 8);
    EXPECT_TRUE(doc.temporaryPath.isEmpty());
    EXPECT_TRUE(doc.signedName.isEmpty());
    EXPECT_FALSE(doc.contentToView);
}

// A signed PDF kept as its earlier bytes and an update becomes one buffer without reading its
// file back: in place when the record alone holds the bytes and they have room after them, else
// a copy, and a viewer holding the earlier bytes still sees them as they were.
TEST(MultidocDocument, ReloadJoinsTheSignedPiecesInMemory) {
    struct Case {
        const char* name;
        bool room;
        bool viewer;
        bool inPlace;
    };
    for (const Case& c :
         {Case{"room", true, false, true}, Case{"viewer", true, true, false}, Case{"no room", false, false, false}}) {
        QTemporaryDir dir;
        MultidocDocument doc;
        // Exactly as long as its bytes, or with room after them.
        QByteArray original("original", 8);
        if (c.room)
            original.reserve(64);
        // The exchange leaves the local variable empty. If it still shared the buffer, the record
        // would not be its sole holder and the bytes would have to be copied.
        doc.content = std::exchange(original, QByteArray());
        // Copying a QByteArray shares its buffer, so this copy stands for a viewer that forces the
        // join to detach.
        const std::optional<QByteArray> viewer = c.viewer ? std::optional<QByteArray>(doc.content) : std::nullopt;
        // The file's text differs from the pieces, so the expected content shows that the file was
        // not read.
        doc.temporaryPath = writeFile(dir, "tmp-a-signed.pdf", "not read back");
        // The first piece shares the content's buffer, so the record itself holds it twice.
        // Joining in place has to release one of these references before it appends.
        doc.signedPieces = {*doc.content, QByteArray(" update")};
        const char* before = doc.content->constData();

        ASSERT_TRUE(runTask(doc.useTemporary())) << c.name;
        EXPECT_EQ(doc.content, QByteArray("original update")) << c.name;
        EXPECT_EQ(doc.size, 15) << c.name;
        // The same address means the update was appended to the existing buffer; another address
        // means a copy was made.
        EXPECT_EQ(doc.content->constData() == before, c.inPlace) << c.name;
        ASSERT_EQ(doc.signedPieces.size(), 1) << c.name;
        // The pieces collapse into one that shares the content's buffer, so the joined bytes are
        // held in memory once.
        EXPECT_TRUE(doc.signedPieces.front().isSharedWith(*doc.content)) << c.name;
        if (viewer) {
            EXPECT_EQ(*viewer, QByteArray("original")) << c.name;
        }
    }
}

// An envelope made by the run is undone to the source's kind and picture.
TEST(MultidocDocument, UndoRestoresTheKindAndThePlaceholderPicture) {
    struct Case {
        const char* name;
        bool isPdf;
        const char* picture;  // asset shown instead of the bytes; none for a PDF
    };
    for (const Case& c : {Case{"a.pdf", true, nullptr}, Case{"a.docx", false, "docx.pdf"}}) {
        QTemporaryDir dir;
        const QString source = writeFile(dir, c.name, "original");
        MultidocDocument doc;
        doc.loadFile({source, c.name, QByteArray("original")});
        // These steps repeat what a run does to the record: output name, then flags from that
        // name, then the picture.
        doc.setSignedName(doc.getSignedP7mMatrioska());
        doc.setTypeByName();
        doc.overrideContentToView();
        doc.temporaryPath = writeFile(dir, "tmp.p7m", "envelope");
        ASSERT_TRUE(doc.isP7m);

        ASSERT_TRUE(runTask(doc.undoTemporary()));
        EXPECT_EQ(doc.isPdf, c.isPdf) << c.name;
        EXPECT_FALSE(doc.isP7m) << c.name;
        // A docx cannot be shown directly, so its picture must come back, while a PDF goes back to
        // having none.
        if (c.picture)
            EXPECT_EQ(doc.contentToView, asset(c.picture)) << c.name;
        else
            EXPECT_FALSE(doc.contentToView) << c.name;
    }
}

TEST(MultidocDocument, DeletedTemporaryKeepsTheBytes) {
    QTemporaryDir dir;
    MultidocDocument doc;
    doc.content = QByteArray("old");
    doc.size = 3;
    doc.temporaryPath = dir.filePath("deleted.pdf");
    // The answer depends on the path being set and not on the file being there, so useTemporary
    // still has to handle a failed read.
    EXPECT_TRUE(doc.existTemporary());
    LogCapture log;
    EXPECT_FALSE(runTask(doc.useTemporary()));
    // A failed read must leave the earlier bytes in place rather than an empty or partial content.
    EXPECT_EQ(doc.content, QByteArray("old"));
    const LogRecord* trace = log.find("USE.TEMPORARY: true|EXC.EXC");
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->level, LogLevel::SEVERE);
    EXPECT_EQ(trace->loggerName, "QuilloraDocumen");

    // The source is gone too: the undo fails and changes nothing.
    doc.fullPath = dir.filePath("source-gone.pdf");
    doc.signedName = "x-signed.pdf";
    EXPECT_FALSE(runTask(doc.undoTemporary()));
    ASSERT_NE(log.find("BLC.OMN.UNDO.DOC.1 3 "), nullptr);
    ASSERT_NE(log.find("UNDO.LOADED.ERROR "), nullptr);
    // The second trace belongs to a completed undo, so its absence shows that the failure stopped
    // the work before that point.
    EXPECT_EQ(log.find("BLC.OMN.UNDO.DOC.2 "), nullptr);
    EXPECT_EQ(doc.signedName, "x-signed.pdf");
    // The output name and temporary path survive the failure, so the record is not left half
    // undone.
    EXPECT_EQ(doc.temporaryPath, dir.filePath("deleted.pdf"));
}

TEST(MultidocDocument, GeneratedDocumentFolder) {
    MultidocDocument doc;
    doc.setFilePath("a.pdf.tsd");
    // A bare name has no folder of its own, so the result is the current directory with a trailing
    // separator.
    EXPECT_EQ(doc.filePath(), QStringLiteral(".") + QDir::separator());
}
