#include "platform/coreaudio/RestartRequestWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/coreaudio/AudioSystem.h"

namespace harlune::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What changes an entry in its folder: made, removed, or renamed to or from.
constexpr std::uint32_t entryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// What a touch of the request file reports: its times or mode set, a write, a file renamed over it.
constexpr std::uint32_t touches = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO;
// The user's folders that stood at the name, held open: the one there and those before it.
constexpr std::size_t foldersHeld = 16;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Which folder a descriptor holds; none when it holds none, or one since removed.
std::optional<std::pair<dev_t, ino_t>> identity(int descriptor) {
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_nlink == 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

bool RestartRequestWatch::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && sameTime(changed, other.changed) && sameTime(modified, other.modified) &&
           inode == other.inode;
}

fs::path RestartRequestWatch::requestFile(const fs::path& plugInFolder) { return plugInFolder / fileName; }

RestartRequestWatch::RestartRequestWatch(AudioSystem& audio, PlugInFolder folder)
    : audio_(audio),
      folder_(std::move(folder)),
      changes_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (stop_ < 0) closeIfOpen(changes_);  // without a way to stop a thread that waits for reports
    look(false);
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

std::uint64_t RestartRequestWatch::looks() const {
    std::lock_guard lock(looking_);
    return looks_;
}

void RestartRequestWatch::readReports() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; (size = ::read(changes_, buffer, sizeof buffer)) > 0;) {
        for (const char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            const bool onTheWay = std::any_of(way_.begin(), way_.end(), [&](const auto& entry) {
                return entry.first == event->wd && entry.second == name;
            });
            if (event->mask & IN_Q_OVERFLOW) {
                reported_.reportsLost = true;
            } else if (event->wd == atNameWatch_ && name == fileName && atName_.isOpen()) {
                // Made at the name only while nothing says the folder may have left it.
                if ((event->mask & touches) && !reported_.wayChanged && !reported_.reportsLost) reported_.touched = true;
            } else if (event->wd == atNameWatch_ && name.empty() && (event->mask & IN_ATTRIB)) {
                // The mode or owner of the last entry on the way: judged again as the watch looks.
            } else if (onTheWay && (event->mask & entryChanges)) {
                reported_.wayChanged = true;
            } else {
                continue;  // another entry in a folder on the way
            }
            lookAt_ = Clock::now() + settle;
        }
    }
}

