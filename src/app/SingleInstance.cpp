#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "app/ShellTexts.h"
#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/FolderTrust.h"
#include "platform/foundation/StandardDirectories.h"

namespace harlune::app {

namespace {

constexpr const char* lockName = "harlune.lock";
constexpr const char* socketName = "harlune.socket";
constexpr QByteArrayView activateRequest = "activate\n";
constexpr QByteArrayView acknowledgement = "ok\n";

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool fitsSocketAddress(const std::filesystem::path& path) { return path.string().size() < sizeof(sockaddr_un::sun_path); }

// The peer runs as this user (the folder's permissions say so too; this does not rely on them).
bool isSameUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// A later start will not reach this copy, and why.
void sayUnguarded(const std::filesystem::path& path, const std::string& why) {
    char line[1024];
    std::snprintf(line, sizeof line, ShellTexts::singleInstanceUnavailable, path.c_str(), why.c_str());
    platform::ConsoleLog::write(line);
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path settingsFolder, std::filesystem::path socketFolder)
    : settingsFolder_(std::move(settingsFolder)), socketFolder_(std::move(socketFolder)) {}

SingleInstance::~SingleInstance() {
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with it
}

std::filesystem::path SingleInstance::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const std::filesystem::path folder = runtime;
        if (platform::isPrivateFolder(folder) && fitsSocketAddress(folder / socketName)) return folder;
    }
    // Without one (su, cron, some remote logins), a folder of the user's own that no one else can
    // take: the user's cache folder, else (no home, or too long a path for the socket) the per-user
    // name in the temporary folder. Never a fresh folder each time, which would pile up.
    std::vector<std::filesystem::path> fallbacks;
    if (const auto cache = platform::userCacheDirectory()) fallbacks.push_back(*cache / "harlune");
    fallbacks.push_back(platform::perUserTemporaryDirectory());
    for (const auto& folder : fallbacks) {
        if (platform::makePrivateFolder(folder) && fitsSocketAddress(folder / socketName)) return folder;
    }
    return fallbacks.front();  // which listen() refuses, saying why
}

std::filesystem::path SingleInstance::lockPath() const { return lockPath_; }

std::filesystem::path SingleInstance::socketPath() const { return socketFolder_ / socketName; }

// The folder to take the lock in, held open as judged so that the lock file is made there: the
// settings folder, made when missing, where no one else could change it; else the socket folder,
// where only this user can enter. None when neither; `why` then says what is wrong with the first.
std::optional<platform::FolderTrust> SingleInstance::lockFolder(std::string& why) const {
    std::error_code error;
    std::filesystem::create_directories(settingsFolder_, error);
    platform::FolderTrust settings = platform::judgeFolder(settingsFolder_);
    if (!error && !settings.whyOthersCanChange && settings.handle.get() >= 0) return settings;
    why = error ? error.message() : settings.whyOthersCanChange.value_or("not a folder");
    if (!platform::isPrivateFolder(socketFolder_)) return std::nullopt;
    platform::FolderTrust socket = platform::judgeFolder(socketFolder_);
    if (socket.handle.get() < 0) return std::nullopt;
    return socket;
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> onActivate) {
    std::string why;
    const auto folder = lockFolder(why);
    if (!folder) {
        sayUnguarded(settingsFolder_, why);
        return Claim::first;
    }
    lockPath_ = folder->folder / lockName;
    lockFd_ = ::openat(folder->handle.get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        sayUnguarded(lockPath(), std::strerror(errno));
        return Claim::first;
    }
    // Owner only: whoever else could open it could hold the lock.
    if (::fchmod(lockFd_, 0600) != 0) {
        sayUnguarded(lockPath(), std::strerror(errno));
        ::close(std::exchange(lockFd_, -1));
        return Claim::first;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int refusal = errno;
        const bool forwarded = refusal == EWOULDBLOCK && askFirstCopy();
        ::close(std::exchange(lockFd_, -1));
        if (forwarded) return Claim::forwarded;
        if (refusal != EWOULDBLOCK) {
            sayUnguarded(lockPath(), std::strerror(refusal));
            return Claim::first;
        }
        char line[1024];
        std::snprintf(line, sizeof line, ShellTexts::otherCopyNotAnswering, lockPath().c_str());
        platform::ConsoleLog::write(line);
        return Claim::unanswered;
    }
    onActivate_ = std::move(onActivate);
    // The lock file names the socket once this copy listens; what a copy that died wrote there goes.
    const std::string line = listen() ? socketPath().string() + "\n" : "";
    if (::ftruncate(lockFd_, 0) != 0 || ::pwrite(lockFd_, line.data(), line.size(), 0) != ssize_t(line.size())) {
        sayUnguarded(lockPath(), std::strerror(errno));
    }
    return Claim::first;
}

