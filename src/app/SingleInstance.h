#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLocalServer>

#include "platform/foundation/FolderTrust.h"

namespace harlune::app {

// Keeps one copy of the program per settings folder, so one per user unless the user names another
// settings folder. The first copy holds a lock on a file in the settings folder, which every start
// that would share those settings finds, whatever runtime folder its environment names (su, cron
// and some remote logins name none), and listens on a local socket in a folder only this user can
// enter, whose path it writes in the lock file. A later copy finds the lock taken, reads that
// path, asks the first through the socket to come forward, and does not start. Where someone else
// could change the settings folder (a group-writable one, under umask 002), the lock is taken in
// the socket folder instead, which only starts that name the same runtime folder find.
//
// The lock is the kernel's (flock): it goes with the process that holds it however that process
// ends, so no file left behind can keep a later copy from starting. Only a peer of the same user
// is listened to, for one short request that must arrive within a second, and only a copy of the
// same user is asked. Main thread only.
class SingleInstance {
public:
    enum class Claim {
        first,       // this copy runs; it is told when another one asks
        forwarded,   // another copy runs and was asked to come forward
        unanswered,  // another copy holds the lock but did not answer within answerTimeoutMs
    };

    // How long a later copy tries to reach a first one that holds the lock but does not answer
    // yet (it may be starting).
    static constexpr int answerTimeoutMs = 2000;
    // What the first copy waits for from a peer: its whole request, at most this long, within
    // this time; a peer that sends more or stalls is dropped.
    static constexpr qint64 maxRequestBytes = 64;
    static constexpr int requestTimeoutMs = 1000;

    // `settingsFolder`: the folder that holds the settings file, made when missing. `socketFolder`:
    // a folder only this user can enter (runtimeFolder()); when it is not, this copy runs and no
    // later start reaches it, and when neither folder can hold the lock, it runs without the guard.
    SingleInstance(std::filesystem::path settingsFolder, std::filesystem::path socketFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The folder for the socket: $XDG_RUNTIME_DIR when it is an absolute path to a folder of this
    // user that no one else may enter, on a way no one else could change (another user who could
    // move it away and put one of theirs at its name would answer later starts), and the socket's
    // path fits in a socket address; else "harlune" in the user's cache folder, made so, else
    // "harlune-<uid>" in the temporary folder, made so; never the current folder, a shared one or
    // a fresh one at each start. When neither can be had, the first, where claim() makes no socket.
    static std::filesystem::path runtimeFolder();

    // Takes the lock or reaches the copy that holds it, and says on the console when that copy
    // does not answer (one that cannot listen never does). As the first copy, `onActivate` runs on
    // the main thread each time another copy asks it to come forward. When the lock cannot be
    // taken for another reason than another copy (the folder cannot be written), or the socket
    // cannot listen, this copy runs and says on the console that a later start will not reach it.
    Claim claim(std::function<void()> onActivate);

    std::filesystem::path lockPath() const;
    std::filesystem::path socketPath() const;

private:
    bool listen();
    void acceptConnections();
    bool askFirstCopy() const;
    std::optional<std::filesystem::path> firstCopySocket() const;
    std::optional<platform::FolderTrust> lockFolder(std::string& why) const;

    std::filesystem::path settingsFolder_;
    std::filesystem::path socketFolder_;
    std::filesystem::path lockPath_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onActivate_;
};

}  // namespace harlune::app
