#include "platform/single_instance_guard.h"

#include "core/clock.h"
#include "core/store_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

constexpr char kAccepted = '1';
constexpr char kRefused = '0';
constexpr qsizetype kHeaderBytes = 4;

// The peer must be this user: the socket's permissions already say so, the kernel confirms it.
bool peerIsSameUser(QLocalSocket* socket) {
#if defined(Q_OS_LINUX)
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(static_cast<int>(socket->socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == geteuid();
#else
    Q_UNUSED(socket);
    return true;  // the pipe's access list admits this user only
#endif
}

#ifdef Q_OS_UNIX
// A folder of this user's alone: a folder itself (not a link to one), owned by this user, that
// nobody else may enter or write.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}
#endif

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString instanceId, QObject* parent)
    : QObject(parent), instanceId_(std::move(instanceId)), name_(serverName(instanceId_)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (server_)
        server_->close();
}

QString SingleInstanceGuard::socketFolder() {
#ifdef Q_OS_UNIX
    // Never a shared folder such as the temporary one: whoever made the name first there would
    // receive every later start's arguments, or block every start with a lock of its own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    return QDir(StoreService::userDataFolder()).filePath(QStringLiteral("run"));
#else
    return QString();
#endif
}

QString SingleInstanceGuard::serverName(const QString& instanceId) {
#ifdef Q_OS_UNIX
    return QDir(socketFolder()).filePath(instanceId + QStringLiteral(".sock"));
#else
    return instanceId;
#endif
}

void SingleInstanceGuard::makeSocketFolder() {
#ifdef Q_OS_UNIX
    const QString folder = socketFolder();
    const QByteArray path = QFile::encodeName(folder);
    // The data folder may not be made yet at this point of a start: it is this user's alone too.
    const QString parent = QFileInfo(folder).path();
    if (!QFileInfo::exists(parent) && QDir().mkpath(parent))
        QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw SingleInstanceException("cannot create " + path.toStdString());
    // A folder of this user's own that others may enter is closed; anything else is refused.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        ::chmod(path.constData(), 0700);
    if (!isPrivateFolder(folder))
        throw SingleInstanceException(path.toStdString() + " is not a folder of this user's alone");
#endif
}

QByteArray SingleInstanceGuard::encodeMessage(const QStringList& arguments) {
    if (arguments.size() > kMaxArguments)
        throw SingleInstanceException("too many arguments to forward");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& arg : arguments)
        list.push_back(arg.toStdString());
    const std::string json = list.dump();
    if (static_cast<qsizetype>(json.size()) > kMaxMessageBytes)
        throw SingleInstanceException("arguments too large to forward");
    QByteArray message(kHeaderBytes, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(json.size()), message.data());
    message.append(json.data(), static_cast<qsizetype>(json.size()));
    return message;
}

std::optional<QStringList> SingleInstanceGuard::parseArguments(const QByteArray& json) {
    if (json.size() > kMaxMessageBytes)
        return std::nullopt;
    const auto value = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_array() || static_cast<qsizetype>(value.size()) > kMaxArguments)
        return std::nullopt;
    QStringList arguments;
    for (const auto& element : value) {
        if (!element.is_string())
            return std::nullopt;
        arguments.append(QString::fromStdString(element.get<std::string>()));
    }
    return arguments;
}

bool SingleInstanceGuard::isFirstInstance(const QStringList& arguments) {
    makeSocketFolder();
    // One start at a time decides; a lock left by a killed process is recognised by its pid.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(kConnectTimeoutMs))
        throw SingleInstanceException("cannot lock " + lock.fileName().toStdString());

    if (handOver(arguments))
        return false;
    // Nobody answers: what is left is the socket of an instance that was killed.
    QLocalServer::removeServer(name_);
    QString error;
    if (!listen(&error))
        throw SingleInstanceException(error.toStdString());
    return true;
}

bool SingleInstanceGuard::handOver(const QStringList& arguments) {
    makeSocketFolder();
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    // The arguments name this user's files and may carry a sign-in's answer: for this user only.
    if (!peerIsSameUser(&socket))
        throw SingleInstanceException("the instance listening at " + name_.toStdString() + " belongs to another user");
    // The bounds are the hand-over's: a start that nobody runs before takes any arguments.
    const QByteArray message = encodeMessage(arguments);
    QString error;
    if (!forward(socket, message, &error))
        throw SingleInstanceException(error.toStdString());
    return true;
}

bool SingleInstanceGuard::forward(QLocalSocket& socket, const QByteArray& message, QString* error) {
    socket.write(message);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kMessageTimeoutMs)) {
    }
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(kMessageTimeoutMs)) {
        *error = QStringLiteral("the running instance did not answer");
        return false;
    }
    char answer = 0;
    if (!socket.getChar(&answer) || answer != kAccepted) {
        *error = QStringLiteral("the running instance refused the arguments");
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstanceGuard::listen(QString* error) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    if (!server_->listen(name_)) {
        *error = QStringLiteral("cannot listen on ") + name_ + QStringLiteral(": ") + server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

void SingleInstanceGuard::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection())
        handle(socket);
}

void SingleInstanceGuard::handle(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsSameUser(socket)) {
        refuse(socket, QStringLiteral("another user"));
        return;
    }
    // A peer that stops half-way is dropped, so it cannot hold a connection open forever.
    QPointer<QLocalSocket> guarded(socket);
    QPointer<SingleInstanceGuard> self(this);
    const auto timeout = Scheduler::instance().schedule(kMessageTimeoutMs, [self, guarded] {
        if (self && guarded && guarded->property("pending").toBool())
            self->refuse(guarded, QStringLiteral("incomplete message"));
    });
    socket->setProperty("pending", true);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, timeout] {
        if (!socket->property("pending").toBool())
            return;
        if (socket->bytesAvailable() < kHeaderBytes)
            return;
        char header[kHeaderBytes];
        socket->peek(header, kHeaderBytes);
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length > kMaxMessageBytes) {
            Scheduler::instance().cancel(timeout);
            refuse(socket, QStringLiteral("message too large"));
            return;
        }
        if (socket->bytesAvailable() < kHeaderBytes + static_cast<qsizetype>(length))
            return;
        Scheduler::instance().cancel(timeout);
        socket->setProperty("pending", false);
        socket->skip(kHeaderBytes);
        const auto arguments = parseArguments(socket->read(length));
        if (!arguments) {
            refuse(socket, QStringLiteral("not a list of strings"));
            return;
        }
        socket->putChar(kAccepted);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT argumentsReceived(*arguments);
    });
    if (socket->bytesAvailable() > 0)
        Q_EMIT socket->readyRead();
}

void SingleInstanceGuard::refuse(QLocalSocket* socket, const QString& reason) {
    socket->setProperty("pending", false);
    socket->putChar(kRefused);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageRefused(reason);
}
