#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The launcher alone, without the program's module beside it, says what is missing and fails.
TEST(Launcher, WithoutTheProgramModuleItEndsWithAClearError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString launcher = dir.filePath(QStringLiteral("quillora"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLORA_EXECUTABLE_PATH), launcher));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(launcher, {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString output = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(output.contains(QStringLiteral("Quillora could not start")) &&
                output.contains(QStringLiteral("libquillora-program.so")))
        << output.toStdString();
}
