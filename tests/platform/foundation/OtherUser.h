#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace harlune::testsupport {

// Another user on the same machine, played by a second uid (and a group of the same number), which
// only root can take on.
inline constexpr uid_t otherUser = 12345;

inline bool canPlayOtherUser() { return ::geteuid() == 0; }

// One thing the other user does: a system call, its paths and bytes prepared before the fork. The
// child of a test process with threads must not allocate nor take any lock that another thread
// may have held at the fork, so all it does is what these steps say.
class OtherUserStep {
public:
    static OtherUserStep makeFolder(const std::filesystem::path& folder, mode_t mode = 0755) {
        return {Call::makeFolder, folder, {}, mode};
    }
    static OtherUserStep removeFolder(const std::filesystem::path& folder) { return {Call::removeFolder, folder}; }
    static OtherUserStep rename(const std::filesystem::path& from, const std::filesystem::path& to) {
        return {Call::rename, from, to.string()};
    }
    // A symbolic link at `link` to `target`.
    static OtherUserStep link(const std::filesystem::path& link, const std::filesystem::path& target) {
        return {Call::link, link, target.string()};
    }
    static OtherUserStep removeFile(const std::filesystem::path& file) { return {Call::removeFile, file}; }
    // A file made anew (none may be there) holding `contents`.
    static OtherUserStep writeFile(const std::filesystem::path& file, std::string contents) {
        return {Call::writeFile, file, std::move(contents)};
    }
    // `count` touches of `file` as the scripts' touch makes them (open, set the times, close), the
    // n-th setting both times to n × `seconds` so that each differs from the last, 0.1 s apart:
    // longer than a watch takes to settle, so each is a request of its own.
    static OtherUserStep touches(const std::filesystem::path& file, long count, long seconds = 1000) {
        return {Call::touches, file, {}, count, seconds};
    }
    // `count` rounds of making `file` and removing it, `apart` milliseconds after each.
    static OtherUserStep churns(const std::filesystem::path& file, long count, long apart) {
        return {Call::churns, file, {}, count, apart};
    }

    // Async-signal-safe: system calls only.
    bool take() const noexcept {
        const char* const at = path_.c_str();
        switch (call_) {
            case Call::makeFolder: return ::mkdir(at, mode_t(count_)) == 0;
            case Call::removeFolder: return ::rmdir(at) == 0;
            case Call::rename: return ::rename(at, other_.c_str()) == 0;
            case Call::link: return ::symlink(other_.c_str(), at) == 0;
            case Call::removeFile: return ::unlink(at) == 0;
            case Call::writeFile: {
                const int file = ::open(at, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                bool written = file >= 0;
                for (std::size_t done = 0; written && done < other_.size();) {
                    const ssize_t size = ::write(file, other_.data() + done, other_.size() - done);
                    written = size > 0;
                    done += written ? std::size_t(size) : 0;
                }
                return file >= 0 && ::close(file) == 0 && written;
            }
            case Call::touches:
                for (long n = 1; n <= count_; ++n) {
                    const int file = ::open(at, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    const timespec times[2] = {{n * step_, 0}, {n * step_, 0}};
                    if (file < 0 || ::futimens(file, times) != 0 || ::close(file) != 0) return false;
                    const timespec apart{0, 100'000'000};
                    ::nanosleep(&apart, nullptr);
                }
                return true;
            case Call::churns:
                for (long n = 0; n < count_; ++n) {
                    const int file = ::open(at, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (file < 0 || ::close(file) != 0 || ::unlink(at) != 0) return false;
                    const timespec apart{step_ / 1000, step_ % 1000 * 1'000'000};
                    if (step_ > 0) ::nanosleep(&apart, nullptr);
                }
                return true;
        }
        return false;
    }

private:
    enum class Call { makeFolder, removeFolder, rename, link, removeFile, writeFile, touches, churns };
    OtherUserStep(Call call, const std::filesystem::path& path, std::string other = {}, long count = 0,
                  long step = 0)
        : call_(call), path_(path.string()), other_(std::move(other)), count_(count), step_(step) {}

    Call call_;
    std::string path_;
    std::string other_;  // the new name, the link's target or the file's contents
    long count_;  // the folder's mode, or how many touches or rounds
    long step_;  // the touches' step in seconds, or the milliseconds between rounds
};

// Takes `steps` in order in a child process of the other user, stopping at the first that fails;
// true when all succeeded.
inline bool asOtherUser(const std::vector<OtherUserStep>& steps) {
    const pid_t child = ::fork();
    if (child == 0) {
        bool done = ::setgroups(0, nullptr) == 0 && ::setresgid(otherUser, otherUser, otherUser) == 0 &&
                    ::setresuid(otherUser, otherUser, otherUser) == 0;
        for (const OtherUserStep& step : steps) done = done && step.take();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes `steps` as this process's user, for a test that compares what the other user does with the
// same done by the user.
inline bool asThisUser(const std::vector<OtherUserStep>& steps) {
    for (const OtherUserStep& step : steps) {
        if (!step.take()) return false;
    }
    return true;
}

// A folder every user may write in, sticky as /tmp is, made in `parent`, which is opened to all for
// reading and passing (0755) so that the other user reaches it but cannot write there.
inline std::filesystem::path sharedStickyFolder(const std::filesystem::path& parent) {
    ::chmod(parent.c_str(), 0755);
    const std::filesystem::path shared = parent / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
}

}  // namespace harlune::testsupport
