/*
 * Checks the platform layer's timekeeping, waiting, exit handlers and text screen. Tests on a
 * VirtualClock set or advance the time themselves, so they compare exact values. The PollWaiter
 * tests run on the real SystemClock and poll real pipes, so they assert bounds with slack instead.
 * Sources are added to a waiter before the wait; what differs between waitUntil and sleepUntil is
 * which sources may end them early.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/screen.h"
#include "platform/waiter.h"

using namespace lantra::platform;

TEST(Clock, DosDateTimeAndTicksFollowTheLocalClock) {
    VirtualClock clock;
    clock.setLocal(2026, 12, 22, 23, 59, 58, 510);  // a Tuesday
    const DosDateTime t = clock.dosNow();
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 22);
    // Weekdays count from Sunday as 0, so Tuesday is 2.
    EXPECT_EQ(t.weekday, 2);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.second, 58);
    EXPECT_EQ(t.hundredths, 51);
    // 23 h is 828000 tenths, 59 min is 35400 and 58.51 s gives 585, the last hundredth being
    // dropped: 863985 in all.
    EXPECT_EQ(clock.tenthsOfDay(), 863985);
    // 58.510 s plus 1.490 s is exactly 60 s, so the clock lands on 00:00:00.000 and the tick count
    // must be back at 0.
    clock.advance(1490);  // past midnight
    EXPECT_EQ(clock.dosNow().day, 23);
    EXPECT_EQ(clock.dosNow().weekday, 3);
    EXPECT_EQ(clock.biosTicks(), 0u);
    clock.setLocal(2026, 12, 23, 0, 1, 0);
    EXPECT_EQ(clock.biosTicks(), 1092u);  // the BIOS counts 1092 ticks to the minute
}

TEST(Clock, LeapDaysAndEarlyDates) {
    VirtualClock clock;
    clock.setLocal(2024, 2, 29, 12, 0, 0);
    EXPECT_EQ(clock.dosNow().month, 2);
    EXPECT_EQ(clock.dosNow().day, 29);
    EXPECT_EQ(clock.dosNow().weekday, 4);
    clock.setLocal(1980, 1, 1, 0, 0, 0);
    EXPECT_EQ(clock.dosNow().weekday, 2);
}

TEST(VirtualWaiter, MovesTheClockToTheDeadlineAndRefusesToWaitForever) {
    VirtualClock clock(1000);
    VirtualWaiter waiter(clock);
    waiter.waitUntil(5000);
    EXPECT_EQ(clock.nowMs(), 5000);
    waiter.waitUntil(10);  // passed: the clock never goes back
    EXPECT_EQ(clock.nowMs(), 5000);
    // With no source added and no deadline, nothing could ever end this wait, so it must throw
    // rather than hang.
    EXPECT_THROW(waiter.waitUntil(kNever), std::logic_error);
}

// A source on one end of a pipe, readable once a byte is written to it.
struct PipeSource : WaitSource {
    int fds[2] = {-1, -1};
    bool wakes = false;
    int prepared = 0;
    PipeSource() { EXPECT_EQ(::pipe(fds), 0); }
    ~PipeSource() override { ::close(fds[0]); ::close(fds[1]); }
    // Nothing here reads the byte back, so the descriptor stays readable for the rest of the test.
    void makeReadable() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    void prepareWait() override { ++prepared; }
    int pollFd() const override { return fds[0]; }
    bool wakesSleep() const override { return wakes; }
};

TEST(PollWaiter, ASleepIgnoresPendingInputButNotASignal) {
    SystemClock clock;
    PollWaiter waiter(clock);
    PipeSource input;
    input.makeReadable();
    waiter.add(&input);

    // A wait comes back at once for the pending byte; a sleep does not.
    TimeMs start = clock.nowMs();
    waiter.waitUntil(start + 200);
    EXPECT_LT(clock.nowMs() - start, 100);
    start = clock.nowMs();
    waiter.sleepUntil(start + 120);
    EXPECT_GE(clock.nowMs(), start + 120);
    // The count covers the wait above as well as the sleep. A sleep that kept polling the readable
    // pipe would return at once each time and run the count far past 3.
    EXPECT_LE(input.prepared, 3) << "a sleep polled in a loop";

    // The input byte is still pending, so only wakesSleep tells the two sources apart.
    PipeSource signal;
    signal.wakes = true;
    signal.makeReadable();
    waiter.add(&signal);
    start = clock.nowMs();
    waiter.sleepUntil(start + 5000);
    EXPECT_LT(clock.nowMs() - start, 1000);
}

// A source that held work back (a repaint kept to a frame rate) gets its
// prepareWait when its time comes, and the wait goes on to its deadline.
TEST(PollWaiter, ASourcesDueTimeRunsItsWorkInsideTheWait) {
    struct Held : WaitSource {
        explicit Held(const Clock& c) : clock(c) {}
        void prepareWait() override {
            ++prepared;
            // The first call asks for a time 30 ms ahead; the second, made when that time comes,
            // clears it. Left in place, a past due time would keep cutting the wait short.
            if (prepared == 1) due = clock.nowMs() + 30;
            else due = kNever;
        }
        TimeMs dueAt() const override { return due; }
        const Clock& clock;
        TimeMs due = kNever;
        int prepared = 0;
    };
    SystemClock clock;
    PollWaiter waiter(clock);
    Held held(clock);
    waiter.add(&held);
    const TimeMs start = clock.nowMs();
    waiter.waitUntil(start + 150);
    EXPECT_GE(clock.nowMs(), start + 150) << "the wait ended at the source's time";
    // Once on entering the wait and once at the due time.
    EXPECT_EQ(held.prepared, 2);
}

TEST(VirtualWaiter, ASleepRunsToItsDeadlineWhateverIsScripted) {
    struct Scripted : WaitSource {
        TimeMs readyAt() const override { return 1500; }
    } scripted;
    VirtualClock clock(1000);
    VirtualWaiter waiter(clock);
    waiter.add(&scripted);
    waiter.waitUntil(3000);
    EXPECT_EQ(clock.nowMs(), 1500);
    // The source has been ready since 1500, yet the sleep must still cover the remaining 1500 ms.
    waiter.sleepUntil(3000);
    EXPECT_EQ(clock.nowMs(), 3000);
    // The ready source doesn't help here, as it cannot end a sleep.
    EXPECT_THROW(waiter.sleepUntil(kNever), std::logic_error);
}

TEST(ExitChain, RunsLatestFirstOnceAndKeepsGoingAfterAHalt) {
    ExitChain chain;
    std::string order;
    chain.install([&] { order += "kit;"; });
    chain.install([&] { order += "app;"; halt(3); });
    // The later handler runs first and its halt(3) replaces the exit code 0; the earlier one still
    // runs.
    EXPECT_EQ(chain.run(0), 3);
    EXPECT_EQ(order, "app;kit;");
    // The handlers are used up by the first run, so the code passed in comes back unchanged.
    EXPECT_EQ(chain.run(5), 5);
    EXPECT_EQ(order, "app;kit;");
}

TEST(CellScreen, TeletypeWrapsAtColumn80AndScrollsInsideTheWindow) {
    CellScreen s;
    s.setWindow(1, 23);
    // The window's last cell: one character here forces both the wrap and the scroll.
    s.gotoXY(80, 23);
    s.setAttr(0x1E);
    s.writeChar('X');
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_EQ(s.cursorRow(), 23);
    EXPECT_EQ(s.cell(80, 22).ch, 'X');  // scrolled up one row
    EXPECT_EQ(s.cell(80, 22).attr, 0x1E);
    EXPECT_EQ(s.cell(1, 24).ch, ' ');   // status rows untouched
    // Backspace in column 1 stays put and does not climb to the row above.
    s.writeChar('\b');
    EXPECT_EQ(s.cursorCol(), 1);
    s.gotoXY(5, 24);  // outside the window: ignored
    EXPECT_EQ(s.cursorRow(), 23);
}
