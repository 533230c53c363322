/*
 * Shows files through a D-Bus call and opens folders through a replaceable URL opener. The two
 * paths are independent, so openFolder() still works when the bus is missing.
 */
#include "platform/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>

#include <qcoro/qcorodbus.h>

DBusFileManager::DBusFileManager(QDBusConnection bus, UrlOpener opener)
    : bus_(std::move(bus)), opener_(std::move(opener)) {
    // An empty std::function would throw when called, so the default goes in here and openFolder()
    // needs no check.
    if (!opener_)
        opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QCoro::Task<bool> DBusFileManager::showItems(QStringList uris) {
    if (!bus_.isConnected()) {
        lastError_ = QStringLiteral("no D-Bus session");
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("ShowItems"));
    // The second argument is the start-up notification id, which we do not have.
    call << uris << QString();
    const QDBusPendingCall pending = bus_.asyncCall(call, kTimeoutMs);
    auto waiting = qCoro(pending).waitForFinished();
    const QDBusMessage reply = co_await std::move(waiting);
    // Errors and the timeout also arrive as a message, of another type. Success leaves lastError_
    // untouched, so it is meaningful only after a false result.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        lastError_ = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        co_return false;
    }
    co_return true;
}

bool DBusFileManager::openFolder(const QString& folder) { return opener_(QUrl::fromLocalFile(folder)); }
