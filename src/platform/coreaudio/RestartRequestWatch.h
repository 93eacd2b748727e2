#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/coreaudio/PlugInFolder.h"
#include "platform/coreaudio/RestartRequestLook.h"
#include "platform/foundation/FileDescriptor.h"

namespace harlune::platform {

class AudioSystem;

// Lets a process that cannot reach this one ask the running audio system to restart, as the
// driver's install and removal scripts do after changing the plug-in folder: each touch of the
// request file in the user's folder at the plug-in folder's name is one request, also when the file
// is taken away at once with its folder; a file that was already there when the watch began asks
// nothing.
//
// On a thread of its own the watch waits for inotify's reports and looks once those that concern it
// have come to rest (`settle` after the last): it judges the plug-in folder afresh (PlugInFolder),
// decides from what was reported and which folder stands at the name now (RestartRequestLook, whose
// table test goes through the cases), then watches anew each entry the walk to the name followed, in
// its folder (every folder and link on the way, or the one awaited where the way ends), and the
// user's folder at the name for its request file.
//
// It hears the request file touched in the user's folder at the name, as reported from that folder's
// own watch before any change of the way; and a request file new or changed in a folder of the
// user's that stays at the name or comes there for the first time. It hears no file of that name
// anywhere else, no folder the judgement refuses (another user's, say), nothing done in a folder
// while it was away from the name (one that stood there before brings no request back), and no
// touch made at the name in the moments between a folder's move away and back and the look that
// follows. Reports of other entries in the folders on the way (a shared /tmp's) wake its thread
// but neither make it look nor put a look off. After the kernel dropped reports, the request file
// as it is decides. Where a folder on the way cannot be watched, or the system offers no inotify, it
// also looks every `pollInterval` and goes by the file alone, missing a request taken away before it
// looks.
class RestartRequestWatch {
public:
    static constexpr const char* fileName = ".restart-request";
    static constexpr std::chrono::milliseconds settle{50};
    static constexpr std::chrono::milliseconds pollInterval{250};

    // The request file that belongs to a plug-in folder.
    static std::filesystem::path requestFile(const std::filesystem::path& plugInFolder);

    // `audio` must outlive the watch; its restarts are made from the watch's thread.
    RestartRequestWatch(AudioSystem& audio, PlugInFolder folder);
    ~RestartRequestWatch();
    RestartRequestWatch(const RestartRequestWatch&) = delete;
    RestartRequestWatch& operator=(const RestartRequestWatch&) = delete;

    // How many looks the watch has finished, each with its restart asked; waits for one under way.
    // Any thread.
    std::uint64_t looks() const;

private:
    // What tells one touch from the next: a touch sets the change time even when the
    // modification time is set back.
    struct Stamp {
        bool exists = false;
        timespec changed{};
        timespec modified{};
        ino_t inode = 0;
        bool operator==(const Stamp& other) const;
    };
    // Reads the pending reports into `reported_`, and sets the next look after those that concern it.
    void readReports();
    // Judges the plug-in folder, decides whether a restart was asked (unless `decide` is false, as
    // at the start), and watches the way anew.
    void look(bool decide);
    // Watches each entry on `way` in its folder, and the folder at the name for its request file;
    // false when a folder could not be watched.
    bool watch(const std::vector<PathWalk::Step>& way);
    void run();

    AudioSystem& audio_;
    const PlugInFolder folder_;
    int changes_ = -1;  // the inotify descriptor; -1 where the system offers none
    int stop_ = -1;  // an eventfd, readable once the thread is to end with `stopping_`
    std::atomic<bool> stopping_{false};
    // From here on, the watch's thread's alone (the constructor's before it starts).
    std::vector<std::pair<int, std::string>> way_;  // each entry followed: its folder's watch, its name
    // The watch of the user's folder at the name, for its request file; else of a folder refused at
    // the end of the way, for its own mode.
    int atNameWatch_ = -1;
    // That folder, held open so that no folder made since passes for it, and the request file there
    // as the last look saw it; the user's folders that stood at the name before, the last ones that
    // still exist.
    FileDescriptor atName_;
    Stamp seen_;
    std::vector<FileDescriptor> earlier_;
    RestartRequestLook reported_;  // what was reported since the last look
    std::optional<std::chrono::steady_clock::time_point> lookAt_;
    mutable std::mutex looking_;
    std::uint64_t looks_ = 0;
    std::thread thread_;
};

}  // namespace harlune::platform
