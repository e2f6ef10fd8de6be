/*
 * Derives the DOS date, the time of day and the tick count from a single nowMs(), by integer
 * arithmetic, so the system clock and the virtual one go through the same conversions. The time
 * zone enters only in SystemClock::nowMs(); after that, local time is handled as if each day had
 * exactly 86400000 ms.
 */
#include "platform/clock.h"

#include <ctime>
#include <sys/time.h>

namespace lantra::platform {

namespace {

constexpr int64_t kMsPerDay = 86400000;

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 gives the days before the n-th month after March: 31 for April, 61 for
    // May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil(), through the same 400-year eras of 146097 days.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Rounds down where / rounds toward zero: 1 ms before 1970 is day -1, so the time of day stays
// positive.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

TimeMs localToMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kMsPerDay +
           ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}

DosDateTime Clock::dosNow() const {
    const TimeMs t = nowMs();
    const int64_t days = floorDiv(t, kMsPerDay);
    const int64_t rest = t - days * kMsPerDay;
    DosDateTime dt;
    civilFromDays(days, dt.year, dt.month, dt.day);
    // 11 is 4 for Thursday plus 7, which keeps the sum positive when days is negative: day -5
    // gives 6, a Saturday.
    dt.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    dt.hour = static_cast<int>(rest / 3600000);
    dt.minute = static_cast<int>(rest / 60000 % 60);
    dt.second = static_cast<int>(rest / 1000 % 60);
    dt.hundredths = static_cast<int>(rest / 10 % 100);
    return dt;
}

int64_t Clock::msOfDay() const {
    const TimeMs t = nowMs();
    return t - floorDiv(t, kMsPerDay) * kMsPerDay;
}

uint32_t Clock::biosTicks() const {
    // Multiplied before dividing, in 64 bits, to lose no precision; noon gives 786520.
    return static_cast<uint32_t>(msOfDay() * kTicksPerDay / kMsPerDay);
}

int32_t Clock::tenthsOfDay() const {
    // The DOS clock counts hundredths; tenths are hundredths div 10.
    return static_cast<int32_t>(msOfDay() / 100);
}

TimeMs SystemClock::nowMs() const {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // tm_gmtoff includes daylight saving, so this count jumps when the local clock is changed.
    return static_cast<TimeMs>(secs + local.tm_gmtoff) * 1000 + tv.tv_usec / 1000;
}

void VirtualClock::setLocal(int year, int month, int day, int hour, int minute, int second, int ms) {
    now_ = localToMs(year, month, day, hour, minute, second, ms);
}

}  // namespace lantra::platform
