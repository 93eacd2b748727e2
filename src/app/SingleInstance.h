#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QLocalServer>
#include <QLockFile>

namespace harlune::app {

// Keeps one copy of the program per user. The first copy holds a lock file and listens on a local
// socket beside it, both in the user's private runtime folder; a later copy finds the lock taken,
// asks the first through the socket to come forward, and does not start. Only a peer of the same
// user is listened to. Main thread only.
class SingleInstance {
public:
    enum class Claim {
        first,      // this copy runs; it is told when another one asks
        forwarded,  // another copy runs and was asked to come forward
    };

    // How long a later copy tries to reach a first one that holds the lock but does not answer
    // yet (it may be starting).
    static constexpr int answerTimeoutMs = 2000;

    // `folder`: a folder only this user can enter.
    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The user's runtime folder ($XDG_RUNTIME_DIR, else a private one Qt makes).
    static std::filesystem::path runtimeFolder();

    // Takes the lock or reaches the copy that holds it. As the first copy, `onActivate` runs on
    // the main thread each time another copy asks it to come forward. When the lock cannot be
    // taken for another reason than another copy (the folder is not writable), this copy runs
    // without the guard.
    Claim claim(std::function<void()> onActivate);

    std::filesystem::path socketPath() const;

private:
    void acceptConnections();
    void askFirstCopy() const;

    std::filesystem::path folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onActivate_;
};

}  // namespace harlune::app
