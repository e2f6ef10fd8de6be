/*
 * Checks how bytes from a caller's line and presses on the local keyboard become keys, and how the
 * FOSSIL layer stands between the terminal and that line. Most tests build a Rig, feed the line or
 * the keyboard, sometimes with a later due time, and then read through t.input; the clock is
 * virtual, so waits can be measured exactly. Polling with keyWaiting takes input into a remote and
 * a local buffer, and readKey hands it out byte by byte, an extended key as 00h followed by its
 * scan code. Two FOSSIL tests use a SpyLine to count calls on the line.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/door_terminal.h"
#include "term/remote_keys.h"
#include "term/terminal.h"
#include "term/timer.h"

using namespace lantra;
using platform::PcKey;
using platform::TimeMs;
namespace scan = platform::scan;

namespace {

// A door terminal with an ANSI caller that also records two events: how often the watch ran, and
// which status pages were asked for. Both callbacks capture this, so a Rig must stay where it was
// built.
struct Rig : lantra::testing::DoorTerminal {
    Rig() : DoorTerminal(lantra::testing::CallerMode::Ansi) {
        events.onWatch = [this] { ++watches; };
        events.onStatusPage = [this](int page, bool force) { pages.emplace_back(page, force); };
    }
    TimeMs now() const { return clock.nowMs(); }
    // Every key byte up to the point where none is waiting.
    std::string readAll() {
        // Does not wait for input: an unfinished escape sequence gives an empty string here, and a
        // test that wants it resolved has to advance the clock and call again.
        std::string keys;
        while (t.input.keyWaiting()) keys += static_cast<char>(t.input.readKey());
        return keys;
    }

    int watches = 0;
    // Page number and force flag of each request, in the order they came.
    std::vector<std::pair<int, bool>> pages;
};

// The two bytes an extended key is read as: ext(0x48) is 00h 48h. The zero comes from the counting
// constructor because a plain "\0" literal would make an empty string.
std::string ext(uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// A line that counts every call, for proving that nothing touches it.
class SpyLine final : public platform::Line {
public:
    // The comma operator counts the call first and then yields the answer, so even a mere question
    // to the line shows up in calls.
    bool open() override { return ++calls, true; }
    void close() override { ++calls; }
    bool carrier() override { return ++calls, carrierOn; }
    bool dataReady() override { return ++calls, false; }
    int receive() override { return ++calls, -1; }
    bool sendReady() override { return ++calls, true; }
    void send(uint8_t) override { ++calls; }
    bool outputEmpty() override {
        ++calls;
        // Reports busy for the first busyPolls calls and empty from then on: with busyPolls at 5,
        // calls one to five give false and the sixth gives true. Set emptyPolls back to 0 before
        // reusing the spy.
        return ++emptyPolls > busyPolls;
    }
    void setDtr(bool) override { ++calls; }
    void purgeOutput() override { ++calls; }
    void setBreak(bool) override { ++calls; }
    int calls = 0;
    bool carrierOn = true;
    int busyPolls = 0, emptyPolls = 0;
};

}  // namespace

// ---------------------------------------------------------------- FOSSIL layer

TEST(Fossil, ALocalSessionNeverTouchesTheLine) {
    // Rig brings its own scripted line, so the terminal is put together by hand here around the
    // spy.
    platform::VirtualClock clock;
    platform::VirtualWaiter waiter{clock};
    platform::CellScreen screen;
    platform::ScriptedKeyboard keyboard{clock};
    SpyLine line;
    waiter.add(&keyboard);
    term::Terminal t{clock, waiter, screen, keyboard, &line};
    t.state.localLogon = true;  // line speed 0: no port is selected
    t.state.doorActive = true;
    t.state.ansiMode = true;
    keyboard.type("k");

    // Having no port is not a failure: init succeeds, and the calls below answer with zero or
    // false.
    EXPECT_TRUE(t.fossil.initFossil());
    EXPECT_EQ(t.fossil.port(), term::Fossil::kNoPort);
    EXPECT_EQ(t.fossil.serialStatus(), 0);
    EXPECT_FALSE(t.fossil.receiveReady());
    EXPECT_EQ(t.fossil.receiveByte(), 0);
    EXPECT_FALSE(t.fossil.carrierDetect());
    t.fossil.sendChar('x');
    t.fossil.drainOutput();
    t.fossil.purgeOutput();
    t.fossil.setDtr(false);
    t.fossil.deinitFossil();
    // A colour code, an ANSI clear and a form feed go through the write routine, each of which
    // would mean traffic if a caller were connected.
    t.out.write("`F14:hello\x1B[2J\x0C");
    t.out.gotoXY(10, 10);
    t.out.clrScr();
    t.out.setStopKeys("S");
    EXPECT_EQ(t.input.readKey(), 'k');
    // The terminal was handed a line, so a count of zero cannot come from there being none to
    // call.
    EXPECT_EQ(line.calls, 0);
}

TEST(Fossil, PortSelection) {
    platform::VirtualClock clock;
    platform::ScriptedLine line{clock};
    platform::VirtualWaiter waiter{clock};
    term::TermState state;
    term::SessionLink session;
    term::Fossil fossil(state, &line, waiter, clock, session);
    // Numbers outside 0 to 255 end up as 255. Cutting to the low eight bits would also turn -1
    // into 255, but would make 300 into 44, which the last row rules out.
    const struct {
        int n;
        uint16_t port;
    } cases[] = {{1, 1}, {0, 0}, {-1, 255}, {255, 255}, {300, 255}};
    for (const auto& c : cases) {
        fossil.selectPort(c.n);
        EXPECT_EQ(fossil.port(), c.port) << c.n;
    }
    // Without a line object even a valid port number leaves no port selected.
    term::Fossil none(state, nullptr, waiter, clock, session);
    none.selectPort(0);
    EXPECT_FALSE(none.portSelected());
}

TEST(Fossil, StatusSendAndReceive) {
    Rig r;
    EXPECT_TRUE(r.line.isOpen());
    EXPECT_EQ(r.t.fossil.serialStatus(), term::Fossil::kOutputEmpty | term::Fossil::kCarrier);
    r.line.feed("ab");
    EXPECT_EQ(r.t.fossil.serialStatus() & term::Fossil::kDataReady, term::Fossil::kDataReady);
    EXPECT_TRUE(r.t.fossil.receiveReady());
    // Only the 'a' is taken. The 'b' stays on the line, so the false from receiveReady below is
    // due to localOnly and not to an empty line.
    EXPECT_EQ(r.t.fossil.receiveByte(), 'a');
    r.t.state.localOnly = true;  // neither sent nor read
    EXPECT_FALSE(r.t.fossil.receiveReady());
    // Output made while localOnly is set is discarded, not queued: once the flag is cleared, "123"
    // is all that was sent.
    r.t.fossil.sendRemote("xy");
    r.t.fossil.sendChar('z');
    r.t.state.localOnly = false;
    r.t.fossil.sendRemote("12");
    r.t.fossil.sendChar('3');
    EXPECT_EQ(r.line.sent(), "123");

    r.t.fossil.setDtr(false);  // the modem hangs up
    EXPECT_FALSE(r.line.dtr());
    EXPECT_FALSE(r.t.fossil.carrierDetect());
    // With the carrier gone a send returns without putting anything on the line, so the sent text
    // stays as it was.
    r.t.fossil.sendRemote("lost");
    EXPECT_EQ(r.line.sent(), "123");
    r.t.fossil.deinitFossil();
    EXPECT_FALSE(r.line.isOpen());
}

TEST(Fossil, AnUnansweringDriverFailsInit) {
    Rig r;
    // Rig has already opened its line, so this is a second init, and it must report the refusal
    // instead of relying on the earlier success.
    r.line.setOpenable(false);
    EXPECT_FALSE(r.t.fossil.initFossil());
    EXPECT_EQ(r.t.fossil.openError(), "the line is not answering");
}

TEST(Fossil, DrainWaitsForTheOutputTheCarrierOrTheSendLimit) {
    platform::VirtualClock clock;
    platform::VirtualWaiter waiter{clock};
    term::TermState state;
    SpyLine line;
    term::SessionLink session;
    term::Fossil fossil(state, &line, waiter, clock, session);
    fossil.selectPort(0);
    line.busyPolls = 5;
    fossil.drainOutput();
    // Five busy answers and then the empty one that ends the drain.
    EXPECT_EQ(line.emptyPolls, 6);
    EXPECT_GT(clock.nowMs(), 0);  // it waited between polls rather than spinning

    line.carrierOn = false;
    line.emptyPolls = 0;
    // Far more busy answers than the drain may use up, so only the missing carrier, and later the
    // send limit, can end it.
    line.busyPolls = 1000000;
    const TimeMs before = clock.nowMs();
    fossil.drainOutput();  // no carrier: at once
    EXPECT_EQ(clock.nowMs(), before);
    EXPECT_LE(line.emptyPolls, 1);

    // A caller who reads nothing more: the drain ends at the send limit.
    line.carrierOn = true;
    // The limit is a point in time, not a duration. The drain without a carrier took no time, so
    // the clock still stands at before and the end is exactly before + 5000.
    fossil.limitSends(clock.nowMs() + 5000);
    fossil.drainOutput();
    EXPECT_EQ(clock.nowMs(), before + 5000);
}

TEST(Fossil, PurgeSendsABreakOnlyWhenAsked) {
    for (bool breakFlag : {false, true}) {
        for (bool keysWaiting : {false, true}) {
            Rig r;
            if (keysWaiting) r.keyboard.type("x");
            r.t.fossil.setBreakAfterPurge(breakFlag);
            // All four combinations run, because a waiting key could wake the waiter early; the
            // break must still last its full 500 ms of virtual time.
            const TimeMs before = r.now();
            r.t.fossil.purgeOutput();
            EXPECT_EQ(r.line.purges(), 1);
            EXPECT_EQ(r.line.breaks(), breakFlag ? 1 : 0);
            // Waiting keys do not cut the break short.
            EXPECT_EQ(r.now() - before, breakFlag ? 500 : 0) << keysWaiting;
        }
    }
}

// ---------------------------------------------------------------- key input

TEST(KeyInput, BeforeTheDoorStartsOnlyTheLocalKeyboardCounts) {
    Rig r;
    r.t.state.doorActive = false;
    r.line.feed("remote");
    r.keyboard.press(PcKey{0, scan::Up});
    r.keyboard.type("a");
    EXPECT_TRUE(r.t.input.keyWaiting());
    // Up was pressed first and comes out as two reads, 00h and then the scan code.
    EXPECT_EQ(r.t.input.readKey(), 0);
    EXPECT_EQ(r.t.input.readKey(), scan::Up);
    EXPECT_EQ(r.t.input.readKey(), 'a');
    EXPECT_FALSE(r.t.input.keyWaiting());
    EXPECT_EQ(r.watches, 0);
    // The caller's bytes were not even taken into the buffer, which is more than being held back
    // from the reader.
    EXPECT_TRUE(r.t.input.remoteKeys().empty());
}

TEST(KeyInput, RemoteTranslation) {
    const struct {
        // What the caller's terminal sends, and the key bytes the door should read for it.
        std::string in, keys;
    } cases[] = {
        // the control keys and the 00h pairs
        {"\x01", ext(0x73)},
        {"\x03", ext(0x51)},
        {"\x06", ext(0x74)},
        {"\x07", ext(0x53)},
        {"\x12", ext(0x49)},
        {"\x16", ext(0x52)},
        {"\x7F", "\x08"},  // PuTTY's and xterm's Backspace
        {std::string("\0;", 2), ext(0x3B)},
        {"a\r\b\x1A", "a\r\b\x1A"},
        {"\x02\x04\x05\x08\x11\x13\x14\x15\x17\x18\x19", "\x02\x04\x05\x08\x11\x13\x14\x15\x17\x18\x19"},
        // ANSI-BBS and SyncTERM
        {"\x1B[A", ext(0x48)},
        {"\x1B[B", ext(0x50)},
        {"\x1B[C", ext(0x4D)},
        {"\x1B[D", ext(0x4B)},
        {"\x1B[H", ext(0x47)},
        {"\x1B[K", ext(0x4F)},
        {"\x1B[V", ext(0x49)},
        {"\x1B[U", ext(0x51)},
        {"\x1B[@", ext(0x52)},
        // VT220, xterm, PuTTY, rxvt
        {"\x1B[1~", ext(0x47)},
        {"\x1B[2~", ext(0x52)},
        {"\x1B[3~", ext(0x53)},
        {"\x1B[4~", ext(0x4F)},
        {"\x1B[5~", ext(0x49)},
        {"\x1B[6~", ext(0x51)},
        {"\x1B[7~", ext(0x47)},
        {"\x1B[8~", ext(0x4F)},
        {"\x1B[F", ext(0x4F)},
        {"\x1BOH", ext(0x47)},
        {"\x1BOF", ext(0x4F)},
        {"\x1BOA\x1BOB\x1BOC\x1BOD", ext(0x48) + ext(0x50) + ext(0x4D) + ext(0x4B)},
        {"\x1BOP\x1BOQ\x1BOR\x1BOS", ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E)},
        {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~", ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E) + ext(0x3F)},
        {"\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~", ext(0x40) + ext(0x41) + ext(0x42) + ext(0x43) + ext(0x44)},
        {"\x1B[Z", ext(0x0F)},
        // the Linux console's function keys
        {"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E", ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E) + ext(0x3F)},
        // modifiers: Ctrl has PC keys of its own, Shift and Alt do not
        {"\x1B[1;5C", ext(0x74)},
        {"\x1B[1;5D", ext(0x73)},
        {"\x1B[5;5~", ext(0x84)},
        {"\x1B[6;5~", ext(0x76)},
        {"\x1B[1;2A", ext(0x48)},
        {"\x1B[1;3H", ext(0x47)},
        {"\x1B[1;2P", ext(0x3B)},
        {"\x1BOd\x1BOc", ext(0x73) + ext(0x74)},
        // unknown sequences vanish whole, whatever follows them
        {"\x1B[G", ""},
        {"\x1B[?1;2c", ""},
        {"\x1B[200~x", "x"},
        {"\x1B[99~\x1B[1;5X\x1BOz", ""},
        {"\x1B[1;5C;5C", ext(0x74) + ";5C"},
        // ESC and a letter: Alt and the letter; ESC and another byte:
        // Escape, then that key
        {"\x1Bx\x1BQ", ext(0x2D) + ext(0x10)},
        {"\x1BO", ext(0x18)},
        {"\x1B" "1", "\x1B" "1"},
        {"\x1B\x1B[A", "\x1B" + ext(0x48)},
        {"\x1B\x01", "\x1B" + ext(0x73)},
        // a broken sequence is dropped where a byte cannot belong to it
        {"\x1B[1\r", "\r"},
        {"\x1B[12\x1B[B", ext(0x50)},
    };
    for (const auto& c : cases) {
        Rig r;
        r.line.feed(c.in);
        std::string keys = r.readAll();
        // Some inputs are also the start of a longer sequence: ESC O is Alt-O, but could still
        // become ESC O H. Such a key may appear only after the gap has passed, so both reads are
        // joined before comparing.
        r.clock.advance(term::RemoteKeyDecoder::kSequenceGapMs);
        keys += r.readAll();
        EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(c.in);
    }
}

TEST(KeyInput, EveryRowOfTheKeyTableDecodes) {
    // The expected code comes from the same row, so this shows that the decoder reaches each row;
    // RemoteTranslation spells out codes independently. The clock is not advanced, so a complete
    // sequence has to decode at once.
    for (const auto& row : term::remoteKeyTable()) {
        Rig r;
        r.line.feed("\x1B" + std::string(row.sequence));
        EXPECT_EQ(r.readAll(), ext(row.key.scan)) << row.sequence;
    }
}

TEST(KeyInput, EscapeAloneAfterAboutATenthOfASecond) {
    Rig r;
    const TimeMs t0 = r.now();
    r.line.feed("\x1B", t0);
    // Due only after five seconds, so the read of ESC can end in time only through the sequence
    // gap.
    r.line.feed("x", t0 + 5000);
    EXPECT_EQ(r.t.input.readKey(), 0x1B);
    EXPECT_GE(r.now() - t0, 90);
    EXPECT_LE(r.now() - t0, 110);
    EXPECT_EQ(r.t.input.readKey(), 'x');
}

TEST(KeyInput, SequenceTiming) {
    Rig r;
    const TimeMs t0 = r.now();
    // A slow terminal: "[" within the tenth, then the final byte much later.
    r.line.feed("\x1B", t0);
    r.line.feed("[", t0 + 60);
    // Once "[" has followed ESC in time, the final byte has no such short limit: 30 seconds later
    // it still completes the Up key.
    r.line.feed("A", t0 + 30000);
    // The deadline keeps moving a second ahead of the clock, so the long wait is broken up about
    // 30 times, which is where the lower bound of 29 watches comes from.
    r.events.deadline = [&] { return r.now() + 1000; };
    EXPECT_EQ(r.t.input.readKey(), 0);
    EXPECT_EQ(r.t.input.readKey(), 0x48);
    EXPECT_GE(r.watches, 29);  // the door checks ran all the while

    // "[" too late: ESC on its own, then "[" as a key.
    r.line.feed("\x1B", r.now());
    r.line.feed("[B", r.now() + 150);
    EXPECT_EQ(r.readAll(), "");  // not yet: the rest may still come
    // Now 100 ms after ESC, past the gap but before "[B" arrives at 150 ms. The next advance
    // reaches 200 ms, and the two bytes then count as plain keys, not as Down.
    r.clock.advance(100);
    EXPECT_EQ(r.readAll(), "\x1B");
    r.clock.advance(100);
    EXPECT_EQ(r.readAll(), "[B");

    // 00h without its scan code in time is dropped.
    r.line.feed(std::string(1, '\0'), r.now());
    r.line.feed("q", r.now() + 150);
    EXPECT_EQ(r.t.input.readKey(), 'q');
}

TEST(KeyInput, AnUnfinishedSequenceHoldsNothingUp) {
    Rig r;
    r.line.feed("\x1B[");
    // The sysop's key is due at 500 ms, well before the carrier drops, so the 600 ms bound below
    // holds only if the open sequence does not hold up local keys.
    r.line.dropCarrierAt(r.now() + 2000);
    EXPECT_EQ(r.readAll(), "");
    // The sysop's keys and the watch go on meanwhile.
    r.keyboard.type("s", r.now() + 500);
    r.events.deadline = [&] { return r.now() + 1000; };
    EXPECT_EQ(r.t.input.readKey(), 's');
    EXPECT_LE(r.now(), r.start + 600);
}

TEST(KeyInput, AnEndlessSequenceStaysBoundedAndIsNoEscape) {
    Rig r;
    // Two overlong sequences, ending in what would be Up and Right, and then one real key. Neither
    // may give a cursor key, a lone Escape or stray digits.
    r.line.feed("\x1B[" + std::string(1 << 20, '1') + "A" + "\x1B[" + std::string(100, ';') + "Cz");
    std::string keys;
    // A poll may take in only part of the megabyte and find no key, so an empty result does not
    // mean the end. The cap of 40000 rounds stops a hang and still requires about 27 bytes a
    // round.
    for (int i = 0; i < 40000 && keys.empty(); ++i) keys = r.readAll();
    EXPECT_EQ(keys, "z");
}

TEST(KeyInput, CursorReportsAreNoKeys) {
    Rig r;
    r.line.feed("a\x1B[24;80Rb");
    EXPECT_EQ(r.readAll(), "ab");
    const auto report = r.t.input.takeCursorReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->row, 24);
    EXPECT_EQ(report->col, 80);
    // Taking the report also clears it, so one answer cannot be used twice.
    EXPECT_FALSE(r.t.input.takeCursorReport().has_value());
}

TEST(KeyInput, KeysAsValues) {
    Rig r;
    r.keyboard.press(PcKey{0, scan::PgDn});
    r.line.feed("x\x1B[5~");
    // A value holds either a character or a scan code, with the other part 0. The local PgDn comes
    // before the caller's 'x'.
    EXPECT_EQ(r.t.input.readPcKey(), (PcKey{0, scan::PgDn}));
    EXPECT_EQ(r.t.input.readPcKey(), (PcKey{'x', 0}));
    EXPECT_EQ(r.t.input.readPcKey(), (PcKey{0, scan::PgUp}));

    // The wait with a time-out steps the animation and gives up on time.
    struct Frames final : term::IdleAnimation {
        explicit Frames(const platform::Clock& c) : clock(c) {}
        void step() override { ++steps; }
        // The next frame is due 100 ms from whatever the time is now, so a wait of one second
        // gives about ten steps; the bounds of 9 and 12 leave room at the ends.
        TimeMs nextFrameDue() const override { return clock.nowMs() + 100; }
        const platform::Clock& clock;
        int steps = 0;
    } frames{r.clock};
    term::Timer timer;
    // The count is in tenths of a second: 10 means the 1000 ms checked below.
    term::startTimer(r.clock, 10, timer);
    const TimeMs t0 = r.now();
    EXPECT_FALSE(r.t.input.waitKey(timer, &frames).has_value());
    EXPECT_GE(r.now() - t0, 1000);
    EXPECT_LE(r.now() - t0, 1100);
    EXPECT_GE(frames.steps, 9);
    EXPECT_LE(frames.steps, 12);

    r.line.feed("\x1B[1;5C", r.now() + 300);
    // The first timer has run out, so it is started again; the key at 300 ms then arrives well
    // inside the new second.
    term::startTimer(r.clock, 10, timer);
    EXPECT_EQ(r.t.input.waitKey(timer, &frames), (PcKey{0, scan::CtrlRight}));
}

TEST(KeyInput, ALocalKeyDuringARemoteWaitIsNotLost) {
    Rig r;
    r.line.feed(std::string(1, '\0'), r.now());
    // Falls while the caller's 00h is still waiting for its scan code; the half pair must not
    // swallow or delay the local key.
    r.keyboard.type("k", r.now() + 50);
    EXPECT_EQ(r.t.input.readKey(), 'k');
}

TEST(KeyInput, RemoteCursorKeysEqualLocalOnes) {
    Rig r;
    r.line.feed("\x1B[A");
    // Both sources give the same bytes, so a reader that must tell them apart has to ask
    // lastFromLocal.
    std::string remote = r.readAll();
    r.keyboard.press(PcKey{0, scan::Up});
    EXPECT_EQ(r.readAll(), remote);
    EXPECT_EQ(remote, ext(0x48));
}

TEST(KeyInput, LocalFirstButARemotePairStaysTogether) {
    Rig r;
    r.keyboard.type("ab");
    r.line.feed("x\x1B[D");
    EXPECT_EQ(r.readAll(), "abx" + ext(0x4B));

    // The caller's 00h has been returned; the sysop types before its scan
    // code is read.
    r.line.feed("\x1B[C");
    EXPECT_EQ(r.t.input.readKey(), 0);
    EXPECT_FALSE(r.t.input.lastFromLocal());
    r.keyboard.type("z", r.now());
    // Local keys normally go first, but here 'z' would be taken for the scan code of the 00h
    // already returned, so the pair is finished before it.
    EXPECT_EQ(r.t.input.readKey(), 0x4D);
    EXPECT_EQ(r.t.input.readKey(), 'z');
    EXPECT_TRUE(r.t.input.lastFromLocal());
}

TEST(KeyInput, FunctionKeysSwitchStatusPagesAndAreNotReturned) {
    Rig r;
    // Scan codes 3Bh to 44h are F1 to F10 and ask for pages 1 to 10: 3Ch, for example, gives page
    // 2.
    for (uint8_t s = 0x3B; s <= 0x44; ++s) r.keyboard.press(PcKey{0, s});
    r.keyboard.type("!");
    // One key per poll; a key that is not stored leaves nothing waiting.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(r.t.input.keyWaiting());
    EXPECT_EQ(r.readAll(), "!");
    EXPECT_EQ(r.pages, (std::vector<std::pair<int, bool>>{
                           {1, true}, {2, true}, {3, true}, {4, true}, {5, true},
                           {6, true}, {7, true}, {8, true}, {9, true}, {10, true}}));

    r.pages.clear();
    // While pages are held, a function key is still used up: it neither switches the page nor
    // reaches the reader.
    r.t.input.holdStatusPages(true);
    r.keyboard.press(PcKey{0, 0x3C});
    EXPECT_EQ(r.readAll(), "");
    EXPECT_TRUE(r.pages.empty());
}

TEST(KeyInput, HotKeysRunFromTheLocalKeyboardOnly) {
    Rig r;
    int ran = 0, f8 = 0;
    bool enabledInside = true;
    std::string stopKeysInside = "unset";
    r.t.input.bindHotKey(scan::AltC, [&] {
        ++ran;
        enabledInside = r.t.input.hotKeysEnabled();
        stopKeysInside = r.t.state.stopKeys.keys;
        // A hot key pressed meanwhile is an ordinary key.
        r.keyboard.press(PcKey{0, scan::AltC}, r.now());
        // This poll must come before the handler is unbound. It takes in the second Alt-C while a
        // handler still exists, so only the disabled hot keys keep it from running again.
        r.t.input.keyWaiting();
        r.t.input.bindHotKey(scan::AltC, nullptr);  // the table may change under a running handler
    });
    r.t.input.bindHotKey(0x42, [&] { ++f8; });
    r.t.state.stopKeys = "Ss";
    r.keyboard.press(PcKey{0, scan::AltC});
    r.line.feed(ext(scan::AltC));
    // One pair is the Alt-C pressed inside the handler, the other the caller's. The first press
    // ran the handler and is not returned.
    EXPECT_EQ(r.readAll(), ext(scan::AltC) + ext(scan::AltC));
    r.keyboard.press(PcKey{0, 0x42});
    r.keyboard.press(PcKey{0, 0x43});  // F9 without a handler: dropped
    // Each poll takes one local key, so two are needed to use up F8 and F9.
    EXPECT_FALSE(r.t.input.keyWaiting());
    EXPECT_FALSE(r.t.input.keyWaiting());
    EXPECT_TRUE(r.keyboard.empty());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(f8, 1);
    EXPECT_FALSE(enabledInside);
    EXPECT_EQ(stopKeysInside, "");
    // The stop keys were empty during the handler and are put back afterwards.
    EXPECT_EQ(r.t.state.stopKeys.keys, "Ss");
    EXPECT_TRUE(r.t.input.hotKeysEnabled());
    EXPECT_EQ(r.pages, (std::vector<std::pair<int, bool>>{{8, true}, {9, true}}));  // F8 and F9 still switch pages
}

TEST(KeyInput, ScanCodesBeyondTheTableAreKeys) {
    Rig r;
    r.keyboard.press(PcKey{0, 0xFF});
    r.keyboard.press(PcKey{0, 150});
    EXPECT_EQ(r.readAll(), ext(0xFF) + ext(150));
}

TEST(KeyInput, FlushAndWaitForKeys) {
    Rig r;
    r.keyboard.type("typed ahead");
    r.line.feed("and more\x1B[A");
    r.t.input.flushKeys();
    EXPECT_FALSE(r.t.input.keyWaiting());

    // An extended key's scan code never counts, even when it spells a key.
    r.keyboard.press(PcKey{0, 'Y'});
    r.keyboard.type("xq");
    // The lower-case 'n' does not match the 'N' in the list, so the wait goes on to 'Y'. Keys
    // passed over on the way are thrown away.
    r.line.feed("nY", r.now() + 1000);
    EXPECT_EQ(r.t.input.waitForKeys("YN"), 'Y');
    EXPECT_FALSE(r.t.input.keyWaiting());
    r.keyboard.press(PcKey{0, scan::Down});
    // The explicit length keeps the zero byte in the list; from the bare literal the list would be
    // empty. Listing 0 accepts an extended key by its first byte.
    EXPECT_EQ(r.t.input.waitForKeys(std::string_view("\0", 1)), 0);
}

TEST(KeyInput, InactivityCheckSeesEveryPoll) {
    Rig r;
    std::vector<bool> seen;
    // Called once per poll, with whether a key is waiting.
    r.events.onIdle = [&](bool waiting) { seen.push_back(waiting); };
    r.t.input.keyWaiting();
    r.keyboard.type("a");
    r.t.input.keyWaiting();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------- hostile input

TEST(KeyInput, AFloodOfRandomBytesKeepsBuffersBoundedAndTheSysopHeard) {
    Rig r;
    // A fixed seed makes each run send the same flood.
    std::mt19937 rng(99);
    std::string flood;
    // Bytes that start, continue or end sequences, or are translated control keys. A quarter of
    // the flood is drawn from these, so far more sequences form than in plain random bytes.
    const std::string hot = "\x1B[ABCDHK\x01\x03\x06\x07\x12\x16\x7F";
    flood.reserve(1 << 20);
    flood += std::string(1, '\0') + "\x1B[";  // broken sequences first
    for (int i = 0; i < (1 << 20); ++i)
        flood += rng() % 4 ? static_cast<char>(rng() % 256) : hot[rng() % hot.size()];
    flood += "\x1B[";  // and one that never ends
    r.line.feed(flood);
    r.line.dropCarrierAt(r.now() + 60000);
    // Nothing is read meanwhile, so the buffer has to stop by itself. The lower bound shows that
    // it really filled up, so the upper one was put to the test.
    for (int i = 0; i < 2000; ++i) r.t.input.keyWaiting();
    EXPECT_LE(r.t.input.remoteKeys().size(), term::Input::kBufferLimit);
    EXPECT_GE(r.t.input.remoteKeys().size(), term::Input::kBufferLimit - 6);

    // The full remote buffer must not keep the sysop's key out, and the key goes ahead of the
    // thousands already waiting.
    r.keyboard.type("L", r.now());
    EXPECT_EQ(r.t.input.readKey(), 'L');

    size_t most = 0;
    long keys = 0;
    // Each read makes room for more from the line, so the limit is checked again all through the
    // refilling.
    while (r.t.input.keyWaiting()) {
        most = std::max(most, r.t.input.remoteKeys().size());
        r.t.input.readKey();
        ++keys;
    }
    EXPECT_LE(most, term::Input::kBufferLimit);
    EXPECT_GT(keys, 1 << 19);
    EXPECT_FALSE(r.line.dataReady());
}

TEST(KeyInput, AFloodOfLocalKeysIsTakenAsRoomAllows) {
    Rig r;
    for (int i = 0; i < 5000; ++i) {
        if (i % 3)
            r.keyboard.type("k");
        else
            r.keyboard.press(PcKey{0, scan::Down});
    }
    for (int i = 0; i < 6000; ++i) r.t.input.keyWaiting();
    // One byte over the limit is allowed, since a Down key is stored as two bytes.
    EXPECT_LE(r.t.input.localKeys().size(), term::Input::kBufferLimit + 1);
    // There were more polls than keys, so what is left on the keyboard was held back by the full
    // buffer, not by too few polls.
    EXPECT_FALSE(r.keyboard.empty());
    long bytes = 0;
    while (r.t.input.keyWaiting()) {
        r.t.input.readKey();
        ++bytes;
    }
    // Every key gives one byte and each Down a second one. Down was pressed for i = 0, 3, up to
    // 4998, which is 1667 times, so 6667 bytes show that no key was lost.
    EXPECT_EQ(bytes, 5000 + 5000 / 3 + 1);
    EXPECT_TRUE(r.keyboard.empty());
}
