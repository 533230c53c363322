#include "app/startup.h"

#include "app/app.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/local_preferences.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/store_service.h"
#include "documents/multidoc_service.h"
#include "omni/view/binding/multidoc_viewers.h"
#include "platform/native_host.h"
#include "platform/single_instance_guard.h"
#include "platform/web_sign_in.h"
#include "platform/window_service.h"
#include "qlc/proxy_configurator.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_repository.h"
#include "theme/app_style.h"
#include "theme/fonts.h"
#include "theme/theme_customizer.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QSslSocket>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const Logger& engineLogger() {
    static const Logger logger(QStringLiteral("AppEngine.init"));
    return logger;
}

QPointer<SingleInstanceGuard>& currentGuard() {
    static QPointer<SingleInstanceGuard> guard;
    return guard;
}

}  // namespace

SingleInstanceGuard* Startup::guard() { return currentGuard(); }

Startup::Services Startup::desktopServices(QWidget* window, WindowService* windowService) {
    Services services;
    services.window = window;
    services.windowService = windowService;
    services.configureProxy = []() -> QCoro::Task<> { co_await ProxyConfigurator::instance().configure(); };
    services.discovery = []() -> QCoro::Task<> {
        QlcRepository repository;
        co_await repository.discovery();
    };
    return services;
}

void Startup::onForwardedArguments(const QStringList& arguments, WindowService& window) {
    // The browser's Entra ID redirect, started as a later instance: the response goes to the
    // waiting sign-in, one that answers no pending request is dropped before it changes anything,
    // and its code is never logged.
    QMap<QString, QString> params;
    for (const QString& argument : DesktopNativeHost::parameters(arguments)) {
        const QStringList parts = argument.split(QLatin1Char('='));
        if (parts.size() == 2)
            params.insert(parts[0], parts[1]);
    }
    if (!params.value(QStringLiteral("state")).isEmpty()) {
        engineLogger().fine(QStringLiteral("OPEN.AS.OAUTH2.REDIRECT"));
        WebSignIn::instance().deliver(params);
    } else if (const QString file = DesktopNativeHost::openedFile(arguments); !file.isEmpty()) {
        engineLogger().fine(QStringLiteral("OPEN.AS.START: ") + file);
        Globals::instance().openWithPath = file;
    }
    window.bringToFront();
}

QStringList Startup::forwardedArguments(const QStringList& arguments) {
    QStringList forwarded = DesktopNativeHost::parameters(arguments);
    if (const QString file = DesktopNativeHost::openedFile(arguments); !file.isEmpty())
        forwarded.append(file);
    return forwarded;
}

void Startup::bindViewers() {
    // The page views place new fields on their pages and draw the boxes of existing signatures.
    MultidocService::instance().setViewers(&MultidocViewers::instance());
    FieldsService::instance().setViewer(&MultidocViewers::instance());
}

QCoro::Task<App*> Startup::run(QStringList arguments, Services services) {
    // An embedded browser's title-bar process would stop here; the desktop build starts none.

    // A later start ends here: the running instance must not wait for this one's engine and
    // discovery, which may take a network time-out.
    const QStringList forwarded = forwardedArguments(arguments);
    auto* guard = new SingleInstanceGuard(services.instanceId, qApp);
    if (guard->handOver(forwarded)) {
        delete guard;
        co_return nullptr;
    }

    // Made ready on workers while this thread starts the engine and waits for discovery: the TLS
    // library its first request loads, and the text faces the theme sets.
    QThreadPool::globalInstance()->start([] { QSslSocket::supportsSsl(); });
    QThreadPool::globalInstance()->start(
        [] { Fonts::faceFamily(QString::fromLatin1(Fonts::kPoppins), QFont::Normal); });

    QlcConfig2::connectStore();
    co_await AppEngine::instance().init();

    if (services.configureProxy)
        co_await services.configureProxy();

    AppEngine& engine = AppEngine::instance();
    engine.engagedParameters.desktop(DesktopNativeHost::parameters(arguments));
    if (engine.engagedParameters.codeReceived())
        Signer::instance().oauth.receive(engine.engagedParameters.params);

    if (services.discovery) {
        try {
            co_await services.discovery();
        } catch (const std::exception& e) {
            // Discovery records its own failures; anything else must not stop the start either.
            engineLogger().severe(QStringLiteral("DISCOVERY.EXC: ") + errorText(e), std::nullopt, currentStackTrace());
        }
    }

    // Shown once the event loop runs, without waiting; a second start has ended by then.
    QPointer<QWidget> window = services.window;
    WindowService* windowService = services.windowService;
    QMetaObject::invokeMethod(
        qApp,
        [window, windowService] {
            if (window)
                windowService->showAtStart();
        },
        Qt::QueuedConnection);

    // Another instance may have started meanwhile; the guard decides under its lock.
    if (!guard->isFirstInstance(forwarded)) {
        delete guard;
        co_return nullptr;
    }
    currentGuard() = guard;
    QObject::connect(guard, &SingleInstanceGuard::argumentsReceived, guard,
                     [windowService](const QStringList& args) { onForwardedArguments(args, *windowService); });
    QObject::connect(guard, &SingleInstanceGuard::messageRefused, guard, [](const QString& reason) {
        engineLogger().warning(QStringLiteral("SINGLE.INSTANCE.REFUSED: ") + reason);
    });

    ThemeCustomizer::fromStoredText(co_await LocalPreferences::instance().init(StoreService::instance().dataFolder()));
    AppStyle::init();
    co_await ThemeCustomizer::init();

    engineLogger().fine(QStringLiteral("ENVIROMENT.V2"));

    bindViewers();

    App::Options options;
    options.timeoutSessionSeconds = ClientEnvironment::quilEnv().timeoutSession;
    auto* app = new App(std::move(options), services.window);
    if (services.window) {
        auto* layout = services.window->layout();
        if (!layout) {
            layout = new QVBoxLayout(services.window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(app);
        if (services.window->isVisible())
            app->show();
    }
    co_return app;
}
