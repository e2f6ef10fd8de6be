/*
 * Blocks until a registered source has input or a deadline comes, either in the system's poll() or
 * by moving a virtual clock. Both waiters call prepareWait() on the shared source list first, so
 * held-back work is done before time passes. The real wait can return early, after a signal or its
 * 60-second cap, so sleepUntil() loops on the clock.
 */
#include "platform/waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace lantra::platform {

short WaitSource::pollEvents() const { return POLLIN; }

// Keeps the bare pointer, so a source must outlive its registration; adding it twice leaves one
// entry.
void Waiter::add(WaitSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Waiter::remove(WaitSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void PollWaiter::waitUntil(TimeMs deadline) { poll(deadline, false); }

void PollWaiter::sleepUntil(TimeMs deadline) {
    if (deadline == kNever) throw std::logic_error("sleep without deadline");
    while (clock_.nowMs() < deadline) {
        if (poll(deadline, true)) return;
    }
}

// One poll() on the sources (only those that wake a sleep when sleeping).
// True when a polled descriptor became ready.
bool PollWaiter::poll(TimeMs deadline, bool sleeping) {
    for (;;) {
        for (WaitSource* s : sources_) s->prepareWait();
        // Checked before the deadline, so input already taken in is reported even when time is up.
        for (WaitSource* s : sources_) {
            if ((!sleeping || s->wakesSleep()) && s->tookInput()) return true;
        }
        std::vector<pollfd> fds;
        TimeMs due = kNever;
        for (WaitSource* s : sources_) {
            const int fd = s->pollFd();
            if (fd >= 0 && (!sleeping || s->wakesSleep())) fds.push_back(pollfd{fd, s->pollEvents(), 0});
            // Counts sources left out of a sleep too, so their held-back work still runs.
            due = std::min(due, s->dueAt());
        }
        const TimeMs now = clock_.nowMs();
        if (deadline != kNever && deadline <= now) return false;
        const TimeMs until = std::min(deadline, due);
        // With until 1000 and now 990 this gives 11 ms; a time already past gives 0, a poll that
        // doesn't block.
        int timeout = -1;
        // Wake a millisecond late rather than early, so the time has come.
        if (until != kNever) timeout = static_cast<int>(std::clamp<TimeMs>(until - now + 1, 0, 60000));
        if (fds.empty() && timeout < 0) timeout = 60000;
        const int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        // An interrupted poll (-1) returns false here; only a timeout goes on.
        if (rc != 0) return rc > 0;
        // A source's own time came first: its work, then the wait goes on.
        if (due >= deadline || clock_.nowMs() < due) return false;
    }
}

void VirtualWaiter::waitUntil(TimeMs deadline) {
    ++waits_;
    for (WaitSource* s : sources_) s->prepareWait();
    TimeMs next = deadline;
    for (WaitSource* s : sources_) next = std::min(next, s->readyAt());
    if (next == kNever) throw std::logic_error("virtual wait without deadline or scripted input");
    // The clock never moves back: input ready in the past leaves it alone.
    if (next > clock_.nowMs()) clock_.set(next);
}

void VirtualWaiter::sleepUntil(TimeMs deadline) {
    if (deadline == kNever) throw std::logic_error("virtual sleep without deadline");
    ++waits_;
    for (WaitSource* s : sources_) s->prepareWait();
    if (deadline > clock_.nowMs()) clock_.set(deadline);
}

}  // namespace lantra::platform
