/*
 * Runs the start-up as one coroutine and keeps the engine object that remembers the revision. Each
 * awaited step finishes before the next begins, because later steps use what earlier ones
 * produced: the log folder comes from the store, and the language comes from the stored settings.
 * The two static checks at the end read other singletons and need no engine object.
 */
#include "core/app_engine.h"

#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/platform_information.h"
#include "core/store_service.h"

#include <QDir>
#include <QLocale>
#include <QSysInfo>

#include <stdexcept>

namespace {

const Logger& engineLogger() {
    static const Logger logger(QStringLiteral("AppEngine.init"));
    return logger;
}

// Built at first use, and held by pointer so that resetInstance() can destroy the engine and the
// next instance() call builds a new one.
std::unique_ptr<AppEngine>& holder() {
    static std::unique_ptr<AppEngine> engine;
    return engine;
}

}  // namespace

AppEngine& AppEngine::instance() {
    auto& engine = holder();
    if (!engine)
        engine.reset(new AppEngine());
    return *engine;
}

void AppEngine::resetInstance() { holder().reset(); }

const QString& AppEngine::quilloraRevision() const {
    if (!revision_)
        throw std::logic_error("the application revision is read before AppEngine::init");
    return *revision_;
}

QCoro::Task<> AppEngine::init() {
    co_await PlatformInformation::init();
    // From here initialized() returns true, although the store, the settings and the string table
    // are still to come.
    revision_ = PlatformInformation::getApplicationRevision();

    StoreService& store = StoreService::instance();
    co_await store.init();

    // Records logged before this point are written nowhere.
    Logging::init(store.sandboxLogs());
    const Logger& log = engineLogger();
    log.config(QStringLiteral("INITIALIZED: ") + PlatformInformation::getApplicationVersion() +
               QStringLiteral("-Windows"));
    log.config(QStringLiteral("OS: windows|") + QSysInfo::prettyProductName() + QStringLiteral("|LOCALE:") +
               QLocale::system().name() + QStringLiteral("|QT:") +
               QString::fromLatin1(qVersion()).section(QLatin1Char(' '), 0, 0));
    // The callback captures nothing and fetches the logger itself, so it stays valid after this
    // coroutine has ended.
    Logging::listenLevel(
        [](LogLevel level) { engineLogger().info(QStringLiteral("The new log level is ") + level.name()); });

    // Stored values override the configuration asset, and the stored log level applies only now
    // that the header lines are written.
    co_await store.loadEnvironmentProperties();
    co_await store.initStorage();

    SignerSettings& settings = Signer::instance().settings();
    log.config(QStringLiteral("LOG.LEVEL: ") + Logging::rootLevel().name() + QStringLiteral("|") + settings.logLevel);
    log.fine(QStringLiteral("LINGUA.INIZIALE |") + languageEnumText(settings.selectedLanguage) + QStringLiteral("|"));
    co_await LocaleService::instance().change(settings.selectedLanguage);
}

// The answer follows the string table in use, so it can change with the language.
bool AppEngine::brandIsParvex() {
    return LocaleService::instance().translate(QStringLiteral("label.brand.name")).trimmed().toLower() ==
           QStringLiteral("parvex");
}

// The comparison is case-sensitive: "True" or "1" counts as off.
// QuilloraEnvironment::applyService() writes this flag.
bool AppEngine::oauth2Enable() { return Globals::instance().oauth2Flag == QStringLiteral("true"); }
