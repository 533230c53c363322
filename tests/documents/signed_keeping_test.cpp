/*
 * Checks where signed but unsaved documents end up when the session is left: beside their source,
 * in the home folder, or still in their temporary file. The tests sign through the save fixture,
 * run the keeping task to its end with keep(), and compare the returned entries with the files on
 * disk. Documents and services are reached through singletons, so a flag set on them must be set
 * back.
 */
#include "save_fixture.h"

#include "documents/signed_keeping.h"

#include <QFileInfo>

namespace {

class KeepForLogoutTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        sources = home.file(QStringLiteral("sources"));
    }
    static std::vector<KeptSigned> keep() { return runTask(SignedKeeping::keepForLogout()); }

    QString sources;
};

TEST_F(KeepForLogoutTest, BesideTheSourceNeverOverAFileElseInHome) {
    const auto plain = open(sources, "a.pdf");
    sign(plain);
    const auto clash = open(sources, "b.pdf");
    sign(clash);
    // The first choice of name is taken here, so the result for b.pdf has to move on to
    // b-signed-1.pdf.
    writeFile(QDir(sources).filePath("b-signed.pdf"), "the user's own");
    const QString gone = home.file(QStringLiteral("gone"));
    const auto moved = open(gone, "c.pdf");
    sign(moved);
    QDir(gone).removeRecursively();  // its folder cannot be written any more
    const auto stamp =
        DocumentsStack::instance().addGeneratedDocument("a.pdf.tsd", "stamped", sources + QDir::separator());
    // Nothing signs this generated document, so the flag is set by hand; it keeps its own name,
    // without "-signed".
    stamp->isSignedUnsaved = true;
    const auto removed = open(sources, "d.pdf");
    sign(removed);
    // Signed but removed from the stack, so five signed documents give four results.
    DocumentsStack::instance().removeDocument(removed->key);
    const QString temporary = plain->temporaryPath;

    const std::vector<KeptSigned> kept = keep();

    const QString home = QDir::homePath();
    // Stops the test on a wrong count, as the loop below indexes expected by the position in kept.
    ASSERT_EQ(kept.size(), 4u);
    const struct {
        const char* name;
        QString path;
        QByteArray bytes;
    } expected[] = {
        {"a-signed.pdf", QDir(sources).filePath("a-signed.pdf"), "signed a.pdf"},
        {"b-signed.pdf", QDir(sources).filePath("b-signed-1.pdf"), "signed b.pdf"},
        {"c-signed.pdf", QDir(home).filePath("c-signed.pdf"), "signed c.pdf"},
        {"a.pdf.tsd", QDir(sources).filePath("a.pdf.tsd"), "stamped"},
    };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(kept[i].name, expected[i].name);
        EXPECT_EQ(kept[i].path, expected[i].path);
        EXPECT_TRUE(kept[i].saved);
        EXPECT_EQ(readAll(kept[i].path), expected[i].bytes);
    }
    EXPECT_EQ(readAll(QDir(sources).filePath("b-signed.pdf")), "the user's own");
    EXPECT_FALSE(QFile::exists(QDir(sources).filePath("d-signed.pdf")));
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_FALSE(StoreServiceSaving::instance().isToSave());
}

TEST_F(KeepForLogoutTest, WhereNothingCanBeWrittenTheTemporaryFileStays) {
    const auto doc = open(sources, "a.pdf");
    sign(doc);
    // Where the temporary can become the saved file no write can fail: it lies elsewhere here.
    TemporaryElsewhere elsewhere;
    if (!elsewhere.move(doc))
        GTEST_SKIP() << "no second file system for the temporary";
    const QString temporary = doc->temporaryPath;
    std::vector<KeptSigned> kept;
    {
        // The limit of 4 is below the 12 bytes of "signed a.pdf", and it ends with this block,
        // before the checks.
        const FileSizeLimit limit(4);
        kept = keep();
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].saved);
    EXPECT_EQ(kept[0].path, temporary);
    // The documents go with the session; the file does not go with them.
    DocumentsStack::instance().reset();
    EXPECT_EQ(readAll(temporary), "signed a.pdf");
    QFile::remove(temporary);
}

TEST_F(KeepForLogoutTest, NothingIsTouchedWhileARunGoes) {
    const auto doc = open(sources, "a.pdf");
    sign(doc);
    MultidocService::instance().running = true;
    EXPECT_TRUE(keep().empty());
    // Set back because the service is shared with the tests that follow.
    MultidocService::instance().running = false;
    EXPECT_TRUE(doc->isSignedUnsaved);
}

}  // namespace
