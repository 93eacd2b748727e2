#include "platform/coreaudio/RestartRequestWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/coreaudio/AudioSystem.h"

namespace harlune::platform {

namespace fs = std::filesystem;

namespace {

// What a touch, a write, a rename or a removal of the request file reports in its folder.
constexpr std::uint32_t fileChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// What a touch of the request file reports.
constexpr std::uint32_t fileTouches = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO;
// What the making of the next folder down reports in a folder above the request file's.
constexpr std::uint32_t folderMade = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t watchedFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
// What a change of an entry in a folder reports there: made, removed, or renamed to or from.
constexpr std::uint32_t entryChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Which folder a descriptor holds; none when it holds none, or one since removed.
std::optional<std::pair<dev_t, ino_t>> identity(int descriptor) {
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_nlink == 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

FileDescriptor duplicate(const FileDescriptor& descriptor) {
    return FileDescriptor(descriptor.isOpen() ? ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

fs::path RestartRequestWatch::requestFile(const fs::path& plugInFolder) { return plugInFolder / fileName; }

RestartRequestWatch::RestartRequestWatch(AudioSystem& audio, PlugInFolder folder)
    : audio_(audio),
      folder_(std::move(folder)),
      changes_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (stop_ < 0) closeIfOpen(changes_);  // without a way to stop a thread that waits for changes
    if (changes_ >= 0) {
        watchNearestFolder(false);
    } else {
        locate();
    }
    // After the watch is in place: a touch from now on is reported, one from before asks nothing.
    last_ = stamp();
    thread_ = std::thread([this] { run(); });
}

RestartRequestWatch::~RestartRequestWatch() {
    stopping_.store(true);
    if (stop_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
    }
    thread_.join();
    closeIfOpen(changes_);
    closeIfOpen(stop_);
}

RestartRequestWatch::Stamp RestartRequestWatch::stamp() const {
    struct stat status {};
    if (::stat(requestFile_.c_str(), &status) != 0) return {};
    return {true, status.st_ctim, status.st_mtim, status.st_ino};
}

bool RestartRequestWatch::same(const Stamp& a, const Stamp& b) {
    return a.exists == b.exists && sameTime(a.changed, b.changed) && sameTime(a.modified, b.modified) &&
           a.inode == b.inode;
}

void RestartRequestWatch::check() {
    const Stamp now = stamp();
    // The driver's removal takes its request away at once: a touch whose file is gone asks too.
    // Only touches from the folder at the name are counted: the watch leaves one moved away as soon
    // as the move is reported, before any later report from it.
    const bool requested = now.exists ? !same(now, last_) : touched_;
    touched_ = false;
    touchedIn_ = {};
    last_ = now;
    if (requested && folder_.trusted() == requestFile_.parent_path()) audio_.restartService();
}

void RestartRequestWatch::locate() {
    const FolderTrust judged = folder_.judge();
    requestFile_ = requestFile(judged.folder);
    trusted_ = !judged.whyOthersCanChange;
}

void RestartRequestWatch::watchNearestFolder(bool changed) {
    locate();
    const fs::path folder = requestFile_.parent_path();
    for (bool placed = false; !placed;) {
        for (const int watch : watches_) ::inotify_rm_watch(changes_, watch);
        watches_.clear();
        followed_.clear();
        watched_ = -1;
        nextFolder_.clear();
        placed = true;
        // From / down, each folder watched for its own move or removal, so that the folder watched
        // last is the one at its name until one of them reports otherwise.
        fs::path at;
        for (const fs::path& name : folder) {
            const fs::path next = at / name;
            const std::uint32_t mask = IN_ONLYDIR | watchedFolderGone | (next == folder ? fileChanges : 0);
            if (const int watch = ::inotify_add_watch(changes_, next.c_str(), mask); watch >= 0) {
                watches_.push_back(watch);
                watched_ = watch;
                at = next;
                continue;
            }
            // Only a folder that is not there yet is waited for from above; any other refusal (no
            // more watches, no access) leaves the watch looking at the file every pollInterval.
            if (errno != ENOENT || watched_ < 0) {
                closeIfOpen(changes_);
                return;
            }
            nextFolder_ = name;
            // The way is walked again where, between the two calls, the folder was made or the one
            // above it replaced, reporting nothing.
            const int above = ::inotify_add_watch(changes_, at.c_str(), IN_ONLYDIR | watchedFolderGone | folderMade);
            if (above >= 0 && above != watched_) watches_.push_back(above);
            std::error_code error;
            placed = above == watched_ && !fs::exists(next, error);
            break;
        }
    }
    // The way as named, and as it led: a link on either, pointed elsewhere, leads elsewhere.
    if (!folder_.named().empty()) watchEntriesOn(fs::absolute(folder_.named()));
    watchEntriesOn(folder);
    takeFolderAtTheName(changed);
}

void RestartRequestWatch::watchEntriesOn(const fs::path& way) {
    fs::path at = way.root_path();
    for (const fs::path& name : way.relative_path()) {
        if (name != "." && name != "..") {
            // IN_MASK_ADD: a folder watched already keeps what it was watched for.
            const int watch = ::inotify_add_watch(changes_, at.c_str(), IN_ONLYDIR | IN_MASK_ADD | entryChanged);
            if (watch < 0) return;  // not there (yet): the way is walked again when it is made
            watches_.push_back(watch);
            followed_.emplace_back(watch, name.string());
        }
        at /= name;
    }
}

void RestartRequestWatch::takeFolderAtTheName(bool changed) {
    // A removed folder cannot come back.
    std::erase_if(beenAtName_, [](const FileDescriptor& held) { return !identity(held.get()); });
    const fs::path at = requestFile_.parent_path();
    atName_ = FileDescriptor(nextFolder_.empty() ? ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    const auto now = identity(atName_.get());
    if (!now) return;  // a touch from a folder taken away with its request still asks
    if (touched_ && identity(touchedIn_.get()) != now) {
        touched_ = false;
        touchedIn_ = {};
    }
    const auto held = std::find_if(beenAtName_.begin(), beenAtName_.end(),
                                   [&](const FileDescriptor& each) { return identity(each.get()) == now; });
    if (held != beenAtName_.end()) {
        // Back at the name, or maybe away and back since the change was reported: what is in it
        // now asks nothing, though a touch heard while it was at the name still does.
        if (changed && !touched_) last_ = stamp();
        std::rotate(held, held + 1, beenAtName_.end());  // the last one at the name goes last
    } else if (trusted_) {
        // Only the user's own: another user's folders cost the mixer nothing.
        if (beenAtName_.size() == foldersHeld) beenAtName_.erase(beenAtName_.begin());
        beenAtName_.push_back(duplicate(atName_));
    }
}

bool RestartRequestWatch::readChanges() {
    alignas(inotify_event) char buffer[4096];
    bool concerned = false;
    for (;;) {
        const ssize_t size = ::read(changes_, buffer, sizeof buffer);
        if (size <= 0) return concerned;  // EAGAIN: nothing more for now
        for (const char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // Reports were lost, a folder's move among them maybe: the way is watched afresh.
            const bool lost = event->mask & IN_Q_OVERFLOW;
            if (!lost && std::find(watches_.begin(), watches_.end(), event->wd) == watches_.end()) continue;
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            const bool wayChanged =
                (event->mask & entryChanged) &&
                std::find(followed_.begin(), followed_.end(), std::pair<int, std::string>(event->wd, name)) !=
                    followed_.end();
            // Down as far as the folders go now where the next one came; the file may have come with them.
            const bool nextFolderCame =
                !nextFolder_.empty() && (event->mask & folderMade) && name == nextFolder_.native();
            if (lost || wayChanged || nextFolderCame || (event->mask & watchedFolderGone)) {
                watchNearestFolder();
                concerned = true;
                if (changes_ < 0) return true;
            } else if (nextFolder_.empty()) {
                concerned = concerned || ((event->mask & fileChanges) && name == fileName);
                if ((event->mask & fileTouches) && name == fileName) {
                    touched_ = true;
                    touchedIn_ = duplicate(atName_);
                }
            }
        }
    }
}

void RestartRequestWatch::run() {
    bool pending = false;
    while (!stopping_.load()) {
        pollfd waits[] = {{.fd = stop_, .events = POLLIN, .revents = 0},
                          {.fd = changes_, .events = POLLIN, .revents = 0}};
        const auto timeout = changes_ < 0 ? pollInterval : pending ? settle : std::chrono::milliseconds(-1);
        const int ready = ::poll(waits, std::size(waits), int(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || waits[0].revents != 0) return;
        if (ready == 0) {
            pending = false;
            check();
        } else if (waits[1].revents != 0) {
            pending = readChanges() || pending;
        }
    }
}

}  // namespace harlune::platform
