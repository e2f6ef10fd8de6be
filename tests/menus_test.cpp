/*
 * Plays whole sessions against a temporary board and checks the menus, the help viewer, the
 * information windows and the keyboard timeout. A test first queues its keys, probes and callbacks
 * at points in session time, counted in seconds by `s.at()`, and then calls `run()`, which plays
 * them out. What the caller saw is looked up after that, in the probe's snapshots, in the bytes
 * sent on the line and in the log. The script must also end the session, with Escape or Exit at
 * the list or main menu, unless the idle timeout is what is being tested.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/board.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/screen_probe.h"
#include "support/scripted_screens.h"
#include "support/session.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;
using platform::PcKey;

namespace {

// The first number is the character, the second the scan code; a key that has a character, like
// this one, leaves the scan code 0.
const PcKey kEscape{27, 0};

class MenusTest : public ::testing::Test {
protected:
    lt::SessionOptions options(std::vector<std::string> args = {}) const {
        lt::SessionOptions o = temp_.options();
        o.args = std::move(args);
        return o;
    }
    void helpFile(const std::string& name, const std::string& text) const {
        lt::writeFile(board_.lantraDir / name, text);
    }
    std::string log() const { return temp_.log(); }

    // Must stay above board_, which refers into it: members are initialised in the order they are
    // declared.
    lt::TempBoard temp_{tools::defaultDescriptionText()};
    const tools::Board& board_ = temp_.board;
};

}  // namespace

TEST_F(MenusTest, MainMenuAndSubMenusForACaller) {
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    s.keyboard.type("m", s.at(2));
    probe.at(s.at(3));
    // The key has to leave the main menu open, since the "a" one second later is meant for that
    // same menu.
    s.keyboard.type("s", s.at(4));  // no SysOp branch for a caller
    s.keyboard.type("a", s.at(5));
    probe.at(s.at(6));
    s.keyboard.press(kEscape, s.at(7));  // back to the main menu
    probe.at(s.at(8));
    // No key follows, so Exit itself has to end the session.
    s.keyboard.type("e", s.at(9));  // Exit
    ASSERT_EQ(s.run(), 0);

    const auto& main = probe[s.at(3)];
    EXPECT_EQ(main.mirrorDiff, "");
    // Rows count from 1, but substr() counts columns from 0: the frame's corner is at 54, one line
    // character at 55, and the title starts at 56.
    EXPECT_EQ(main.row(5).substr(54, 10), "\xDA\xC4(Main)\xC4\xC4");
    // No length is given, so this also proves that nothing stands to the right of the frame: 23
    // characters from column 54 put its right edge at 76.
    EXPECT_EQ(main.row(6).substr(54), "\xB3 A - About           \xB3");
    EXPECT_EQ(main.row(8).substr(54), "\xB3                     \xB3");  // where SysOp would be
    EXPECT_EQ(main.row(12).substr(56, 8), "E - Exit");
    const auto& about = probe[s.at(6)];
    EXPECT_EQ(about.mirrorDiff, "");
    EXPECT_EQ(about.row(5).substr(56, 7), "(About)");
    EXPECT_EQ(about.row(13).substr(56, 13), "ESC menu back");
    EXPECT_EQ(probe[s.at(8)].row(5).substr(56, 6), "(Main)");
    EXPECT_NE(log().find("Finished: Lantra"), std::string::npos);
}

TEST_F(MenusTest, SysopBranchAndItsCodes) {
    lt::Session s(options({"/SYSOP:100"}));
    // Starts at a value that is not the expected code, so a choice that never reaches the hook
    // fails the test.
    int chosen = 0;
    lantra::testing::ScriptedScreens screens(*s.program);
    screens.sysop = [&](uint16_t code) { chosen = code; };
    lt::ScreenProbe probe(s);
    s.keyboard.type("m", s.at(2));
    s.keyboard.type("s", s.at(3));
    probe.at(s.at(4));
    s.keyboard.type("g", s.at(5));
    s.keyboard.press(kEscape, s.at(8));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(4)].row(5).substr(56, 7), "(SysOp)");
    EXPECT_EQ(probe[s.at(4)].row(10).substr(56, 13), "G - Give time");
    EXPECT_EQ(chosen, 3005);
}

TEST_F(MenusTest, MenuTimesOutAndTheListComesBack) {
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    s.keyboard.type("m", s.at(2));
    s.keyboard.type("a", s.at(3));
    // Both menus wait 30 seconds. About opens at 3 s and closes at 33 s, and the main menu then
    // gets a full wait of its own, up to 63 s; counted from its opening at 2 s it would have been
    // gone by 32 s.
    probe.at(s.at(33.5));  // the About menu timed out at 33 s: main again
    probe.at(s.at(64));    // the main menu timed out at 63 s: the list
    s.keyboard.press(kEscape, s.at(70));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(33.5)].row(5).substr(56, 6), "(Main)");
    EXPECT_EQ(probe[s.at(64)].row(3).substr(0, 8), "No. Name");
    EXPECT_EQ(probe[s.at(64)].mirrorDiff, "");
}

// The ticker plays while the list waits and pauses while a menu does:
// nothing reaches the caller while the menu is open and untouched.
TEST_F(MenusTest, TheTickerPausesWhileAMenuWaits) {
    lt::Session s(options());
    size_t atOpen = 0, later = 0, listBefore = 0, listLater = 0;
    s.when(s.at(1), [&] { listBefore = s.line.sent().size(); });
    s.when(s.at(1.9), [&] { listLater = s.line.sent().size(); });
    s.keyboard.type("m", s.at(2));
    // Taken a second after the key, so that the bytes that draw the menu are already counted. The
    // second sample at 9 s is still well inside the menu's 30 seconds.
    s.when(s.at(3), [&] { atOpen = s.line.sent().size(); });
    s.when(s.at(9), [&] { later = s.line.sent().size(); });
    s.keyboard.press(kEscape, s.at(10));
    s.keyboard.press(kEscape, s.at(11));
    ASSERT_EQ(s.run(), 0);
    EXPECT_GT(listLater, listBefore);  // the ticker plays under the list
    // The size is a running total, so equal values mean that not one byte was sent in those six
    // seconds.
    EXPECT_EQ(later, atOpen);
}

TEST_F(MenusTest, HelpFilesInTheViewerAndMissingOnesShowNothing) {
    // The control code at the start takes no room on the screen: row 3 is expected to begin with
    // "First".
    helpFile("MAINUSER.HLP", "\x0B[1EFirst help line\r\nSecond\r\n");
    helpFile("USER.HLP", "User functions text\r\n");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    s.keyboard.type("h", s.at(2));
    probe.at(s.at(3));
    s.keyboard.press(kEscape, s.at(4));
    s.keyboard.type("mmh", s.at(5));  // Multiline help
    probe.at(s.at(6));
    s.keyboard.press(kEscape, s.at(7));
    // No key is queued between this and the probe at 9 s, so the list must return by itself; a
    // viewer opened on nothing would still be waiting for Escape.
    s.keyboard.type("mha", s.at(8));  // Help, About: ABOUT.HLP is missing
    probe.at(s.at(9));
    s.keyboard.press(kEscape, s.at(12));
    ASSERT_EQ(s.run(), 0);

    const auto& help = probe[s.at(3)];
    EXPECT_EQ(help.mirrorDiff, "");
    EXPECT_EQ(help.row(1), " \xF0 General User help");
    EXPECT_EQ(help.row(3), "First help line");
    EXPECT_EQ(help.row(25), "   1/   2 \xB3   \xB3   \xB3 Press ESC to return");
    EXPECT_EQ(probe[s.at(6)].row(1), " \xF0 Userfunctions");
    EXPECT_EQ(probe[s.at(6)].row(3), "User functions text");
    EXPECT_EQ(probe[s.at(9)].row(3).substr(0, 8), "No. Name");  // the list is back
}

TEST_F(MenusTest, InformationWindows) {
    lt::SessionOptions o = options({"/SYSOP:0"});
    lt::Session s(o);
    lt::ScreenProbe probe(s);
    probe.at(s.at(0.3));  // the about box of the start-up
    s.keyboard.type("mhk", s.at(2));
    probe.at(s.at(3));
    // The window waits for a key, and this one is used up closing it. The "m" of the next sequence
    // then reaches the list and opens the menu afresh.
    s.keyboard.type("x", s.at(4));
    s.keyboard.type("mhc", s.at(5));
    probe.at(s.at(6));
    s.keyboard.type("x", s.at(7));
    s.keyboard.type("mac", s.at(8));
    probe.at(s.at(9));
    s.keyboard.type("x", s.at(10));
    s.keyboard.press(kEscape, s.at(12));
    ASSERT_EQ(s.run(), 0);

    const auto& start = probe[s.at(0.3)];
    EXPECT_NE(start.row(6).find("(Please wait)"), std::string::npos);
    // The text is centred: 22 blanks, 14 characters and 22 blanks fill the 58 columns inside the
    // box.
    EXPECT_EQ(start.row(13).substr(10, 58), std::string(22, ' ') + "initializing.." + std::string(22, ' '));
    const auto& keys = probe[s.at(3)];
    EXPECT_EQ(keys.mirrorDiff, "");
    EXPECT_EQ(keys.row(9).substr(3, 28), "PgUp/PgDn     Screen up/down");
    EXPECT_EQ(keys.row(19).substr(1, 4), "\xC0\xC4\xC4\xC4");  // 13 rows for a sysop
    const auto& info = probe[s.at(6)];
    EXPECT_EQ(info.row(15).substr(3, 61), "Q - Quietmode on          C - User wants to Chat   H - Hidden");
    EXPECT_EQ(info.row(16).substr(3, 20), "M - Online mail wait");
    const auto& about = probe[s.at(9)];
    EXPECT_NE(about.row(6).find("(CopyRights)"), std::string::npos);
    EXPECT_NE(about.row(14).find("Press any key to continue.."), std::string::npos);
}

TEST_F(MenusTest, AnIdleCallerIsWarnedFourTimesThenDisconnected) {
    lt::Session s(options());
    // With no keys queued, only the inactivity timeout can end this session, and that too returns
    // 0.
    ASSERT_EQ(s.run(), 0);
    const std::string& sent = s.line.sent();
    size_t last = 0;
    for (int n = 1; n <= 4; ++n) {
        const size_t at = sent.find("(Warning " + std::to_string(n) + "/4)");
        ASSERT_NE(at, std::string::npos) << n;
        // Searching from the start each time finds the first copy of a warning; the growing
        // positions prove that they were sent in order.
        EXPECT_GT(at, last);
        last = at;
    }
    EXPECT_EQ(sent.find("(Warning 5/4)"), std::string::npos);
    EXPECT_NE(sent.find("Keyboard timeout. Are you there?"), std::string::npos);
    EXPECT_GE(s.clock.nowMs(), s.at(9 * 60));
    EXPECT_LT(s.clock.nowMs(), s.at(10 * 60));
    EXPECT_NE(log().find("Keyboard inactivity timeout. User disconnected."), std::string::npos);
}

// The key that answers the keyboard warning closes the box, has what it
// covered drawn again and does nothing else: "P" is no scroll key here,
// in the list or in the overview.
TEST_F(MenusTest, TheAnswerToTheKeyboardWarningOnlyClosesIt) {
    for (const bool overview : {false, true}) {
        SCOPED_TRACE(overview ? "overview" : "list");
        lt::Session s(options());
        lt::ScreenProbe probe(s);
        if (overview) s.keyboard.type("\x0F", s.at(1));
        // The warning comes about 6:01; the box is looked at again well
        // before the list's and the overview's own refresh would hide it.
        const platform::TimeMs before = s.at(5 * 60 + 50), warned = s.at(6 * 60 + 1.5), after = s.at(6 * 60 + 2.2);
        probe.at(before);
        probe.at(warned);
        // Falls between the two probes: 0.1 s after the one that must show the box and 0.6 s
        // before the one that must show it gone.
        s.keyboard.type("P", s.at(6 * 60 + 1.6));
        probe.at(after);
        // The overview needs an Escape of its own to get back to the list; the next one ends the
        // session.
        if (overview) s.keyboard.press(kEscape, s.at(6 * 60 + 20));
        s.keyboard.press(kEscape, s.at(6 * 60 + 30));
        ASSERT_EQ(s.run(), 0);
        EXPECT_NE(probe[warned].row(11).find("Keyboard timeout. Are you there?"), std::string::npos);
        // Row 24 is the ticker's.
        for (int row = 1; row <= 23; ++row) EXPECT_EQ(probe[after].row(row), probe[before].row(row)) << "row " << row;
        EXPECT_EQ(probe[after].mirrorDiff, "");
        EXPECT_NE(log().find("Finished: Lantra"), std::string::npos);
    }
}

TEST_F(MenusTest, AKeyBetweenWarningsRestartsTheCount) {
    lt::Session s(options());
    // Comes after the second warning and before the third. The Escape at 13:00 is only 5:15 later,
    // too soon for even a first new warning at about six minutes. Had the count gone on, the
    // caller would have been disconnected before the tenth minute and the log would say so.
    s.keyboard.type("x", s.at(7 * 60 + 45));
    s.keyboard.press(kEscape, s.at(13 * 60));
    ASSERT_EQ(s.run(), 0);
    const std::string& sent = s.line.sent();
    EXPECT_NE(sent.find("(Warning 2/4)"), std::string::npos);
    EXPECT_EQ(sent.find("(Warning 3/4)"), std::string::npos);
    EXPECT_EQ(log().find("Keyboard inactivity timeout"), std::string::npos);
}
