#include "platform/coreaudio/RestartRequestWatch.h"

#include "platform/coreaudio/AudioSystem.h"

namespace harlune::platform {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::filesystem::path RestartRequestWatch::requestFile(const std::filesystem::path& plugInFolder) {
    return plugInFolder / fileName;
}

RestartRequestWatch::RestartRequestWatch(AudioSystem& audio, Executor& executor, std::filesystem::path requestFile)
    : audio_(audio), requestFile_(std::move(requestFile)), last_(stamp()) {
    timer_ = executor.every(interval, [this] { check(); });
}

RestartRequestWatch::~RestartRequestWatch() { timer_.cancel(); }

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
    const bool requested = now.exists && !same(now, last_);
    last_ = now;
    if (requested) audio_.restartService();
}

}  // namespace harlune::platform
