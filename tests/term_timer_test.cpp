/*
 * Checks the countdown timer, which counts in tenths of a second, against a virtual clock, so that
 * midnight can be crossed without waiting. Each test arms a timer with startTimer, moves the clock
 * by hand and asks timerExpired, or takes from timerDueMs the moment at which that answer turns
 * true. Because the deadline is kept as a time of day, the cases centre on wrapping at midnight
 * and on polls that come hours late.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "term/timer.h"

using namespace lantra::term;
using lantra::platform::localToMs;
using lantra::platform::TimeMs;
using lantra::platform::VirtualClock;

namespace {

// A time on 22 December 2026 (day 0) or a later day.
TimeMs at(int day, int h, int m, int s, int ms = 0) { return localToMs(2026, 12, 22 + day, h, m, s, ms); }

}  // namespace

TEST(Timer, ArmingAcrossMidnightWrapsTheDeadline) {
    VirtualClock clock(at(0, 23, 59, 58, 500));
    Timer t;
    startTimer(clock, 30, t);
    // 23:59:58.5 is tenth 863985 of the day; adding 30 gives 864015, and taking off the day's
    // 864000 tenths leaves 15.
    EXPECT_EQ(t.deadline, 15);
    EXPECT_TRUE(t.wrapped);

    clock.set(at(0, 12, 0, 0));
    // Arming the same timer again must also clear the wrapped flag left by the first arming:
    // 432000 + 30 stays below 864000.
    startTimer(clock, 30, t);
    EXPECT_EQ(t.deadline, 432030);
    EXPECT_FALSE(t.wrapped);
}

// The comparison is strict and in whole tenths: 30 tenths from 12:00:00 are still running at
// 12:00:03.099 and have run out at 12:00:03.100.
TEST(Timer, ExpiresOnlyOnceTheClockIsPastTheDeadline) {
    const struct {
        const char* what;
        TimeMs start;
        int32_t tenths;
        TimeMs poll;
        bool expired;
    } cases[] = {
        {"zero at once", at(0, 12, 0, 0), 0, at(0, 12, 0, 0), false},
        {"zero within the tenth", at(0, 12, 0, 0), 0, at(0, 12, 0, 0, 99), false},
        {"zero one tenth on", at(0, 12, 0, 0), 0, at(0, 12, 0, 0, 100), true},
        {"zero armed mid-tenth", at(0, 12, 0, 0, 50), 0, at(0, 12, 0, 0, 100), true},
        {"3 s at the deadline tenth", at(0, 12, 0, 0), 30, at(0, 12, 0, 3, 99), false},
        {"3 s past it", at(0, 12, 0, 0), 30, at(0, 12, 0, 3, 100), true},
        {"wrapped, before midnight", at(0, 23, 59, 58, 500), 30, at(0, 23, 59, 59, 900), false},
        {"wrapped, just after midnight", at(0, 23, 59, 58, 500), 30, at(1, 0, 0, 0, 100), false},
        {"wrapped, at the deadline", at(0, 23, 59, 58, 500), 30, at(1, 0, 0, 1, 500), false},
        {"wrapped, past the deadline", at(0, 23, 59, 58, 500), 30, at(1, 0, 0, 1, 600), true},
        // A wrapped timer first looked at after 00:59 has long run out.
        {"wrapped, first polled at 02:00", at(0, 23, 59, 58, 500), 30, at(1, 2, 0, 0), true},
        // 65535 tenths from 23:30 run out at 01:19:13.5.
        {"long, in the first hour", at(0, 23, 30, 0), 65535, at(1, 0, 30, 0), false},
        {"long, at 01:00", at(0, 23, 30, 0), 65535, at(1, 1, 0, 0), false},
        {"long, at its deadline tenth", at(0, 23, 30, 0), 65535, at(1, 1, 19, 13, 599), false},
        {"long, past its deadline", at(0, 23, 30, 0), 65535, at(1, 1, 19, 13, 600), true},
        // Not wrapped, but midnight passed before anyone asked.
        {"missed before midnight", at(0, 23, 50, 0), 600, at(1, 0, 10, 0), true},
        {"a day later, earlier time of day", at(0, 12, 0, 0), 30, at(1, 6, 0, 0), true},
    };
    for (const auto& c : cases) {
        VirtualClock clock(c.start);
        Timer t;
        startTimer(clock, c.tenths, t);
        clock.set(c.poll);
        EXPECT_EQ(timerExpired(clock, t), c.expired) << c.what;
    }
}

TEST(Timer, StaysExpiredOnceExpired) {
    // Poll a wrapped long timer every minute from its deadline for a day.
    VirtualClock clock(at(0, 23, 0, 0));
    Timer t;
    startTimer(clock, 65535, t);
    // 65535 tenths are 1 h 49 min 13.5 s, so polling starts at 00:49:13.6. After the next midnight
    // the time of day is below the deadline again, yet the timer must stay expired.
    clock.set(timerDueMs(t));
    for (int minute = 0; minute < 24 * 60; ++minute, clock.advance(60000))
        ASSERT_TRUE(timerExpired(clock, t)) << "minute " << minute;
}

// The part of a tenth already gone at arming is dropped, and the due time is one tenth past the
// deadline: 20 tenths armed at 12:00:00.050 give 12:00:02.000 as deadline and 12:00:02.100 as due
// time.
TEST(Timer, DueTimeIsTheFirstMomentItHasRunOut) {
    const struct {
        TimeMs start;
        int32_t tenths;
        TimeMs due;
    } cases[] = {
        {at(0, 12, 0, 0), 0, at(0, 12, 0, 0, 100)},
        {at(0, 12, 0, 0, 50), 0, at(0, 12, 0, 0, 100)},
        {at(0, 12, 0, 0, 50), 20, at(0, 12, 0, 2, 100)},
        {at(0, 23, 59, 58, 500), 30, at(1, 0, 0, 1, 600)},
        {at(0, 23, 30, 0), 65535, at(1, 1, 19, 13, 600)},
        {at(0, 23, 59, 59, 950), 1, at(1, 0, 0, 0, 100)},
    };
    for (const auto& c : cases) {
        VirtualClock clock(c.start);
        Timer t;
        startTimer(clock, c.tenths, t);
        EXPECT_EQ(timerDueMs(t), c.due);
        // A millisecond to each side ties timerDueMs to timerExpired: a caller that sleeps until
        // the due time neither wakes early nor has to poll again.
        clock.set(c.due - 1);
        EXPECT_FALSE(timerExpired(clock, t)) << "just before " << c.due;
        clock.set(c.due);
        EXPECT_TRUE(timerExpired(clock, t)) << "at " << c.due;
    }
}
