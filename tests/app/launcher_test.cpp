#include "program_fixture.h"

#include <gtest/gtest.h>

// The launcher alone, without the program's module beside it, says what is missing and fails.
TEST(Launcher, WithoutTheProgramModuleItEndsWithAClearError) {
    ProgramFixture fixture;
    const QString launcher = QDir(fixture.home()).filePath(QStringLiteral("quillora"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLORA_EXECUTABLE_PATH), launcher));
    const auto program = fixture.start({}, launcher);
    EXPECT_EQ(ProgramFixture::exitCode(*program), 1);
    const QString output = QString::fromLocal8Bit(program->readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("Quillora could not start")) &&
                output.contains(QStringLiteral("libquillora-program.so")))
        << output.toStdString();
}
