#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QLocalServer>

namespace harlune::app {

// Keeps one copy of the program per user. The first copy holds a lock on a file and listens on a
// local socket beside it, both in a folder only this user can enter; a later copy finds the lock
// taken, asks the first through the socket to come forward, and does not start.
//
// The lock is the kernel's (flock): it goes with the process that holds it however that process
// ends, so no file left behind can keep a later copy from starting. Only a peer of the same user
// is listened to, for one short request that must arrive within a second. Main thread only.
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

    // `folder`: a folder only this user can enter; any other is not used, and this copy runs
    // without the guard.
    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute path to a
    // folder of this user that no one else may enter, on a way no one else could change (another
    // user who could move it away and put one of theirs at its name would let a second copy run),
    // and the socket's path fits in a socket address; else "harlune" in the user's cache folder,
    // made so, else "harlune-<uid>" in the temporary folder, made so; never the current folder, a
    // shared one or one a later start would not find. When neither can be had, the first, which claim() refuses.
    static std::filesystem::path runtimeFolder();

    // Takes the lock or reaches the copy that holds it, and says on the console when that copy
    // does not answer. As the first copy, `onActivate` runs on the main thread each time another
    // copy asks it to come forward. When the lock cannot be
    // taken for another reason than another copy (the folder cannot be written), or the socket
    // cannot listen, this copy runs and says on the console that a later start will not reach it.
    Claim claim(std::function<void()> onActivate);

    std::filesystem::path lockPath() const;
    std::filesystem::path socketPath() const;

private:
    void listen();
    void acceptConnections();
    bool askFirstCopy() const;

    std::filesystem::path folder_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onActivate_;
};

}  // namespace harlune::app
