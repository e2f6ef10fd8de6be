// Tick timers: armed for a number of tenths of a second on the time of day,
// asked later whether they have run out. The start time is kept as well, so
// a wait can sleep until the deadline and a timer armed for a long time
// across midnight still runs out.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace lantra::term {

inline constexpr int32_t kTenthsPerDay = 864000;

struct Timer {
    int32_t deadline = 0;   // tenths since midnight
    bool wrapped = false;
    platform::TimeMs startMs = 0;
    int32_t duration = 0;   // tenths
};

void startTimer(const platform::Clock& clock, int32_t tenths, Timer& timer);
bool timerExpired(const platform::Clock& clock, const Timer& timer);
// Clock time at which timerExpired first becomes true (for sleeping).
platform::TimeMs timerDueMs(const Timer& timer);

}  // namespace lantra::term
