// The deadline is kept as a time of day in tenths, with the wrapped flag
// for deadlines past midnight, and is compared the way the DOS door always
// did. That comparison alone goes wrong once midnight is well behind: a
// wrapped timer seen at 01:00 or later counts the time as the day before
// and never runs out, and a timer that was not wrapped but is first polled
// after midnight waits for its time of day to come round again. So the
// start time is kept too, and a timer has also run out once more tenths
// than its duration have begun since the tenth it was armed in. On a clock
// that runs forward that is the same moment the time-of-day test gives
// whenever that test works at all.
#include "term/timer.h"

namespace lantra::term {

namespace {

constexpr platform::TimeMs kMsPerTenth = 100;

constexpr platform::TimeMs kMsPerDay = 86400000;
constexpr platform::TimeMs kMsPerHour = 3600000;

platform::TimeMs floorDiv(platform::TimeMs a, platform::TimeMs b) { return a / b - ((a % b != 0) && (a < 0)); }

platform::TimeMs tenthOf(platform::TimeMs ms) { return floorDiv(ms, kMsPerTenth); }

// One reading of the clock serves every part of a check, so that an hour
// that turns over between two readings cannot mix them.
platform::TimeMs msOfDay(platform::TimeMs ms) { return ms - floorDiv(ms, kMsPerDay) * kMsPerDay; }

}  // namespace

void startTimer(const platform::Clock& clock, int32_t tenths, Timer& timer) {
    const platform::TimeMs nowMs = clock.nowMs();
    const auto now = static_cast<int32_t>(msOfDay(nowMs) / kMsPerTenth);
    timer.deadline = now + tenths;
    timer.wrapped = timer.deadline >= kTenthsPerDay;
    if (timer.wrapped) timer.deadline -= kTenthsPerDay;
    timer.startMs = nowMs;
    timer.duration = tenths;
}

bool timerExpired(const platform::Clock& clock, const Timer& timer) {
    const platform::TimeMs nowMs = clock.nowMs();
    const platform::TimeMs dayMs = msOfDay(nowMs);
    auto now = static_cast<int32_t>(dayMs / kMsPerTenth);
    if (timer.wrapped && dayMs / kMsPerHour != 0) now -= kTenthsPerDay;
    if (now > timer.deadline) return true;
    return tenthOf(nowMs) - tenthOf(timer.startMs) > timer.duration;
}

platform::TimeMs timerDueMs(const Timer& timer) {
    return (tenthOf(timer.startMs) + timer.duration + 1) * kMsPerTenth;
}

}  // namespace lantra::term
