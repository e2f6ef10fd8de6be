// Time sources: the wall clock as a DOS program sees it (local date and time
// with hundredths and weekday, BIOS tick count since midnight) and a virtual
// clock that tests move by hand.
#pragma once

#include <cstdint>

namespace lantra::platform {

// Milliseconds on the clock's own time line; kNever marks "no deadline".
using TimeMs = int64_t;
inline constexpr TimeMs kNever = INT64_MAX;

struct DosDateTime {
    int year = 1980;   // four digits
    int month = 1;     // 1..12
    int day = 1;       // 1..31
    int weekday = 0;   // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

// BIOS timer: 1573040 ticks a day (about 18.2 a second, 1092 a minute),
// back to 0 at midnight.
inline constexpr uint32_t kTicksPerDay = 1573040;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 on the local wall clock.
    virtual TimeMs nowMs() const = 0;

    DosDateTime dosNow() const;
    uint32_t biosTicks() const;
    // Tenths of a second since midnight (0 .. 863999).
    int32_t tenthsOfDay() const;
    // Milliseconds since local midnight.
    int64_t msOfDay() const;
};

// The real clock: the system's time of day in the local time zone.
class SystemClock final : public Clock {
public:
    TimeMs nowMs() const override;
};

// A clock that only moves when told to. Its time is local time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimeMs start = 0) : now_(start) {}
    TimeMs nowMs() const override { return now_; }
    void set(TimeMs t) { now_ = t; }
    void advance(TimeMs delta) { now_ += delta; }
    // Sets the clock to a local date and time.
    void setLocal(int year, int month, int day, int hour, int minute, int second, int ms = 0);

private:
    TimeMs now_;
};

// Milliseconds since 1970 of a local date and time (proleptic Gregorian).
TimeMs localToMs(int year, int month, int day, int hour, int minute, int second, int ms = 0);

}  // namespace lantra::platform
