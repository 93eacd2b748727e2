/*
 * Starts a program with posix_spawn, with its output and error each going into a pipe, and
 * collects both until they end. The constructor leaves either a running child and the two read
 * ends, or a stored result with status 127 and the object marked finished. finish() drains both
 * pipes together, reaps the child and turns its wait status into one number; later calls return
 * the stored result. The destructor goes through finish() too, so that a started child does not
 * stay behind as a zombie.
 */
#include "platform/privileged/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace harlune::platform {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Appends what can be read from `fd` to `collected` up to the cap; false at the end of the stream.
bool readSome(int fd, std::string& collected) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        // Bytes past the cap are still read, so that a child writing a lot does not block on a
        // full pipe. With 65,000 bytes held the room is 536, and a read of 4096 appends only 536
        // of them.
        const std::size_t room =
            ChildProcess::maxCollectedBytes - std::min(collected.size(), ChildProcess::maxCollectedBytes);
        collected.append(buffer, std::min(room, std::size_t(count)));
        return true;
    }
}

// The signals a shell script may trap or rely on: back to their default action in the child,
// whatever this process does with them (a disposition of "ignore" would survive the exec, and a
// shell may not trap a signal that was ignored when it started).
sigset_t signalsToReset() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments) {
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (arguments.empty() || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        // errno is taken before the close calls below, which may change it.
        const int cause = arguments.empty() ? EINVAL : errno;
        for (int fd : {output[0], output[1], error[0], error[1]}) {
            if (fd >= 0) ::close(fd);
        }
        result_ = {127, {}, std::string("could not start a program: ") + std::strerror(cause)};
        finished_ = true;
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    // The actions run in the order they were added: before the two dup2 actions, this would close
    // the pipe ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    const sigset_t reset = signalsToReset();
    // A signal mask survives the exec, so signals blocked in the calling thread would stay blocked
    // in the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    ::close(output[1]);
    ::close(error[1]);
    // With the parent's copies of the write ends now closed, the streams can end; a copy kept here
    // would leave finish() polling for ever.
    outputPipe_ = output[0];
    errorPipe_ = error[0];
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        pid_ = -1;
        closeIfOpen(outputPipe_);
        closeIfOpen(errorPipe_);
        result_ = {127, {}, arguments.front() + ": " + std::strerror(spawned)};
        finished_ = true;
    }
}

ChildProcess::~ChildProcess() {
    if (!finished_) finish();
}

ChildProcess::Result ChildProcess::finish() {
    if (finished_) return result_;
    finished_ = true;

    // Both streams are polled at once: reading one to its end first could hang on a child that is
    // blocked writing to the other.
    pollfd streams[2] = {{outputPipe_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};
    std::string* collected[2] = {&result_.output, &result_.errorOutput};
    int open = 2;
    while (open > 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN: a closed write end may show as POLLHUP alone, and
            // the read then returns 0 and ends the stream.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            if (!readSome(streams[i].fd, *collected[i])) {
                ::close(streams[i].fd);
                streams[i].fd = -1;  // poll skips negative descriptors
                --open;
            }
        }
    }
    // Only a failed poll leaves descriptors open here.
    for (const auto& stream : streams) {
        if (stream.fd >= 0) ::close(stream.fd);
    }
    outputPipe_ = errorPipe_ = -1;

    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGTERM (15) gives 143; one that exits with 3 gives 3.
    result_.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result_;
}

ChildProcess::Result ChildProcess::run(std::vector<std::string> arguments) {
    ChildProcess child(std::move(arguments));
    return child.finish();
}

}  // namespace harlune::platform
