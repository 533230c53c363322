#pragma once

#include <QObject>

// Whether the workspace's anonymous-login modal is shown; while it is, the modal handles the
// login states itself and the shell does not navigate.
class AnonymousLoginModalController : public QObject {
    Q_OBJECT
public:
    static AnonymousLoginModalController& instance();
    // Tests: hidden, without telling the listeners (they stay connected).
    static void resetInstance();

    bool visible() const { return visible_; }
    void setVisible(bool visible);

signals:
    void visibleChanged(bool visible);

private:
    bool visible_ = false;
};
