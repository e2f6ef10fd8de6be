// The session watch's bookkeeping: the caller's counted minutes and idle
// time, kept in BIOS ticks as the BBS counts them. It says when a minute
// has been used, when another idle minute has passed and when the next of
// these is due; what happens then (charging the minute, warning, ending the
// session) is the kit's.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace lantra::door {

// Milliseconds that n BIOS ticks take.
platform::TimeMs ticksToMs(int64_t n);

class SessionWatch {
public:
    static constexpr uint16_t kTicksPerMinute = 1092;

    // The clock read at a check: ticks since the last one count as idle
    // and, unless the time is frozen, as used.
    void advance(uint32_t nowTicks);
    // While the caller's time stands still (a program run, the chat, the
    // user editor), no tick counts as used.
    bool frozen() const { return frozen_; }
    void setFrozen(bool frozen) { frozen_ = frozen; }
    // Takes one whole used minute when there is one.
    bool takeUsedMinute();
    // A key was waiting: idle time starts again.
    void keyPressed();
    // Another idle minute has passed since the last one reported: the idle
    // minutes so far; nothing when none has.
    std::optional<uint16_t> idleMinuteDue();
    // Ticks counted toward the next used minute (the sysop's key that takes
    // a minute sets a whole one).
    void setUsedTicks(uint16_t ticks) { usedTicks_ = ticks; }
    // After a program ran: the time it took counts neither as used nor as
    // idle.
    void restart(uint32_t nowTicks);
    // Clock time at which the next minute (used or idle) falls due; now
    // before the first check.
    platform::TimeMs deadline(platform::TimeMs now, uint32_t nowTicks) const;

private:
    uint16_t sinceCheckpoint() const { return static_cast<uint16_t>(idleTicks_ - idleCheckpoint_); }

    uint32_t lastTick_ = 0;
    bool started_ = false;
    bool frozen_ = false;
    uint16_t usedTicks_ = 0;
    uint16_t idleTicks_ = 0;
    uint16_t idleCheckpoint_ = 0;
};

// Where the program on top of the kit shows the warning of the last three
// minutes (the kit writes it at the cursor).
class TimeWarning {
public:
    virtual ~TimeWarning() = default;
    virtual void warnTimeLeft(uint16_t minutesLeft) = 0;
};

// What the program on top of the kit tells an idle caller.
class IdleWarning {
public:
    virtual ~IdleWarning() = default;
    // Called at each idle minute; true ends the session for inactivity.
    virtual bool warnIdle(uint16_t idleMinutes) = 0;
};

}  // namespace lantra::door
