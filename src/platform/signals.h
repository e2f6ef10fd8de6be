// Termination signals as events the wait loop can see. A SignalWatcher
// catches SIGHUP, SIGTERM and SIGINT for as long as it lives and turns each
// into a byte on a self-pipe, whose read end it offers to the waiter, so a
// signal wakes any wait. SIGPIPE is ignored meanwhile: a write to a caller
// who has gone reports EPIPE instead of killing the program.
//
// Process-wide state: a signal handler can only reach a global, so the
// write end of the active watcher's pipe is kept in one (see signals.cpp).
// Hence at most one watcher may exist at a time; the constructor throws
// std::logic_error for a second one. The previous dispositions are put back
// by the destructor.
#pragma once

#include <csignal>

#include "platform/waiter.h"

namespace lantra::platform {

// The termination signals seen (hang-up, terminate, interrupt), taken one
// at a time.
class SignalSource {
public:
    virtual ~SignalSource() = default;
    // The earliest signal not yet taken, or 0.
    virtual int pendingSignal() = 0;
};

class SignalWatcher final : public WaitSource, public SignalSource {
public:
    SignalWatcher();
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The earliest signal not yet taken (SIGHUP, SIGTERM or SIGINT), or 0.
    // Each call takes one.
    int pending();
    int pendingSignal() override { return pending(); }

    int pollFd() const override { return readFd_; }
    bool wakesSleep() const override { return true; }

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    struct sigaction oldHup_ {}, oldTerm_ {}, oldInt_ {}, oldPipe_ {};
};

}  // namespace lantra::platform
