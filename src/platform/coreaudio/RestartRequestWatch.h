#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "platform/dispatch/Executor.h"

namespace harlune::platform {

class AudioSystem;

// Lets a process that cannot reach this one ask the running audio system to restart, as the
// driver's install and removal scripts do after changing the plug-in folder: every touch of the
// request file is one request. The watch looks at the file's times on the executor, so a request
// is served within one interval; a file that was already there when the watch began asks nothing.
// Lives on the executor's thread.
class RestartRequestWatch {
public:
    static constexpr const char* fileName = ".restart-request";
    static constexpr Duration interval = std::chrono::milliseconds(250);

    // The request file that belongs to a plug-in folder.
    static std::filesystem::path requestFile(const std::filesystem::path& plugInFolder);

    // `audio` and `executor` must outlive the watch.
    RestartRequestWatch(AudioSystem& audio, Executor& executor, std::filesystem::path requestFile);
    ~RestartRequestWatch();
    RestartRequestWatch(const RestartRequestWatch&) = delete;
    RestartRequestWatch& operator=(const RestartRequestWatch&) = delete;

private:
    // What tells one touch from the next: a touch sets the change time even when the
    // modification time is set back.
    struct Stamp {
        bool exists = false;
        timespec changed{};
        timespec modified{};
        ino_t inode = 0;
    };
    Stamp stamp() const;
    static bool same(const Stamp& a, const Stamp& b);
    void check();

    AudioSystem& audio_;
    std::filesystem::path requestFile_;
    Stamp last_;
    TimerHandle timer_;
};

}  // namespace harlune::platform
