#ifdef QUILLORA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <QThreadPool>

#include <gmock/gmock.h>

// One application object for every test, offscreen so tests run without a display. Only the
// widget layers get a QApplication: the layers below must not need one.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("quillora-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The pool's work and threads end before the process does, as in the program.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
