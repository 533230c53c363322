#pragma once

#include "app/app_view.h"

#include <QWidget>

#include <functional>

class AuthBloc;

// The root of the user interface: it creates the one login machine, gives it its first event,
// asks the native host which file the program was opened with, and holds the shell below.
class App : public QWidget {
    Q_OBJECT
public:
    struct Options {
        qint64 timeoutSessionSeconds = 600;
        // The login machine; the program's own unless a test gives another.
        std::function<AuthBloc*(QObject* parent)> createBloc;
        AppView::Hooks hooks = AppView::Hooks::defaults();
    };

    explicit App(Options options, QWidget* parent = nullptr);

    AuthBloc* bloc() const { return bloc_; }
    AppView* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AuthBloc* bloc_;
    AppView* view_;
    bool askedHost_ = false;
};
