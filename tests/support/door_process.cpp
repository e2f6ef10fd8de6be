/*
 * Runs the door binary as a child process and plays its caller over a socket. The constructor
 * prepares arguments and environment, forks, and keeps the caller's descriptor and a pidfd. What
 * is read from the line is appended to received_, on which readUntil() and screenShows() judge, so
 * text that came during an earlier call still counts. caller_ becomes -1 when readSome() finds the
 * line closed, and pid_ becomes -1 once an exit code is fetched; the destructor kills and closes
 * what is left.
 */
#include "support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/vterm_mirror.h"

namespace lantra::testing {

using Clock = std::chrono::steady_clock;

DoorProcess::DoorProcess(const TempBoard& board, int node, const std::vector<std::string>& extraArgs, int doorFd,
                         int callerFd, DoorLine line, std::string door32, const std::vector<std::string>& extraEnv) {
    int doorEnd = doorFd;
    caller_ = callerFd;
    if (doorEnd < 0) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        caller_ = fds[0];
        doorEnd = fds[1];
    }

    // Everything the child needs is made before fork.
    const std::string dir = board.board.nodeDir(node).string();
    const std::string output = (board.board.dir / ("door" + std::to_string(node) + ".out")).string();
    const bool onStdio = line == DoorLine::Stdio;
    std::vector<std::string> args = {LANTRA_BINARY};
    if (line == DoorLine::Door32Sys) {
        for (size_t at; (at = door32.find("{fd}")) != std::string::npos;) door32.replace(at, 4, std::to_string(doorEnd));
        writeFile(board.board.nodeDir(node) / "door32.sys", door32);
    } else {
        args.push_back(onStdio ? "/COMM:STDIO" : "/COMM:FD=" + std::to_string(doorEnd));
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> added = {"LANTRA_HEADLESS=1", "PATH=/usr/bin:/bin"};
    added.insert(added.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> env = boardEnvironment(board.board, added);
    const std::vector<char*> argv = execPointers(args), envp = execPointers(env);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = onStdio ? doorEnd : devNull;
        // Setting the descriptor flags to 0 takes FD_CLOEXEC off the door's end; otherwise exec
        // would close it and the number given to the door would mean nothing. A failed step ends
        // in _exit(), which leaves the test's own buffers and exit handlers alone.
        if (devNull < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(onStdio ? doorEnd : out, 1) < 0 ||
            ::dup2(out, 2) < 0 || ::chdir(dir.c_str()) != 0 || ::fcntl(doorEnd, F_SETFD, 0) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(doorEnd);
    // A pidfd turns readable when the process ends, so poll() can wait for the exit with a time
    // limit, which waitpid() does not offer. The door's end is closed here first, as a copy held
    // by the test would keep the line from showing end of file.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

DoorProcess::~DoorProcess() {
    // Still positive unless the child was reaped; a reaped pid may belong to another process by
    // now.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) ::close(caller_);
    if (pidFd_ >= 0) ::close(pidFd_);
}

void DoorProcess::send(std::string_view bytes) {
    if (::write(caller_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send to the door failed");
}

// One deadline covers the whole wait. done() is tried before the first read, so bytes already
// received can satisfy it; a line that closes first gives false, like a time-out.
bool DoorProcess::readUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done(received_)) {
        if (caller_ < 0 || !readSome(deadline)) return false;
    }
    return true;
}

bool DoorProcess::screenShows(int row, const std::string& text, MirrorMode mode) {
    return readUntil([&](const std::string& bytes) {
        // Built afresh from the whole stream at each try, since a row's text depends on earlier
        // cursor moves and may come split over several reads.
        VtermMirror mirror(mode);
        if (mode == MirrorMode::Xterm)
            mirror.feedUtf8(bytes);
        else
            mirror.feed(bytes);
        return mirror.rowText(row).find(text) != std::string::npos;
    });
}

size_t DoorProcess::readAvailable(size_t most) {
    if (caller_ < 0) return 0;
    char buf[4096];
    size_t total = 0;
    while (total < most) {
        const ssize_t n = ::recv(caller_, buf, std::min(sizeof buf, most - total), MSG_DONTWAIT);
        if (n <= 0) break;
        received_.append(buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
    }
    return total;
}

void DoorProcess::hangUp() {
    ::close(caller_);
    caller_ = -1;
}

int DoorProcess::exitCode(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    // Drain the line so the door never blocks on a full socket.
    while (caller_ >= 0) {
        if (!readSome(deadline)) break;
    }
    if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        // What draining the line left of the same deadline; at zero or below, poll() still looks
        // once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return -1;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int DoorProcess::exitCodeUnread(std::chrono::milliseconds patience) {
    pollfd p{pidFd_, POLLIN, 0};
    if (pidFd_ < 0 || ::poll(&p, 1, static_cast<int>(patience.count())) <= 0) return -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t DoorProcess::flood(std::string_view bytes, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    size_t sent = 0;
    char buf[65536];
    while ((sent < bytes.size() || bytes.empty()) && Clock::now() < deadline) {
        // Asking for POLLOUT with nothing to send would make poll() return at once over and over;
        // with empty bytes this just reads until the time is up.
        const short events = bytes.empty() ? POLLIN : POLLIN | POLLOUT;
        pollfd p[1] = {{caller_, events, 0}};
        if (::poll(p, 1, 50) <= 0) continue;
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(caller_, buf, sizeof buf);
            if (n <= 0) break;
            received_.append(buf, static_cast<size_t>(n));
        }
        if (p[0].revents & POLLOUT) {
            // Takes what fits and no more: blocking here while the door is blocked on its own
            // output would leave both waiting.
            const ssize_t n = ::send(caller_, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 65536),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        if (p[0].revents & (POLLHUP | POLLERR)) break;
    }
    return sent;
}

// One read, waiting up to the deadline; false on time-out or when the door
// closed its end.
bool DoorProcess::readSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{caller_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(caller_, buf, sizeof buf);
    if (n <= 0) {
        ::close(caller_);
        caller_ = -1;
        return false;
    }
    received_.append(buf, static_cast<size_t>(n));
    return true;
}

door::ExitInfoRecord readExitInfo(const std::filesystem::path& path) {
    door::ExitInfoRecord record;
    const std::string bytes = readFile(path);
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.kSize), reinterpret_cast<char*>(record.data()));
    return record;
}

std::string listNoise(size_t size, uint32_t seed, const std::vector<std::string>& inserts, uint32_t every) {
    std::string noise;
    uint32_t state = seed;
    // The length is given because the first character is a NUL, which would otherwise end the
    // string at once.
    const std::string commands = std::string("\x00\x1B\x13\x0F MmHh", 10);
    while (noise.size() < size) {
        state = state * 1664525u + 1013904223u;
        const char c = static_cast<char>(state >> 24);
        if (commands.find(c) == std::string::npos) noise += c;
        // With every at 100 and two inserts, remainder 0 adds the first and 1 the second. They go
        // in whole and unfiltered, so the result can end up longer than size; every must not be
        // zero.
        if (state % every < inserts.size()) noise += inserts[state % every];
    }
    return noise;
}

}  // namespace lantra::testing
