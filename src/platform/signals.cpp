#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace lantra::platform {

namespace {

// The one piece of process-wide state: where the handler writes. -1 while
// no watcher is installed.
std::atomic<int> gSignalPipe{-1};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

extern "C" void onSignal(int sig) {
    const int saved = errno;
    const int fd = gSignalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        // A full pipe drops the signal; enough of them are already queued.
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

void catchSignal(int sig, struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Slow reads and writes elsewhere restart; poll() is woken by the pipe.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, old);
}

}  // namespace

SignalWatcher::SignalWatcher() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("signal pipe");
    int expected = -1;
    if (!gSignalPipe.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::logic_error("a signal watcher is already installed");
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    catchSignal(SIGHUP, &oldHup_);
    catchSignal(SIGTERM, &oldTerm_);
    catchSignal(SIGINT, &oldInt_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
}

SignalWatcher::~SignalWatcher() {
    sigaction(SIGHUP, &oldHup_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    gSignalPipe.store(-1);
    ::close(readFd_);
    ::close(writeFd_);
}

int SignalWatcher::pending() {
    unsigned char b = 0;
    for (;;) {
        const ssize_t n = ::read(readFd_, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace lantra::platform
