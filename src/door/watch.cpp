/*
 * Turns successive tick readings into used and idle time. advance() adds the ticks since the last
 * reading, takeUsedMinute() and idleMinuteDue() then report whole minutes, and deadline() tells
 * when the next report can come.
 */
#include "door/watch.h"

#include <algorithm>

namespace lantra::door {

platform::TimeMs ticksToMs(int64_t n) { return (n * 86400000 + platform::kTicksPerDay - 1) / platform::kTicksPerDay; }

void SessionWatch::advance(uint32_t nowTicks) {
    // A reading below the last one, as after the BIOS count restarts at midnight, adds nothing and
    // only sets the new base.
    if (nowTicks > lastTick_ && lastTick_ > 0) {
        const auto delta = static_cast<uint16_t>(nowTicks - lastTick_);
        idleTicks_ = static_cast<uint16_t>(idleTicks_ + delta);
        if (!frozen_) usedTicks_ = static_cast<uint16_t>(usedTicks_ + delta);
    }
    lastTick_ = nowTicks;
    started_ = true;
}

bool SessionWatch::takeUsedMinute() {
    if (usedTicks_ < kTicksPerMinute) return false;
    // Ticks beyond the minute stay: 1100 leaves 8 toward the next one.
    usedTicks_ = static_cast<uint16_t>(usedTicks_ - kTicksPerMinute);
    return true;
}

void SessionWatch::keyPressed() {
    idleTicks_ = 0;
    idleCheckpoint_ = 0;
}

std::optional<uint16_t> SessionWatch::idleMinuteDue() {
    if (sinceCheckpoint() <= kTicksPerMinute) return std::nullopt;
    idleCheckpoint_ = idleTicks_;
    return static_cast<uint16_t>(idleTicks_ / kTicksPerMinute);
}

void SessionWatch::restart(uint32_t nowTicks) {
    keyPressed();
    lastTick_ = nowTicks;
}

platform::TimeMs SessionWatch::deadline(platform::TimeMs now, uint32_t nowTicks) const {
    if (!started_) return now;
    // Ticks until the next counted minute and the next idle minute.
    int64_t ticks = sinceCheckpoint() > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - sinceCheckpoint();
    // A used minute is due at 1092 ticks, an idle one only at 1093.
    if (!frozen_) ticks = std::min<int64_t>(ticks, kTicksPerMinute - usedTicks_);
    const int64_t sinceLast = static_cast<int64_t>(nowTicks) - lastTick_;
    ticks = std::max<int64_t>(ticks - std::max<int64_t>(sinceLast, 0), 0);
    return now + ticksToMs(ticks + 1);
}

}  // namespace lantra::door
