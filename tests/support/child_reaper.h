// A child process a test forked: killed and reaped when the test leaves,
// whatever it found, unless it was reaped already.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>

namespace lantra::testing {

struct ChildReaper {
    pid_t pid;
    ~ChildReaper() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace lantra::testing
