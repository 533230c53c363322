/*
 * Puts up the splash, then loads the program's module and hands control to its entry point, whose
 * result becomes the exit code.
 */
#include "app/program.h"
#include "platform/desktop/native_splash.h"

#include <QApplication>
#include <QLibrary>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    NativeSplash::preserve();
    // The splash goes on screen first, then the program is loaded.
    QCoreApplication::processEvents();

    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/" QUILLORA_PROGRAM_MODULE));
    // decltype only names the function's type, so the launcher needs no link to quilloraRun
    // itself.
    auto run = reinterpret_cast<decltype(&quilloraRun)>(module.resolve(QUILLORA_PROGRAM_ENTRY));
    if (!run) {
        NativeSplash::remove();
        std::fprintf(stderr, "Quillora could not start: %s\n", qPrintable(module.errorString()));
        return 1;
    }
    return run();
}
