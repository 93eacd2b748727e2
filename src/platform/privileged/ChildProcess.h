#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace harlune::platform {

// A program started with arguments (no shell in between), its standard input empty, its standard
// output and error collected. The child starts with default signal handling and no inherited file
// descriptors beyond the three standard ones, so a shell it runs can trap signals and sees nothing
// of this process. Used from one thread.
class ChildProcess {
public:
    struct Result {
        // The exit code; 128 + the signal's number when a signal ended it; 127 when the program
        // could not be started (then `errorOutput` says why).
        int status = 0;
        std::string output;
        std::string errorOutput;
    };

    // Each stream keeps its first bytes up to this size; the rest is read and dropped.
    static constexpr std::size_t maxCollectedBytes = 64 * 1024;

    // Starts `arguments[0]` (an absolute path) with the rest as its arguments.
    explicit ChildProcess(std::vector<std::string> arguments);
    // A child still running is waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's process ID; -1 when it could not be started.
    pid_t pid() const { return pid_; }
    // Reads both streams to their end and waits for the child. Blocks the caller; call once.
    Result finish();

    // Starts and finishes in one call.
    static Result run(std::vector<std::string> arguments);

private:
    pid_t pid_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    Result result_;
    bool finished_ = false;
};

}  // namespace harlune::platform
