#pragma once

#include "app/session_timeout.h"
#include "auth/bloc/auth_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AuthBloc;
class QStackedWidget;

// The shell below the login machine: it moves between the login page, the dashboard and the
// signing workspace on the kind of each login state, and enforces the session time-outs.
class AppView : public QWidget {
    Q_OBJECT
public:
    // What the shell builds and calls; the defaults are the program's pages and menus.
    struct Hooks {
        std::function<QWidget*()> authPage;
        std::function<QWidget*()> dashPage;
        std::function<QWidget*()> webPage;
        std::function<void()> resetAuthMenus;
        static Hooks defaults();
    };

    AppView(AuthBloc* bloc, qint64 timeoutSessionSeconds, Hooks hooks = Hooks::defaults(), QWidget* parent = nullptr);
    ~AppView() override;

    QWidget* currentPage() const;
    int pageCount() const;
    SessionTimeout& sessionTimeout() { return *timeout_; }
    // Whether the first page pushed after the splash page has entered (later pages enter instantly).
    bool firstRouteDone() const { return firstRoute_; }

    // The default page-transition time of the first page.
    static constexpr int kFirstRouteMs = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onState(const AuthState& state);
    void onTimeout(SessionTimeout::Kind kind);
    void onForcedLogout();
    void replacePages(QWidget* page);
    static void closePopupsAndModals();

    QPointer<AuthBloc> bloc_;
    qint64 timeoutSessionSeconds_;
    Hooks hooks_;
    QStackedWidget* stack_;
    SessionTimeout* timeout_;
    bool firstRoute_ = false;
};
