#include "platform/coreaudio/RestartRequestWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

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
        watchNearestFolder();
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
    // The folder watched may have been moved away, with a folder above it, and another put at its
    // name since: a touch reported from the one watched is no request for the one there now.
    struct stat there {};
    const bool watchedElsewhere = watched_ >= 0 && nextFolder_.empty() &&
                                  ::stat(requestFile_.parent_path().c_str(), &there) == 0 &&
                                  (there.st_dev != watchedFolder_.st_dev || there.st_ino != watchedFolder_.st_ino);
    // The driver's removal takes its request away at once: a touch whose file is gone asks too.
    const bool requested = now.exists ? !same(now, last_) : touched_ && !watchedElsewhere;
    touched_ = false;
    last_ = now;
    const bool heard = requested && folder_.trusted() == requestFile_.parent_path();
    if (watchedElsewhere) {
        watchNearestFolder();
        last_ = stamp();
    }
    if (heard) audio_.restartService();
}

void RestartRequestWatch::locate() { requestFile_ = requestFile(folder_.judge().folder); }

bool RestartRequestWatch::watchNearestFolder() {
    locate();
    if (watched_ >= 0) ::inotify_rm_watch(changes_, watched_);
    watched_ = -1;
    const fs::path folder = requestFile_.parent_path();
    for (;;) {
        fs::path below;
        for (fs::path candidate = folder;; below = candidate, candidate = candidate.parent_path()) {
            const bool isFolder = candidate == folder;
            const std::uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF | (isFolder ? fileChanges : folderMade);
            if (const int watch = addWatch(candidate, mask); watch >= 0) {
                watched_ = watch;
                nextFolder_ = isFolder ? fs::path() : below.filename();
                break;
            }
            // Only a folder that is not there yet is waited for from above; any other refusal (no
            // more watches, no access) leaves the watch looking at the file every pollInterval.
            if (errno != ENOENT || candidate == candidate.parent_path()) {
                closeIfOpen(changes_);
                return false;
            }
        }
        if (nextFolder_.empty()) return true;
        // The folder below may have been made between the two calls, reporting nothing.
        std::error_code error;
        if (!fs::exists(below, error)) return false;
        ::inotify_rm_watch(changes_, watched_);
        watched_ = -1;
    }
}

int RestartRequestWatch::addWatch(const fs::path& folder, std::uint32_t mask) {
    // Watched through the folder held open, so that what is known of it is what is watched.
    const int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return -1;
    int watch = -1;
    if (::fstat(opened, &watchedFolder_) == 0) {
        watch = ::inotify_add_watch(changes_, ("/proc/self/fd/" + std::to_string(opened)).c_str(), mask);
        // Without /proc, by its name.
        if (watch < 0 && errno == ENOENT) watch = ::inotify_add_watch(changes_, folder.c_str(), mask);
    }
    const int error = errno;
    ::close(opened);
    errno = error;
    return watch;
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
            if (event->mask & IN_Q_OVERFLOW) {
                concerned = true;  // reports were lost: look at the file
                continue;
            }
            if (event->wd != watched_) continue;  // a folder watched before
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            if (event->mask & watchedFolderGone) {
                watchNearestFolder();
                concerned = true;
                if (changes_ < 0) return true;
            } else if (nextFolder_.empty()) {
                concerned = concerned || ((event->mask & fileChanges) && name == fileName);
                touched_ = touched_ || ((event->mask & fileTouches) && name == fileName);
            } else if ((event->mask & folderMade) && name == nextFolder_.native()) {
                // Down as far as the folders go now; the file may have come with them.
                watchNearestFolder();
                concerned = true;
                if (changes_ < 0) return true;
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
