#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/coreaudio/PlugInFolder.h"
#include "platform/foundation/FileDescriptor.h"

namespace harlune::platform {

class AudioSystem;

// Lets a process that cannot reach this one ask the running audio system to restart, as the
// driver's install and removal scripts do after changing the plug-in folder: every touch of the
// request file is one request, also when the file is gone by the time the watch looks; a file that
// was already there when the watch began asks nothing.
//
// The folder is judged again whenever the watch attaches to it, and watched where the system
// resolved it then; a request is heard only when the folder, judged again as the request comes,
// is not refused and is still the one watched, so a folder that someone else made in the place of
// the user's is never heard.
//
// The watch waits on a thread of its own for the file system to report a change (inotify) to the
// request file, and wakes for nothing else, so an idle mixer is not woken by it. While the folder
// does not exist it waits on the nearest folder above it that does, and follows it down as the
// folders are made. Every folder on the way is watched for its own move or removal, and for a
// change of the entry the way follows in it (a link pointed elsewhere, a folder replaced): a folder
// moved away, alone or with one above it, is left as the move is reported, and the name followed
// to whatever is there now, so a touch is heard only from the folder at the name. A folder that
// stood at the name before and comes back brings no request, since nothing done in it while it was
// away was done at the name; a new one may hold a request made before the watch got to it, which
// counts. Changes that come in a burst are looked at once, after `settle` without more.
// Where the system offers no change reports, it looks at the file every `pollInterval` instead
// (and misses a request taken away before it looks).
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

    // Where the request file is now: in the plug-in folder as judged afresh.
    void locate();
    // Watches the request file's folder (located afresh), or the nearest existing folder above it
    // for the next one down to be made, and every folder above for its move or removal. Where a
    // folder cannot be watched, turns to looking every pollInterval.
    void watchNearestFolder(bool changed = true);
    // Watches each folder on `way` for a change of the entry the way follows in it.
    void watchEntriesOn(const std::filesystem::path& way);
    // After the way was watched afresh (`changed`: on a report that it changed): a touch reported
    // from another folder than the one now at the name asks nothing, and a folder that stood at the
    // name before and may have been away brings nothing.
    void takeFolderAtTheName(bool changed);
    // Reads the pending change reports; true when one may concern the request file.
    bool readChanges();
    void run();

    AudioSystem& audio_;
    const PlugInFolder folder_;
    // From here on, the watch's thread's alone.
    std::filesystem::path requestFile_;
    Stamp last_;
    bool touched_ = false;  // a touch of the request file was reported since the last look
    int changes_ = -1;  // the inotify descriptor; -1 while the watch looks every pollInterval
    std::vector<int> watches_;  // the inotify watches of the folders on the way, from / down
    int watched_ = -1;  // the last of them: the request file's folder, or the nearest one above
    std::filesystem::path nextFolder_;  // the folder awaited there; empty when it is the file's own
    std::vector<std::pair<int, std::string>> followed_;  // a watch, and the entry the way follows there
    bool trusted_ = false;  // the folder at the name was not refused when last located
    // The last folders of the user's that stood at the name and still exist, held so that none of
    // them is taken for a new one (a removed folder's number goes to the next made).
    static constexpr std::size_t foldersHeld = 16;
    std::vector<FileDescriptor> beenAtName_;
    // The folder watched at the name, when there is one, and the one whose touch `touched_` holds:
    // held open, so that no folder made since is taken for them.
    FileDescriptor atName_;
    FileDescriptor touchedIn_;
    // The thread ends once `stopping_` is set, at once when `stop_` (an eventfd) is readable.
    int stop_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace harlune::platform
