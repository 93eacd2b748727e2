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
#include "platform/foundation/PathWalk.h"

namespace harlune::platform {

class AudioSystem;

// Lets a process that cannot reach this one ask the running audio system to restart, as the
// driver's install and removal scripts do after changing the plug-in folder.
//
// Hears: each touch of the request file in the user's own folder at the plug-in folder's name, one
// taken away at once with its folder included (the removal's); a request file in a folder of the
// user's that comes to the name for the first time.
// Does not hear: a file of that name anywhere else; a folder the judgement refuses (another user's,
// say), nor what was left in it once it is set right; what was done in a folder while it was away
// from the name, so one that stood there before brings no request back (nor one made at the name
// between its move back and the next look); a file that was there when the watch began.
//
// How: a thread waits for inotify's reports on each entry the walk to the name looked up, in its
// folder (every folder and link on the way, or the entry awaited), and on the user's folder at the
// name. `settle` after the last report that concerns it, it looks: judges the folder afresh
// (PlugInFolder), decides from what was reported and which folder stands at the name
// (RestartRequestLook, whose table test goes through the cases), and watches the way anew. Reports
// of other entries (another user's files in a shared /tmp) neither make it look nor put a look off.
// After the kernel dropped reports, the request file as it stands decides. Where a folder on the
// way cannot be watched, or there is no inotify, it also looks every `pollInterval`, by the file
// alone (missing a request taken away before it looks).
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
    // Watches each entry on `way` in its folder, and the folder at the name for its request file
    // (`leadsTo`, where the judgement says the name leads); false when a folder the watch needs could
    // not be watched.
    bool watch(const std::vector<PathWalk::Step>& way, const std::filesystem::path& leadsTo);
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
    // The user's folder at the name, held open so that no folder made since passes for it, and its
    // request file as the last look saw it; the user's folders that stood at the name before, the
    // last few that still exist.
    FileDescriptor atName_;
    Stamp seen_;
    std::vector<FileDescriptor> earlier_;
    // What the judgement last refused at the name, held open: once set right it is no folder new
    // to the name, and what others may have left in it meanwhile asks nothing.
    FileDescriptor refusedAtName_;
    RestartRequestLook reported_;  // what was reported since the last look (touched, wayChanged, reportsLost)
    std::optional<std::chrono::steady_clock::time_point> lookAt_;  // none while nothing waits for a look
    mutable std::mutex looking_;  // held through each look
    std::uint64_t looks_ = 0;
    std::thread thread_;
};

}  // namespace harlune::platform
