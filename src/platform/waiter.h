// Blocking waits. Everything that waits for input or for a deadline ends up
// in Waiter::waitUntil: the real waiter sleeps in poll() on the caller's
// line, the local keyboard and the signal pipe; the virtual one moves a
// VirtualClock straight to the next deadline or scripted input.
#pragma once

#include <vector>

#include "platform/clock.h"

namespace lantra::platform {

// Something a wait must watch: a file descriptor for the real waiter, a
// scripted time of readiness for the virtual one.
class WaitSource {
public:
    virtual ~WaitSource() = default;
    // Called right before the waiter blocks (flush output, repaint, ...).
    virtual void prepareWait() {}
    // Descriptor to poll, or -1; and the poll events wanted on it.
    virtual int pollFd() const { return -1; }
    virtual short pollEvents() const;
    // Clock time at which scripted input becomes ready (virtual waits only).
    virtual TimeMs readyAt() const { return kNever; }
    // Whether the last prepareWait() took in input that its descriptor no
    // longer shows: the wait must not block then, or the input would wait
    // for the next byte or the deadline.
    virtual bool tookInput() const { return false; }
    // Whether this source also ends a sleep (the signal pipe does; input
    // waiting to be read does not).
    virtual bool wakesSleep() const { return false; }
    // Clock time at which the source wants prepareWait() again though
    // nothing happened (work it held back, such as a repaint kept to a
    // frame rate). The wait itself goes on afterwards.
    virtual TimeMs dueAt() const { return kNever; }
};

class Waiter {
public:
    virtual ~Waiter() = default;
    void add(WaitSource* source);
    void remove(WaitSource* source);
    // Blocks until a source may have input or the clock reaches deadline.
    // Returns at once when deadline has passed.
    virtual void waitUntil(TimeMs deadline) = 0;
    // Blocks until the clock reaches deadline, whatever input is pending;
    // only a source that wakes sleeps (a signal) ends it early.
    virtual void sleepUntil(TimeMs deadline) = 0;

protected:
    std::vector<WaitSource*> sources_;
};

class PollWaiter final : public Waiter {
public:
    explicit PollWaiter(const Clock& clock) : clock_(clock) {}
    void waitUntil(TimeMs deadline) override;
    void sleepUntil(TimeMs deadline) override;

private:
    bool poll(TimeMs deadline, bool sleeping);
    const Clock& clock_;
};

// Moves the virtual clock to min(deadline, earliest scripted input). A wait
// that could never end is a fault in the test: it throws.
class VirtualWaiter final : public Waiter {
public:
    explicit VirtualWaiter(VirtualClock& clock) : clock_(clock) {}
    void waitUntil(TimeMs deadline) override;
    void sleepUntil(TimeMs deadline) override;
    long waits() const { return waits_; }

private:
    VirtualClock& clock_;
    long waits_ = 0;
};

}  // namespace lantra::platform
