#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harlune::testsupport {

// Another user on the same machine, played by a second uid (and a group of the same number), which
// only root can take on.
inline constexpr uid_t otherUser = 12345;

inline bool canPlayOtherUser() { return ::geteuid() == 0; }

// Runs `act` in a child process of the other user, only system calls in between; true when it
// succeeded.
template <typename Act>
bool asOtherUser(Act act) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 && ::setresgid(otherUser, otherUser, otherUser) == 0 &&
                          ::setresuid(otherUser, otherUser, otherUser) == 0 && act();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace harlune::testsupport