// Binds the socket itself: its path is checked against the address's size, and whatever a copy
// that died left under the name goes first (this copy holds the lock).
bool SingleInstance::listen() {
    if (!platform::isPrivateFolder(socketFolder_)) {
        sayUnguarded(socketFolder_, "not a folder of this user closed to others");
        return false;
    }
    const std::filesystem::path path = socketPath();
    if (!fitsSocketAddress(path)) {
        sayUnguarded(path, "the path is too long for a socket");
        return false;
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.string().size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        sayUnguarded(path, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    server_ = std::make_unique<QLocalServer>();
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { acceptConnections(); });
    server_->listen(qintptr(fd));
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!isSameUser(*socket)) {
            drop();
            continue;
        }
        // Never more than one request is held: a peer that floods is dropped at its 65th byte.
        socket->setReadBufferSize(maxRequestBytes);
        QTimer::singleShot(requestTimeoutMs, socket, drop);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, request, drop] {
            request->append(socket->read(maxRequestBytes + 1 - request->size()));
            if (!request->contains('\n')) {
                if (request->size() > maxRequestBytes) drop();
                return;
            }
            if (*request != activateRequest) {
                drop();
                return;
            }
            socket->write(acknowledgement.data(), acknowledgement.size());
            socket->flush();
            socket->disconnectFromServer();
            if (onActivate_) onActivate_();
        });
    }
}

// The socket the copy that holds the lock wrote in the lock file: a whole line, an absolute path
// that fits a socket address; none while it writes it, or when it listens on none.
std::optional<std::filesystem::path> SingleInstance::firstCopySocket() const {
    char bytes[sizeof(sockaddr_un::sun_path) + 1];
    const ssize_t count = ::pread(lockFd_, bytes, sizeof bytes, 0);
    const std::string_view read(bytes, std::size_t(std::max<ssize_t>(count, 0)));
    const auto end = read.find('\n');
    if (end == std::string_view::npos || end == 0 || read.front() != '/') return std::nullopt;
    std::filesystem::path path(read.substr(0, end));
    if (!fitsSocketAddress(path)) return std::nullopt;
    return path;
}

// True once the copy that holds the lock acknowledged; false when it did not within the timeout.
bool SingleInstance::askFirstCopy() const {
    const QDeadlineTimer deadline(answerTimeoutMs);
    while (!deadline.hasExpired()) {
        if (const auto path = firstCopySocket()) {
            QLocalSocket socket;
            socket.connectToServer(qPath(*path));
            // Only to a peer of this user: until the holder writes its own, the file may name a
            // socket left by a copy that died, in a folder since gone, where another user listens.
            if (socket.waitForConnected(int(deadline.remainingTime())) && isSameUser(socket)) {
                socket.write(activateRequest.data(), activateRequest.size());
                if (socket.waitForBytesWritten(int(deadline.remainingTime())) &&
                    socket.waitForReadyRead(int(deadline.remainingTime())) && socket.readLine() == acknowledgement) {
                    return true;
                }
            }
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace harlune::app
