#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace harlune::app {

namespace {

constexpr const char* lockName = "harlune.lock";
constexpr const char* socketName = "harlune.socket";
constexpr QByteArrayView activateRequest = "activate\n";
constexpr QByteArrayView acknowledgement = "ok\n";

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The peer runs as this user (the folder's permissions say so too; this does not rely on them).
bool isSameUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder)
    : folder_(std::move(folder)), lock_(qPath(folder_ / lockName)) {
    lock_.setStaleLockTime(0);  // stale only when its holder is gone, however old
}

SingleInstance::~SingleInstance() = default;

std::filesystem::path SingleInstance::runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}

std::filesystem::path SingleInstance::socketPath() const { return folder_ / socketName; }

SingleInstance::Claim SingleInstance::claim(std::function<void()> onActivate) {
    if (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError) return Claim::first;
        askFirstCopy();
        return Claim::forwarded;
    }
    onActivate_ = std::move(onActivate);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(qPath(socketPath()));  // a socket file left by a copy that died
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { acceptConnections(); });
    server_->listen(qPath(socketPath()));
    return Claim::first;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            socket->abort();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray request = socket->readLine(64);
            if (request != activateRequest) {
                socket->abort();
                return;
            }
            socket->write(acknowledgement.data(), acknowledgement.size());
            socket->flush();
            socket->disconnectFromServer();
            if (onActivate_) onActivate_();
        });
    }
}

// Gives up at the timeout: a copy that holds the lock runs, whether or not it answers.
void SingleInstance::askFirstCopy() const {
    const QDeadlineTimer deadline(answerTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(qPath(socketPath()));
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(activateRequest.data(), activateRequest.size());
            if (socket.waitForBytesWritten(int(deadline.remainingTime())) &&
                socket.waitForReadyRead(int(deadline.remainingTime()))) {
                return;
            }
        }
        QThread::msleep(50);
    }
}

}  // namespace harlune::app
