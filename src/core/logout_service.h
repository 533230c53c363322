#pragma once

#include <QObject>
#include <QString>

// The one place where a forced logout is announced: the shell's session time-outs and the service
// client's expired-session codes call it; the shell listens and sends the login machine its
// logout event.
class LogoutService : public QObject {
    Q_OBJECT
public:
    static LogoutService& instance();

    // Logs "LOGOUT.FORCED: <reason or N/D>|LOGGED:<signed in before>", marks the signer signed
    // out, then notifies the listeners (also when nobody was signed in).
    void sendNotificationToListeners(const QString& reason);

signals:
    void forcedLogout(const QString& reason);

private:
    LogoutService() = default;
};
