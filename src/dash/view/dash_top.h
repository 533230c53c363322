#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class CustomPopupMenu;
class DashBloc;
class MyText;
class QHBoxLayout;

// The dashboard's top bar: the dashboard menu and the key, and at the right help,
// notifications, the language menu and the settings menu.
class DashTop : public QWidget {
    Q_OBJECT
public:
    DashTop(DashBloc* bloc, bool narrow, QWidget* parent = nullptr);

    static constexpr int kHeight = 50;
    // The narrow layout's controls sit this much lower.
    static constexpr int kNarrowDrop = 40;

    QWidget* keyText() const;
    CustomPopupMenu* dashboardButton() const { return dashboard_; }
    CustomPopupMenu* notificationsButton() const { return notifications_; }
    CustomPopupMenu* languageButton() const { return language_; }
    CustomPopupMenu* settingsButton() const { return settings_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CustomPopupMenu* popup(QWidget* button, double dx, double dy, std::function<QWidget*(QWidget*)> content,
                           std::function<void()>* close);

    QPointer<DashBloc> bloc_;
    bool narrow_;
    MyText* key_ = nullptr;
    CustomPopupMenu* dashboard_ = nullptr;
    CustomPopupMenu* notifications_ = nullptr;
    CustomPopupMenu* language_ = nullptr;
    CustomPopupMenu* settings_ = nullptr;
    std::function<void()> closeDashboard_;
    std::function<void()> closeLanguage_;
    std::function<void()> closeSettings_;
};