void RestartRequestWatch::look(bool decide) {
    std::lock_guard lock(looking_);
    if (changes_ >= 0) readReports();
    RestartRequestLook now = std::exchange(reported_, {});
    lookAt_.reset();

    // Which folder stands at the name: the handle is open only for the user's, not refused.
    FolderTrust trust = folder_.judge();
    const auto at = identity(trust.handle.get());
    using Folder = RestartRequestLook::Folder;
    const auto held = std::find_if(earlier_.begin(), earlier_.end(),
                                   [&](const FileDescriptor& each) { return at && identity(each.get()) == at; });
    if (!at) {
        FileDescriptor standing(::open(trust.folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        now.folder = trust.whyOthersCanChange && standing.isOpen() ? Folder::refused : Folder::none;
        if (now.folder == Folder::refused) refusedAtName_ = std::move(standing);
    } else if (at == identity(atName_.get())) {
        now.folder = Folder::same;
    } else {
        now.folder = held != earlier_.end() || at == identity(refusedAtName_.get()) ? Folder::earlier : Folder::another;
    }
    if (now.folder != Folder::same) {
        if (held != earlier_.end()) earlier_.erase(held);
        // A removed folder cannot come back.
        std::erase_if(earlier_, [](const FileDescriptor& each) { return !identity(each.get()); });
        if (identity(atName_.get())) earlier_.push_back(std::move(atName_));
        if (earlier_.size() == foldersHeld) earlier_.erase(earlier_.begin());
        atName_ = std::move(trust.handle);
    }
    if (!watch(trust.way, trust.folder)) {
        reported_.reportsLost = true;
        lookAt_ = Clock::now() + pollInterval;
    }

    // The file as it is once watched: a touch from now on is reported, and one before is in the stamp.
    Stamp stamp;
    if (struct stat status {}; at && ::fstatat(atName_.get(), fileName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        stamp = {true, status.st_ctim, status.st_mtim, status.st_ino};
    }
    now.file = !stamp.exists                                  ? RestartRequestLook::File::absent
               : now.folder == Folder::same && stamp == seen_ ? RestartRequestLook::File::seen
                                                              : RestartRequestLook::File::changed;
    seen_ = stamp;
    // What changed between the judgement and the watches was not reported: it is looked at once
    // more, as a change of the way.
    if (const FolderTrust again = folder_.judge(); again.way != trust.way || identity(again.handle.get()) != at) {
        reported_.wayChanged = true;
        lookAt_ = Clock::now() + settle;
    }
    if (decide && now.asksRestart()) audio_.restartService();
    ++looks_;
}

bool RestartRequestWatch::watch(const std::vector<PathWalk::Step>& way, const fs::path& leadsTo) {
    if (changes_ < 0) return false;
    bool watchedAll = true;
    std::vector<std::pair<int, std::string>> entries;
    for (const auto& [folder, entry] : way) {
        const int watch = ::inotify_add_watch(changes_, folder.c_str(), IN_ONLYDIR | entryChanges);
        if (watch >= 0) {
            entries.emplace_back(watch, entry);
        } else if (errno != ENOENT) {  // a folder gone since is a change of the way, looked at again
            watchedAll = false;
        }
    }
    // The user's folder at the name last, through the handle held, so that its watch keeps entry
    // changes where it is on the way too; else the folder the judgement refused, if one stands at the
    // end of the way, for a change of its own mode or owner that may set it right: the folder
    // reached, refused for its own mode, by its step (not the last where the name goes down and
    // back up), else the entry the walk stopped at. A link refused there is not followed, and the
    // link's changes are heard in its folder; the folder's watch is added to, as it may be one on
    // the way.
    int atName = -1;
    if (atName_.isOpen()) {
        const std::string held = "/proc/self/fd/" + std::to_string(atName_.get());
        atName = ::inotify_add_watch(changes_, held.c_str(), IN_ONLYDIR | touches | entryChanges);
        watchedAll = watchedAll && atName >= 0;
    } else if (!way.empty()) {
        const auto reached = std::find(way.begin(), way.end(), PathWalk::Step{leadsTo.parent_path(), leadsTo.filename()});
        const PathWalk::Step& refused = reached != way.end() ? *reached : way.back();
        atName = ::inotify_add_watch(changes_, (refused.folder / refused.entry).c_str(),
                                    IN_ONLYDIR | IN_DONT_FOLLOW | IN_ATTRIB | IN_MASK_ADD);
    }
    // A folder has one watch however many entries it is watched for: those of folders left go.
    const auto kept = [&](int watch) {
        return watch == atName ||
               std::any_of(entries.begin(), entries.end(), [&](const auto& each) { return each.first == watch; });
    };
    for (const auto& [watch, entry] : way_) {
        if (!kept(watch)) ::inotify_rm_watch(changes_, watch);
    }
    if (atNameWatch_ >= 0 && !kept(atNameWatch_)) ::inotify_rm_watch(changes_, atNameWatch_);
    way_ = std::move(entries);
    atNameWatch_ = atName;
    return watchedAll;
}

void RestartRequestWatch::run() {
    while (!stopping_.load()) {
        pollfd waits[] = {{.fd = stop_, .events = POLLIN, .revents = 0},
                          {.fd = changes_, .events = POLLIN, .revents = 0}};
        int timeout = -1;
        if (lookAt_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*lookAt_ - Clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(waits, std::size(waits), timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || waits[0].revents != 0) return;
        if (waits[1].revents != 0) readReports();
        if (lookAt_ && Clock::now() >= *lookAt_) look(true);
    }
}

}  // namespace harlune::platform
