/*
 * Plays scripted sysop keystrokes against whole door sessions and checks what they leave behind:
 * rows of the sysop's screen, bytes sent to the caller, the log and the exit-info record on disk.
 * In most tests a BoardFixture prepares the board, makeSession builds the session, then keys,
 * caller bytes and screen snapshots are scheduled at points on the session's clock, and run()
 * plays them in time order. Everything must be scheduled before run(), and results are read after
 * it. An Escape scheduled late ends a session that no hot key has ended. Two tests call
 * doorStart() instead and drive the output or the noise themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/hot_keys.h"
#include "support/vterm_mirror.h"
#include "support/board_fixture.h"
#include "support/exit_info_layout.h"
#include "platform/keyboard.h"

using namespace lantra;
using namespace lantra::testing;
using lantra::testing::Session;
namespace scan = platform::scan;

namespace {

using namespace lantra::testing::exit_info;
// The expected numbers below derive from this line: 60 minutes left, 5 elapsed and security 100.
// Changing one of them means recomputing the times in the tests that use it.
const char* const kCaller = "1 busy name=\"Tess Tester\" city=Lund speed=38400 security=100 timeleft=60 elapsed=5";

// Extended keys carry a zero character and the scan code in the second field; ordinary keys are
// written the other way round, as {character, 0}.
platform::PcKey ext(uint8_t s) { return {0, s}; }

// Columns count from 1 on the screen but from 0 in the returned string, so column 39 is index 38.
// Attributes are dropped.
std::string rowText(const platform::CellScreen& screen, int row) {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += static_cast<char>(screen.cell(col, row).ch);
    return s;
}

// Sysop command n (1..10) of CONFIG.RA, written into the board's file.
void setSysopCommand(BoardFixture& f, int n, const std::string& command) {
    // The whole file is read, patched in memory and written back, so call this before makeSession,
    // as the tests do.
    std::string config = readFile(f.board.raDir / "CONFIG.RA");
    // Slots are 61 bytes apart, a length byte followed by room for 60 characters: n=1 starts at
    // 1552, n=2 at 1613, n=10 at 2101. A longer command would spill into the next slot.
    const size_t at = 1552 + 61 * static_cast<size_t>(n - 1);
    config[at] = static_cast<char>(command.size());
    // As many bytes are replaced as are put in, so the file keeps its size and later slots stay in
    // place. Old characters beyond the new text may remain, but the length byte excludes them.
    config.replace(at + 1, command.size(), command);
    writeFile(f.board.raDir / "CONFIG.RA", config);
}

// Records what a program run does with the sysop's terminal.
class RecordingTerminal final : public platform::ProgramTerminal {
public:
    // Empty lets the shell run; any other text refuses it and is what the sysop gets to read.
    std::string refusal;
    // One list for both calls, so that their order can be checked too.
    std::vector<std::string> events;
    std::string shellRefusal() override { return refusal; }
    void release() override { events.push_back("release"); }
    void reclaim() override { events.push_back("reclaim"); }
};

}  // namespace

// Time left goes 60, 61, 60, 59 while elapsed goes the other way, 5, 4, 5, 6: the two keep their
// sum of 65.
TEST(HotKeys, MinuteKeysMoveToCtrlPageKeysAndShowAtOnce) {
    BoardFixture f(kCaller);
    Session& s = f.makeSession();
    std::vector<std::string> rows;
    // Appends row 25 as it stands when the clock reaches the scheduled point. The snapshots are
    // placed half a step after a key, so its handler has already redrawn the row.
    auto snap = [&] { rows.push_back(rowText(s.screen, 25)); };
    s.keyboard.press(ext(scan::F1), s.at(3));
    s.keyboard.press(ext(scan::CtrlPgUp), s.at(4));
    s.when(s.at(4.5), snap);
    s.keyboard.press(ext(scan::CtrlPgDn), s.at(5));
    s.keyboard.press(ext(scan::CtrlPgDn), s.at(6));
    s.when(s.at(6.5), snap);
    // Up and Down are the list's again: they change no time.
    s.keyboard.press(ext(scan::Up), s.at(7));
    s.keyboard.press(ext(scan::Down), s.at(7.5));
    s.when(s.at(8), snap);
    s.line.feed("\x1B", s.at(9));
    EXPECT_EQ(s.run(), 0);
    // A fatal check, because the lines after it index into the vector.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 32), "Security: 100   Time: 61 mins   ");
    EXPECT_EQ(rows[1].substr(0, 32), "Security: 100   Time: 59 mins   ");
    EXPECT_EQ(rows[2], rows[1]);
    const std::string record = readFile(f.exitInfoFile());
    EXPECT_EQ(u16At(record, kTimeLeft), 59);
    EXPECT_EQ(u16At(record, kElapsed), 6);
    // Page 9 tells the sysop where the keys went.
    EXPECT_NE(s.kit->statusLine().helpLine2().find("[^PgUp]-Inc Time  [^PgDn]-Dec Time"), std::string::npos);
}

// One minute left minus one is zero, which must end the session without waiting for the next
// regular time check.
TEST(HotKeys, TakingTheLastMinuteEndsTheSessionAtOnce) {
    BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=1 elapsed=5");
    Session& s = f.makeSession();
    s.keyboard.press(ext(scan::CtrlPgDn), s.at(3));
    // Only a fallback: if the key failed to end the session, this Escape would, and the clock
    // check below would then fail instead of the test hanging.
    s.line.feed("\x1B", s.at(30));
    EXPECT_EQ(s.run(), 0);
    EXPECT_LT(s.clock.nowMs(), s.at(4));
    EXPECT_NE(plainText(s.line.sent()).find("Sorry, daily time limit exceeded -- call back tomorrow."),
              std::string::npos);
    EXPECT_EQ(u16At(readFile(f.exitInfoFile()), kTimeLeft), 0);
}

// Time left after a change is the limit of the new level minus the 5 minutes already elapsed. A
// level between two entries takes the lower one: 15 uses the 30 minutes of level 10, giving 25.
// Escape looks nothing up, so the 60 stays whole.
TEST(HotKeys, ChangeSecurity) {
    struct Case {
        std::vector<platform::PcKey> keys;
        uint16_t security, timeLeft;
    };
    // Typed characters become keys without a scan code. The prompt starts out holding the current
    // 100: a first digit replaces it, while a first backspace edits it, so "\b\r" gives 10 and
    // "17\b5\r" gives 15.
    auto keys = [](std::string_view typed) {
        std::vector<platform::PcKey> out;
        for (char c : typed) out.push_back({static_cast<uint8_t>(c), 0});
        return out;
    };
    // LIMITS.RA of the board: 10 -> 30 minutes, 50 -> 45, 100 -> 60, 255 -> 999.
    const Case cases[] = {
        {keys("50\r"), 50, 45 - 5},
        {keys("\x1B"), 100, 60},
        {keys("\r"), 100, 60 - 5},  // the shown value, looked up again
        {keys("\b\r"), 10, 30 - 5},
        {keys("17\b5\r"), 15, 30 - 5},
        {keys("65536\r"), 6553, 999 - 5},  // the digit past 65535 is ignored
        {keys("65535\r"), 65535, 999 - 5},
    };
    for (const Case& c : cases) {
        BoardFixture f(kCaller);
        Session& s = f.makeSession();
        s.keyboard.press(ext(scan::AltS), s.at(3));
        std::string prompt;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The snapshot is due half a second before the last key, so the prompt is still open
            // when it is taken. For a single key that is 3.5 against 4.
            if (i + 1 == c.keys.size()) s.when(s.at(3.5 + 0.1 * i), [&] { prompt = rowText(s.screen, 24); });
            s.keyboard.press(c.keys[i], s.at(4 + 0.1 * i));
        }
        // A caller's digit meanwhile is no part of it.
        s.line.feed("9", s.at(3.2));
        s.line.feed("\x1B", s.at(10));
        EXPECT_EQ(s.run(), 0);
        const std::string record = readFile(f.exitInfoFile());
        EXPECT_EQ(u16At(record, kSecurity), c.security) << c.security;
        EXPECT_EQ(u16At(record, kTimeLeft), c.timeLeft) << c.security;
        EXPECT_EQ(prompt.substr(0, 20), "Enter new security: ");
    }
}

// Upper and lower case are both accepted. Escape leaves the mode at 3, which is what the fixture
// starts with.
TEST(HotKeys, PagingOptions) {
    const struct {
        uint8_t key;
        int mode;
    } cases[] = {{'O', 2}, {'h', 1}, {'n', 3}, {27, 3}};
    for (const auto& c : cases) {
        BoardFixture f(kCaller);  // paging on
        Session& s = f.makeSession();
        s.keyboard.press(ext(scan::AltO), s.at(3));
        std::string prompt, blank, before, after;
        // The status line is hidden: rows 24 and 25 are the list's, and get
        // its footer back when the prompt is done.
        s.when(s.at(2.9), [&] { before = rowText(s.screen, 24) + rowText(s.screen, 25); });
        s.when(s.at(5.5), [&] { after = rowText(s.screen, 24) + rowText(s.screen, 25); });
        // Falls between the opening of the prompt at 3 and the first key at 4, while the prompt
        // holds both rows.
        s.when(s.at(3.5), [&] {
            prompt = rowText(s.screen, 24);
            blank = rowText(s.screen, 25);
        });
        s.keyboard.press({'x', 0}, s.at(4));  // not an answer
        s.keyboard.press({c.key, 0}, s.at(5));
        s.line.feed("\x1B", s.at(10));
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.kit->paging().getPagingMode(), c.mode) << c.key;
        EXPECT_EQ(prompt.substr(0, 45), "Paging options: Paging Hours/Off/oN. (H/O/N) ");
        EXPECT_EQ(blank, std::string(80, ' '));
        // Fatal, since front() on an empty list is undefined.
        ASSERT_FALSE(s.speaker.events().empty());
        EXPECT_EQ(s.speaker.events().front().hertz, 0);
        // The prompt belongs to the sysop alone and must not reach the caller.
        EXPECT_EQ(plainText(s.line.sent()).find("Paging options"), std::string::npos);
        // Makes sure the comparison after it is between real footers and not between two blank
        // areas.
        EXPECT_NE(before.find("Time left"), std::string::npos);
        EXPECT_EQ(after, before);
    }
}

// Three presses turn the flag on, off and on again. The snapshots follow the first two; the third
// leaves it on so that the record has something to show.
TEST(HotKeys, SysopNextShowsOnPageOneAndGoesBack) {
    BoardFixture f(kCaller);
    Session& s = f.makeSession();
    std::vector<std::string> rows;
    s.keyboard.press(ext(scan::F1), s.at(3));
    s.keyboard.press(ext(scan::AltN), s.at(4));
    s.when(s.at(4.5), [&] { rows.push_back(rowText(s.screen, 25)); });
    s.keyboard.press(ext(scan::AltN), s.at(5));
    s.when(s.at(5.5), [&] { rows.push_back(rowText(s.screen, 25)); });
    s.keyboard.press(ext(scan::AltN), s.at(6));
    s.line.feed("\x1B", s.at(10));
    EXPECT_EQ(s.run(), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(38, 4), "[SN]");
    // Four blanks, not merely a missing tag: switching off has to overwrite what was drawn.
    EXPECT_EQ(rows[1].substr(38, 4), "    ");
    EXPECT_EQ(readFile(f.exitInfoFile())[kSysopNext], 1);
}

// With a caller on the line, hanging up drops DTR and is logged as a lost carrier. In a local
// session, speed 0, there is no carrier to lose and the log must not mention one. Both write the
// exit info exactly once.
TEST(HotKeys, HangUp) {
    {
        BoardFixture f(kCaller);
        Session& s = f.makeSession();
        s.keyboard.press(ext(scan::AltH), s.at(3));
        s.line.feed("\x1B", s.at(30));
        EXPECT_EQ(s.run(), 0);
        EXPECT_FALSE(s.line.dtr());
        EXPECT_LT(s.clock.nowMs(), s.at(4));
        EXPECT_NE(f.log().find("RA01 Carrier lost.\r\n"), std::string::npos);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    }
    {
        BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=0");
        Session& s = f.makeSession(false);
        s.keyboard.press(ext(scan::AltH), s.at(3));
        // The fallback Escape comes from the keyboard here, as a local session has no caller to
        // send it.
        s.keyboard.press({27, 0}, s.at(30));
        EXPECT_EQ(s.run(), 0);
        EXPECT_LT(s.clock.nowMs(), s.at(4));
        EXPECT_EQ(f.log().find("Carrier lost."), std::string::npos);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    }
}

// Runs once without and once with a LOCKOUT file on the board.
TEST(HotKeys, LockOut) {
    for (bool withFile : {false, true}) {
        BoardFixture f(kCaller);
        if (withFile) writeFile(f.board.raDir / "TXT" / "LOCKOUT.ASC", "Gone for good.\r\n");
        Session& s = f.makeSession();
        s.keyboard.press(ext(scan::AltL), s.at(3));
        s.line.feed("\x1B", s.at(30));
        EXPECT_EQ(s.run(), 0);
        EXPECT_LT(s.clock.nowMs(), s.at(4));
        const std::string text = plainText(s.line.sent());
        const std::string prompt = "Sorry, but your access to this system has been suspended by the sysop.";
        // This check and the next demand exactly one of the two texts: the file when it exists,
        // otherwise the built-in prompt.
        EXPECT_EQ(text.find("Gone for good.") != std::string::npos, withFile);
        EXPECT_EQ(text.find(prompt) != std::string::npos, !withFile);
        EXPECT_FALSE(s.line.dtr());
        EXPECT_NE(f.log().find("RA01 User disconnected after lockout message.\r\n"), std::string::npos);
        const std::string record = readFile(f.exitInfoFile());
        EXPECT_EQ(u16At(record, kSecurity), 0);
        EXPECT_EQ(u16At(record, kTimeLeft), 0);
        // The 60 minutes taken away are booked as elapsed, on top of the 5 already used.
        EXPECT_EQ(u16At(record, kElapsed), 5 + 60);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    }
}

// Differs from hanging up in what must not happen: the line stays up and the log gets no closing
// entry, yet the exit info is still written once.
TEST(HotKeys, QuitHandsTheSessionBack) {
    BoardFixture f(kCaller);
    Session& s = f.makeSession();
    s.keyboard.press(ext(scan::AltQ), s.at(3));
    s.line.feed("\x1B", s.at(30));
    EXPECT_EQ(s.run(), 0);
    EXPECT_LT(s.clock.nowMs(), s.at(4));
    EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    EXPECT_TRUE(s.line.dtr());  // the BBS keeps the caller
    EXPECT_EQ(f.log().find("Finished: Lantra"), std::string::npos);
}

// A hot key pressed while a frame is being drawn: the frame so far and
// what the key's handler sends reach the caller at once, not when the
// frame ends.
TEST(HotKeys, AHotKeyInTheMiddleOfAFrameSendsAtOnce) {
    BoardFixture f(kCaller);
    Session& s = f.makeSession();
    s.kit->doorStart();
    auto& out = s.kit->out();
    std::string sentInHandler;
    // The copy of the sent bytes is taken inside the handler. Taken later it would also hold what
    // the end of the frame sends, and would prove nothing about the moment of the key.
    s.kit->hotKeys().bind(scan::AltX, [&] {
        out.write("from the key");
        sentInHandler = s.line.sent();
    });
    // Drops what doorStart() sent, so that only the frame and the key's text are searched.
    s.line.clearSent();
    term::OutputFrame frame(out);
    out.write("frame ");
    // Due at once, but nothing happens until something polls the keyboard.
    s.keyboard.press(ext(scan::AltX), s.clock.nowMs());
    out.write("drawn");  // the write's poll takes the key
    frame.finish();
    EXPECT_NE(sentInHandler.find("frame "), std::string::npos) << sentInHandler;
    EXPECT_NE(sentInHandler.find("from the key"), std::string::npos) << sentInHandler;
    EXPECT_NE(s.line.sent().find("drawn"), std::string::npos);
}

TEST(HotKeys, LineNoise) {
    BoardFixture f(kCaller);
    // With command codes allowed, a ^X in the noise and a later "|" would
    // run whatever lay between.
    std::string config = readFile(f.board.raDir / "CONFIG.RA");
    config[1496] = 1;
    writeFile(f.board.raDir / "CONFIG.RA", config);
    Session& s = f.makeSession();
    int programs = 0;
    // Counts program runs instead of starting any; the count must still be 0 at the end.
    lantra::testing::FakeRunner runner(*s.kit, [&](const std::vector<std::string>&, const std::string&) { ++programs; });
    s.kit->doorStart();
    // Gathered over 20 rounds of 51 characters, 1020 in all. A quarter would be about 255 and one
    // in twelve about 85, so the limit of 170 lies midway between the two.
    int controlsAndSpaces = 0;
    for (int round = 0; round < 20; ++round) {
        // From the start of a line: the noise never fills one, so no cursor
        // placement after a full line (ANSI callers) comes between.
        s.kit->out().gotoXY(1, 5);
        s.line.clearSent();
        s.kit->hotKeys().lineNoise();
        // The noise, without the positions that follow a glyph not every
        // terminal draws.
        std::string sent = s.line.sent();
        // Cuts each cursor position from its Escape through the closing H, so "\x1B[5;10H" loses
        // all 7 bytes. This relies on the noise sending no other kind of bracket sequence.
        for (size_t at; (at = sent.find("\x1B[")) != std::string::npos;) sent.erase(at, sent.find('H', at) + 1 - at);
        // The length is fixed per burst, and the share worked out at the end depends on it.
        ASSERT_EQ(sent.size(), 51u);
        for (char c : sent) {
            EXPECT_EQ(std::string_view("\x01\x06\x0B\x0C\x11\x13\x16\x17\x18\x19\x1A`").find(c), std::string_view::npos)
                << int{static_cast<uint8_t>(c)};
            EXPECT_NE(static_cast<uint8_t>(c), 255);
            if (static_cast<uint8_t>(c) <= 32) ++controlsAndSpaces;
        }
    }
    // Up to three draws toward 0..32: about a quarter of the characters,
    // against one in twelve for a single draw.
    EXPECT_GT(controlsAndSpaces, 20 * 51 / 6);
    EXPECT_EQ(programs, 0);
}

// Slot 1 is run with surrounding blanks dropped, *N replaced by node 1 and *T by the 60 minutes
// left. The slot starting with "?" runs nothing, and "#" shows a text file instead of starting a
// program. The other keys are pressed too and must add no run.
TEST(HotKeys, SysopCommands) {
    BoardFixture f(kCaller);
    setSysopCommand(f, 1, "  prog *N *T  ");
    setSysopCommand(f, 2, "?not for now");
    setSysopCommand(f, 3, "#NEWS");
    writeFile(f.board.raDir / "TXT" / "NEWS.ASC", "Fresh news today.\r\n");
    Session& s = f.makeSession();
    std::vector<std::vector<std::string>> runs;
    lantra::testing::FakeRunner runner(*s.kit, [&](const std::vector<std::string>& argv, const std::string&) { runs.push_back(argv); });
    // Relies on the scan codes of Alt-F1 to Alt-F10 being consecutive. The keys fall at 3 to 12,
    // well ahead of the Escape at 20.
    for (int n = 1; n <= 10; ++n) s.keyboard.press(ext(static_cast<uint8_t>(scan::AltF1 + n - 1)), s.at(2 + n));
    s.line.feed("\x1B", s.at(20));
    EXPECT_EQ(s.run(), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"prog", "1", "60"}));
    EXPECT_NE(plainText(s.line.sent()).find("Fresh news today."), std::string::npos);
}

TEST(HotKeys, ShellRunsInTheSysopsTerminalOrIsRefused) {
    for (bool refused : {false, true}) {
        BoardFixture f(kCaller);
        Session& s = f.makeSession();
        RecordingTerminal terminal;
        if (refused) terminal.refusal = "No shell on an attached console";
        // The kit is given the local object itself, which therefore has to live until run()
        // returns.
        s.kit->setProgramTerminal(terminal);
        std::vector<std::vector<std::string>> runs;
        std::string screenDuring, screenBefore, screenAfter, row25, callerDiffers;
        std::vector<std::string> rowsBefore, rowsAfter;
        const auto allRows = [&s] {
            std::vector<std::string> rows;
            for (int row = 1; row <= 25; ++row) rows.push_back(rowText(s.screen, row));
            return rows;
        };
        // Called in place of the real program, so the screen row copied here is what the shell
        // would have found.
        lantra::testing::FakeRunner runner(*s.kit, [&](const std::vector<std::string>& argv, const std::string&) {
            runs.push_back(argv);
            screenDuring = rowText(s.screen, 1);
        });
        // Just before the key, as the reference for the comparison after the shell.
        s.when(s.at(2.9), [&] {
            screenBefore = rowText(s.screen, 5);
            rowsBefore = allRows();
        });
        s.keyboard.press(ext(scan::AltJ), s.at(3));
        s.when(s.at(3.5), [&] {
            screenAfter = rowText(s.screen, 1);
            rowsAfter = allRows();
            row25 = rowText(s.screen, 25);
            // What the caller's terminal shows, from every byte sent.
            lantra::testing::VtermMirror caller;
            caller.feed(s.line.sent());
            callerDiffers = caller.compare(s.screen);
        });
        s.line.feed("\x1B", s.at(10));
        EXPECT_EQ(s.run(), 0);
        // A refusal must leave the terminal alone: neither released nor reclaimed, with only the
        // reason on row 25. The remaining checks apply to a shell that ran.
        if (refused) {
            EXPECT_TRUE(runs.empty());
            EXPECT_TRUE(terminal.events.empty());
            EXPECT_EQ(row25.substr(0, 31), "No shell on an attached console");
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], (std::vector<std::string>{"/bin/sh"}));
        // The terminal must be given up before the program starts and taken back after it ends.
        EXPECT_EQ(terminal.events, (std::vector<std::string>{"release", "reclaim"}));
        EXPECT_EQ(screenDuring, std::string(80, ' '));  // the program had a clear screen
        EXPECT_NE(screenBefore.find("Tess Tester"), std::string::npos);
        // Both screens came back as they were, row for row: the shell's
        // notices scroll neither of them away.
        EXPECT_NE(screenAfter, std::string(80, ' '));
        EXPECT_EQ(rowsAfter, rowsBefore);
        EXPECT_EQ(callerDiffers, "");
    }
}
