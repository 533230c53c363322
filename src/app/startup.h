#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class App;
class QWidget;
class SingleInstanceGuard;
class WindowService;

// The program's start, in its fixed order: the engine, the proxy, the command line, service
// discovery, the window, the single-instance guard, the theme, and the shell. A later start
// hands its arguments to the running instance before all of it and ends.
class Startup {
public:
    static constexpr const char* kInstanceId = "it.norvant.quvo.client";

    struct Services {
        QWidget* window = nullptr;               // the top-level window the shell goes into
        WindowService* windowService = nullptr;  // sizes, shows and raises that window
        std::function<QCoro::Task<>()> configureProxy;
        std::function<QCoro::Task<>()> discovery;  // records its failures, never throws
        QString instanceId = QString::fromLatin1(kInstanceId);
    };

    // What the program itself runs: the stored proxy set-up, then service discovery through
    // QlcRepository.
    static Services desktopServices(QWidget* window, WindowService* windowService);

    // Runs the start-up with the program's arguments (without the program name). Returns the
    // shell, or nullptr when another instance took the arguments and this process is to end.
    // A failure of the engine, the window or the guard is thrown.
    static QCoro::Task<App*> run(QStringList arguments, Services services);

    // Gives the document services the viewers of the workspace; run calls it before the shell starts.
    static void bindViewers();

    // What a later start hands over: its key=value parameters as they stand, then the file it
    // would itself open (DesktopNativeHost::openedFile), as an absolute path. The running
    // instance has another working folder, so a relative path must not reach it as typed.
    static QStringList forwardedArguments(const QStringList& arguments);
    // What the running instance does with the arguments of a later start: an Entra ID redirect
    // ("state" and "code") goes to the sign-in; otherwise the file among them, when there is one,
    // is logged and handed to the workspace. The window comes to the front in any case.
    static void onForwardedArguments(const QStringList& arguments, WindowService& window);

    // The guard of this run, once the start-up made it.
    static SingleInstanceGuard* guard();
};
