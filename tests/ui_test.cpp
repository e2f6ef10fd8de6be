/*
 * Drives the window, popup menu and help viewer code against a door terminal on a virtual clock
 * and checks the screen cells that result. Keys are queued with a time before the blocking
 * execute() or run() is called, which takes them as the clock moves on; the screen, return value
 * and public fields are read afterwards. Several tests also compare the bytes sent to the caller
 * with the local screen, so the two cannot drift apart unnoticed. The viewer tests write their
 * help text to a temporary directory first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/door_terminal.h"
#include "support/vterm_mirror.h"
#include "term/terminal.h"
#include "ui/menu.h"
#include "ui/viewer.h"
#include "ui/window.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;
using platform::PcKey;

namespace {

// A door terminal with an ANSI caller, on the virtual clock.
class UiTest : public ::testing::Test, public lt::DoorTerminal {
protected:
    lantra::testing::TempDir temp_{"lantra-help"};
    // Columns and rows count from 1, so column c is index c - 1 of the result. Trailing blanks are
    // dropped, which makes an empty row compare equal to "".
    std::string row(int r) const {
        std::string text;
        for (int c = 1; c <= 80; ++c) text += static_cast<char>(screen.cell(c, r).ch);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // mirrorDiffs gives "" for no difference; comparing strings makes a failure print the
    // differences themselves.
    void expectMirrored() const {
        EXPECT_EQ(lt::mirrorDiffs(line.sent(), screen), "");
    }
    platform::TimeMs at(double seconds) const { return start + static_cast<platform::TimeMs>(seconds * 1000); }
};

}  // namespace

TEST_F(UiTest, WindowFrameTitleAndKeyBar) {
    t.out.write("`A31:");
    // Width and height include the frame: columns 10 to 41 and rows 5 to 9. The title row is 2 + 4
    // + 25 + 1 = 32 cells.
    ui::drawWindow(t.out, "Info", 10, 5, 32, 5, true);
    EXPECT_EQ(row(5), std::string(9, ' ') + "\xDA\xC4" + "Info" + std::string(25, '\xC4') + "\xBF");
    EXPECT_EQ(row(6), std::string(9, ' ') + "\xB3" + std::string(30, ' ') + "\xB3");
    EXPECT_EQ(row(8).substr(9), "\xB3 Press any key to continue..  \xB3");
    EXPECT_EQ(row(9), std::string(9, ' ') + "\xC0" + std::string(30, '\xC4') + "\xD9");
    // Attributes are background * 16 + foreground: 31 is 1 * 16 + 15, the colour set by `A31:
    // above, and 112 is 7 * 16 + 0 for the key bar.
    EXPECT_EQ(screen.cell(10, 5).attr, 31);
    EXPECT_EQ(screen.cell(11, 8).attr, 112);
    EXPECT_EQ(screen.cursorCol(), 40);  // on the bar's last cell
    EXPECT_EQ(screen.cursorRow(), 8);
    expectMirrored();
}

TEST_F(UiTest, SmallestWindowsAndLongTitles) {
    ui::drawWindow(t.out, "", 1, 1, 2, 3, false);
    EXPECT_EQ(row(1), "\xDA\xBF");
    EXPECT_EQ(row(2), "\xB3\xB3");
    EXPECT_EQ(row(3), "\xC0\xD9");
    ui::drawWindow(t.out, "A long title", 1, 10, 6, 2, false);  // runs on past the window
    // The literal is split because A is a hex digit and would be read as part of \xC4. The
    // 12-letter title is neither cut nor followed by a corner.
    EXPECT_EQ(row(10), "\xDA\xC4" "A long title");
    EXPECT_EQ(row(11), "\xC0\xC4\xC4\xC4\xC4\xD9");
    expectMirrored();
}

TEST(MenuRange, InRangeIsHalfOpen) {
    EXPECT_TRUE(ui::inRange(1000, 1000, 2000));
    EXPECT_FALSE(ui::inRange(2000, 1000, 2000));
    EXPECT_FALSE(ui::inRange(999, 1000, 2000));
}

TEST_F(UiTest, MenuItemsWidthsAndTheTenItemLimit) {
    ui::MenuMetrics metrics;
    ui::PopupMenu menu(t, metrics, 55, 5, "(Main)", 300);
    menu.setColours("`F15:", "`F7:", "`F14:");
    EXPECT_TRUE(menu.addItem("~L~ - Local time", 'l', 1001));
    EXPECT_TRUE(menu.addItem("~~", 0, 0));
    // Each tilde turns into a colour code, by turns hot-key and normal colour, and a comma goes
    // before each item. The codes take no width: "L - Local time" counts as 14.
    EXPECT_EQ(menu.items(), ",`F14:L`F15: - Local time,`F14:`F15:");  // an empty row
    EXPECT_EQ(menu.maxWidth(), 14);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(menu.addItem("~X~", 'x', 200));
    EXPECT_FALSE(menu.addItem("~Y~ eleventh", 'y', 300));
    EXPECT_EQ(menu.count(), 10);
    // The menu reports its size to the metrics object it was given, which a menu and its sub-menu
    // can share.
    EXPECT_EQ(metrics.maxMenuRows, 10);
    EXPECT_EQ(metrics.maxMenuWidth, 14);
}

TEST_F(UiTest, MenuChoosesByHotKeyAndCodesAbove100ComeBackFromAnyDepth) {
    ui::MenuMetrics metrics;
    metrics.uniformMenuSize = true;
    auto top = std::make_unique<ui::PopupMenu>(t, metrics, 55, 5, "(Main)", 300);
    top->setColours("`F15:", "", "`F14:");
    top->addItem("~A~ - About", 'a', 0);
    top->addItem("~R~ - Redraw", 'r', 50);     // 1..100: never returned
    top->addItem("~Q~ - first", 'q', 1101);
    top->addItem("~Q~ - second", 'q', 1102);  // the later one wins
    auto sub = std::make_unique<ui::PopupMenu>(t, metrics, 55, 5, "(About)", 300);
    sub->setColours("`F15:", "", "`F14:");
    sub->addItem("~\x84~ - Accent", '\x84', 2001);  // a-umlaut, upper-cased to A-umlaut
    sub->addItem("~C~ - CopyRights", 'c', 2002);
    // The sub-menu hangs on the hot key, not on the item's code, and the case of the letter does
    // not matter: the item was added as 'a'. Ownership passes to the top menu.
    top->setSubMenu('A', std::move(sub));

    keyboard.type("r", at(1));
    keyboard.press(PcKey{0, platform::scan::Down}, at(2));  // extended: ignored
    keyboard.type("zq", at(3));
    EXPECT_EQ(top->execute(), 1102);

    // Queued ahead of the a but with a later time: the times decide the order. So a opens the
    // sub-menu at 4, Escape closes it at 5, and A opens it again at 7.
    keyboard.press(PcKey{27, 0}, at(5));
    keyboard.type("a", at(4));
    keyboard.type("c", at(6));  // Escape left the sub-menu; C is no key of the top
    keyboard.type("A\x8E", at(7));
    EXPECT_EQ(top->execute(), 2001);
    EXPECT_NE(row(5).find("(About)"), std::string::npos);  // the sub-menu stays on screen
    expectMirrored();
}

// A time-out in the sub-menu does not end the whole execute(); the top menu goes on waiting with
// its full time again.
TEST_F(UiTest, MenuTimeOutGoesBackOneLevel) {
    ui::MenuMetrics metrics;
    ui::PopupMenu top(t, metrics, 55, 5, "(Main)", 300);
    top.addItem("~S~ - Sub", 's', 0);
    auto sub = std::make_unique<ui::PopupMenu>(t, metrics, 55, 5, "(Sub)", 300);
    sub->addItem("~X~ - x", 'x', 3001);
    top.setSubMenu('s', std::move(sub));
    struct Counting final : term::IdleAnimation {
        explicit Counting(const platform::Clock& c) : clock(c) {}
        void step() override { ++steps; }
        // The next frame is due 200 ms from whenever it is asked, so a wait of one second leaves
        // room for about five steps.
        platform::TimeMs nextFrameDue() const override { return clock.nowMs() + 200; }
        const platform::Clock& clock;
        int steps = 0;
    } animation{clock};
    // The time-out is in tenths of a second: 10 is one second here, and the 300 of the menus above
    // is 30 seconds.
    ui::PopupMenu idle(t, metrics, 0, 0, "", 10, &animation);
    keyboard.type("s", at(1));
    // No key: the sub-menu times out at 31 s, the top menu at 61 s.
    EXPECT_EQ(top.execute(), 0);
    EXPECT_GE(clock.nowMs(), at(61));
    EXPECT_LT(clock.nowMs(), at(61.5));  // timers count in BIOS ticks
    const auto before = clock.nowMs();
    EXPECT_EQ(idle.execute(), 0);
    EXPECT_GE(clock.nowMs() - before, 1000);
    EXPECT_LE(clock.nowMs() - before, 1200);
    EXPECT_GE(animation.steps, 5);  // the idle work ran while it waited, without spinning
}

TEST_F(UiTest, MenuItemsAreCutAt30Characters) {
    ui::MenuMetrics metrics;
    ui::PopupMenu menu(t, metrics, 2, 2, "T", 10);
    menu.addItem("~1~" + std::string(40, 'x'), '1', 101);
    menu.addItem("~2~" + std::string(28, 'y'), '2', 102);  // 30 with its two codes
    // With no key queued, execute() ends by its one-second time-out and leaves the menu on the
    // screen to be read.
    menu.execute();
    // The item text starts in column 4, index 3 of the row. Of 41 visible characters 30 remain;
    // the tildes do not count towards the limit.
    EXPECT_EQ(row(3).substr(3, 31), "1" + std::string(29, 'x') + " ");
    EXPECT_EQ(row(4).substr(3, 29), "2" + std::string(28, 'y'));
}

class HelpViewerTest : public UiTest {
protected:
    void SetUp() override {
        dir_ = temp_.dir();
    }
    // The temporary stream is closed at the end of its statement, so the text is on disk before
    // the path is returned. Binary mode keeps line ends and control bytes as given. Each call
    // overwrites the same file, and dir_ must end in a separator, as none is added.
    std::string file(const std::string& content) const {
        std::ofstream(dir_ + "HELP.HLP", std::ios::binary) << content;
        return dir_ + "HELP.HLP";
    }
    std::string dir_;
};

TEST(HelpControls, ColourControlsBecomeColourCodes) {
    // The two digits are hexadecimal and the colour code is decimal: 1F becomes 31. Digits that
    // are not hexadecimal give 0, and a control cut off by the end of the text stays as it is.
    EXPECT_EQ(ui::convertHelpControls("\x0B[1FWhite\x0B/"), "`A31:White`E:");
    EXPECT_EQ(ui::convertHelpControls("\x0B[zzX"), "`A0:X");
    EXPECT_EQ(ui::convertHelpControls("cut \x0B["), "cut \x0B[");
    // 250 letters and the five characters of `A31: come to exactly 255.
    EXPECT_EQ(ui::convertHelpControls(std::string(250, 'a') + "\x0B[1F").size(), 255u);
    EXPECT_EQ(ui::stripColourCodes("`A31:Hi `F1:there`E"), "Hi there");
}

TEST_F(HelpViewerTest, ScrollsThroughTheTextAndShowsThePosition) {
    std::string text;
    for (int i = 1; i <= 50; ++i) text += "Line " + std::to_string(i) + "\r\n";
    ui::HelpViewer viewer(t, file(text), 3, 20);
    ASSERT_TRUE(viewer.loaded());
    viewer.currentItemAttr = viewer.normalAttr;
    viewer.exitKey = 'Q';
    keyboard.press(PcKey{0, platform::scan::PgDn}, at(1));
    keyboard.press(PcKey{13, 0}, at(2));  // beeps, stays
    keyboard.press(PcKey{0, platform::scan::End}, at(3));
    keyboard.type("q", at(4));
    int bells = 0;
    screen.setBellHandler([&] { ++bells; });
    viewer.run();
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(row(3), "Line 31");  // End shows the last 20 lines
    EXPECT_EQ(row(22), "Line 50");
    EXPECT_EQ(row(25).substr(0, 15), "  50/  50 \xB3 \x1E \xB3");
    EXPECT_EQ(viewer.top, 30);
    expectMirrored();
}

TEST_F(HelpViewerTest, PageKeysStopAtTheEndsAndShortFilesClearTheRest) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "L" + std::to_string(i) + "\r\n";
    ui::HelpViewer viewer(t, file(text), 3, 20);
    for (int i = 0; i < 3; ++i) keyboard.press(PcKey{0, platform::scan::PgDn}, at(1 + i));
    keyboard.press(PcKey{27, 0}, at(5));
    viewer.run();
    // However often PgDn is pressed, top cannot pass 30 - 20 = 10.
    EXPECT_EQ(viewer.top, 10);  // 19 lines a page, stopped where L30 is on the last row
    EXPECT_EQ(row(22), "L30");

    ui::HelpViewer shortFile(t, file("One\r\nTwo\r\n"), 3, 20);
    t.out.gotoXY(1, 10);
    // Text left on a row below the file's two lines, which the viewer has to wipe.
    t.out.write("old text");
    keyboard.press(PcKey{0, platform::scan::Up}, at(10));
    keyboard.press(PcKey{27, 0}, at(11));
    shortFile.run();
    EXPECT_EQ(row(3), "One");
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(row(25), "   1/   2 \xB3   \xB3   \xB3 Press ESC to return");
}

TEST_F(HelpViewerTest, FormFeedsSeparatePagesAndBadFilesAreBounded) {
    ui::HelpViewer viewer(t, file("A\r\n\x0C" "B\r\n" + std::string(45, 'c') + "\x0C\r\n"), 3, 20);
    const std::string sep = " " + std::string(78, '\xC4');
    ASSERT_EQ(viewer.lines().size(), 5u);
    EXPECT_EQ(viewer.lines()[1], sep);
    EXPECT_EQ(viewer.lines()[2], "B");
    EXPECT_EQ(viewer.lines()[4], sep);  // the form feed stood past column 40

    std::string huge;
    for (int i = 0; i < 1500; ++i) huge += std::string(600, 'x') + "\r\n";
    ui::HelpViewer big(t, file(huge), 3, 20);
    EXPECT_EQ(big.lines().size(), 1024u);
    EXPECT_EQ(big.lines()[0].size(), 255u);

    ui::HelpViewer missing(t, dir_ + "NONE.HLP", 3, 20);
    EXPECT_FALSE(missing.loaded());
    missing.run();  // returns at once

    // An empty file: every movement key leaves nothing to point at.
    ui::HelpViewer empty(t, file(""), 3, 20);
    int when = 1;
    for (uint8_t move : {platform::scan::Home, platform::scan::End, platform::scan::PgDn, platform::scan::Down})
        keyboard.press(PcKey{0, move}, at(when++));
    keyboard.press(PcKey{27, 0}, at(when));
    empty.run();
    // -1 stands for no current line; a movement key that left 0 here would point at a line that
    // does not exist.
    EXPECT_EQ(empty.currentItem, -1);
    EXPECT_EQ(row(25).substr(0, 9), "   0/   0");

    std::string binary;
    // 131 is odd, so each run of 256 steps yields every byte value once, control characters and
    // colour code marks included.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    ui::HelpViewer noise(t, file(binary), 3, 20);
    // The empty viewer's run has already taken the clock to 5 seconds, so both of these keys are
    // due at once.
    keyboard.press(PcKey{0, platform::scan::End}, at(2));
    keyboard.press(PcKey{27, 0}, at(3));
    noise.run();
    EXPECT_GE(screen.cursorRow(), 1);
    EXPECT_LE(screen.cursorRow(), 25);
}
