#include "app/program.h"

#include "app/app.h"
#include "app/startup.h"
#include "core/logger.h"
#include "platform/desktop/native_splash.h"
#include "platform/desktop/widget_file_dialogs.h"
#include "platform/desktop/widget_window_service.h"

#include <QApplication>
#include <QThreadPool>
#include <QWidget>

namespace {

QCoro::Task<> start(QWidget* window, WindowService* windowService) {
    Startup::Services services = Startup::desktopServices(window, windowService);
    try {
        App* app = co_await Startup::run(QCoreApplication::arguments().mid(1), std::move(services));
        if (!app) {
            NativeSplash::remove();
            QCoreApplication::exit(0);  // the running instance has the arguments
        }
    } catch (const std::exception& e) {
        Logger(QStringLiteral("AppEngine.init"))
            .severe(QStringLiteral("STARTUP.EXC: ") + errorText(e), std::nullopt, currentStackTrace());
        qCritical("Quillora could not start: %s", e.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

Q_DECL_EXPORT int quilloraRun() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillora"));
    WidgetWindowService windowService(&window);
    WidgetFileDialogs fileDialogs(&window);
    FileDialogs::setInstance(&fileDialogs);

    // Started inside the event loop, so that exit() ends it.
    QMetaObject::invokeMethod(
        qApp, [&] { start(&window, &windowService); }, Qt::QueuedConnection);
    const int code = QApplication::exec();
    // Work still running in the pool (an analysis, a hash) ends before the process does: a pool
    // thread still freeing its OpenSSL state while exit frees OpenSSL's would free it twice.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
