#include "core/locale_service.h"
#include "core/logger.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QSysInfo>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));

    // Until the settings store resolves the data folder, logs go to <HOME>/.quillora/logs.
    const QString dataFolder = QDir(QDir::homePath()).filePath(QStringLiteral(".quillora"));
    QDir().mkpath(dataFolder);
    Logging::init(QDir(dataFolder).filePath(QStringLiteral("logs")));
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
