#include "core/locale_service.h"
#include "core/logger.h"
#include "core/store_service.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QSysInfo>

#include <qcoro/qcorotask.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));

    // The store resolves the per-user folders; the daily log files go to its "logs" folder.
    QCoro::waitFor(StoreService::instance().init());
    Logging::init(StoreService::instance().sandboxLogs());
    const Logger engine(QStringLiteral("AppEngine.init"));
    engine.config(QStringLiteral("INITIALIZED: " QUILLORA_VERSION " (build " QUILLORA_REVISION ")-Windows"));
    engine.config(QStringLiteral("OS: windows|") + QSysInfo::prettyProductName() + QStringLiteral("|LOCALE:") +
                  QLocale::system().name() + QStringLiteral("|QT:") + QString::fromLatin1(qVersion()));
    Logging::listenLevel(
        [engine](LogLevel level) { engine.info(QStringLiteral("The new log level is ") + level.name()); });
    LocaleService::instance().changeNow(languageFromCode(LocaleService::deviceLanguageCode()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillora"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
