#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/vterm_mirror.h"
#include "support/door_terminal.h"
#include "term/byte_stops.h"
#include "term/terminal.h"

using namespace lantra;
using platform::Cell;
using platform::CellScreen;

namespace {

using Mode = lantra::testing::CallerMode;

struct Rig : lantra::testing::DoorTerminal {
    explicit Rig(Mode mode = Mode::Avatar) : DoorTerminal(mode) {
    }
    // Row r holds the letter 'a' + r - 1 in every column, except row 3,
    // which holds the last digit of the column number; the cursor at 5,3.
    void fill() {
        // Cells are set directly on the local screen, so nothing is sent and line.sent() later
        // holds only what the test wrote.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                screen.setCell(c, r, Cell{static_cast<uint8_t>(r == 3 ? '0' + c % 10 : 'a' + (r - 1) % 26), 7});
        // Also the screen's own call, not the output's, for the same reason: the caller is sent no
        // cursor move.
        screen.gotoXY(5, 3);
    }
    // Rows 24 and 25 fall outside the window, so output must neither scroll nor clear them. The
    // window and the flag are set together, as both describe the same state.
    void showStatusLine() {
        screen.setWindow(1, 23);
        t.state.statusLineShown = true;
    }
    uint8_t ch(int c, int r) const { return screen.cell(c, r).ch; }
    uint8_t attr(int c, int r) const { return screen.cell(c, r).attr; }
    std::string row(int r, int from = 1, int len = 80) const {
        std::string s;
        for (int c = from; c < from + len && c <= 80; ++c) s += static_cast<char>(ch(c, r));
        return s;
    }
    bool cursorAt(int c, int r) const { return screen.cursorCol() == c && screen.cursorRow() == r; }

};

// Built value by value because the commands contain zero bytes, at which a string literal would be
// cut off.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- AVATAR stage

TEST(AvatarStage, CommandsActLocallyAndReachTheCallerUnchanged) {
    // Each case gets a fresh filled rig in AVATAR mode, with the cursor at column 5 of row 3 and
    // attribute 07h. Expected values follow from there.
    const struct {
        const char* what;
        std::string in;
        std::function<void(const Rig&)> check;
    } cases[] = {
        {"^Y repeat", bytes({0x19, 'x', 4}),
         [](const Rig& r) {
             // Four x cover columns 5 to 8; the digits 4 and 9 on either side are untouched.
             EXPECT_EQ(r.row(3, 4, 6), "4xxxx9");
             EXPECT_TRUE(r.cursorAt(9, 3));
         }},
        {"^V^A attribute, blink dropped", bytes({0x16, 0x01, 0x9E}),
         [](const Rig& r) {
             // 9Eh without its top bit, the blink bit, is 1Eh.
             EXPECT_EQ(r.screen.attr(), 0x1E);
             EXPECT_EQ(r.t.state.remoteAttr, 0x1E);
         }},
        {"^V^B blink", bytes({0x16, 0x02}),
         [](const Rig& r) {
             // Blink is added to the attribute in force: 07h with 80h set is 87h.
             EXPECT_EQ(r.screen.attr(), 0x87);
             EXPECT_EQ(r.t.state.remoteAttr, 0x87);
         }},
        {"^V^C up", bytes({0x16, 0x03}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(5, 2)); }},
        {"^V^D down", bytes({0x16, 0x04}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(5, 4)); }},
        {"^V^E left", bytes({0x16, 0x05}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(4, 3)); }},
        {"^V^F right", bytes({0x16, 0x06}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(6, 3)); }},
        {"^V^G clear to end of line", bytes({0x16, 0x07}),
         [](const Rig& r) {
             // The cell under the cursor is cleared too: columns 1 to 4 stay and 76 blanks follow.
             EXPECT_EQ(r.row(3), "1234" + std::string(76, ' '));
             EXPECT_EQ(r.row(4, 1, 1), "d");
         }},
        {"^V^H row, column", bytes({0x16, 0x08, 10, 20}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(20, 10)); }},
        {"^V^H off the screen", bytes({0x16, 0x08, 30, 90}), [](const Rig& r) { EXPECT_TRUE(r.cursorAt(5, 3)); }},
        {"^V^J scroll up", bytes({0x16, 0x0A, 1, 2, 3, 4, 10}),
         [](const Rig& r) {
             // The parameters are the line count, then top, left, bottom and right: one line, rows
             // 2 to 4, columns 3 to 10. Row 2 takes the digits of row 3 within those columns, row
             // 3 takes the d of row 4, and row 4 is blanked there. Columns 1, 2 and 11 keep their
             // own letters.
             EXPECT_EQ(r.row(2, 1, 11), "bb34567890b");
             EXPECT_EQ(r.row(3, 1, 11), "12dddddddd1");
             EXPECT_EQ(r.row(4, 1, 11), "dd        d");
             EXPECT_EQ(r.row(5, 1, 11), "eeeeeeeeeee");
         }},
        {"^V^K scroll down", bytes({0x16, 0x0B, 1, 2, 3, 4, 10}),
         [](const Rig& r) {
             // The same rectangle the other way: the blank line comes in at row 2 and the digits
             // land on row 4.
             EXPECT_EQ(r.row(2, 1, 11), "bb        b");
             EXPECT_EQ(r.row(3, 1, 11), "12bbbbbbbb1");
             EXPECT_EQ(r.row(4, 1, 11), "dd34567890d");
             EXPECT_EQ(r.row(5, 1, 1), "e");
         }},
        {"^V^J zero lines clears", bytes({0x16, 0x0A, 0, 2, 3, 4, 10}),
         [](const Rig& r) {
             // A count of zero blanks the whole rectangle, columns 3 to 10, instead of moving
             // nothing.
             EXPECT_EQ(r.row(2, 2, 10), "b        b");
             EXPECT_EQ(r.row(3, 2, 10), "2        1");
             EXPECT_EQ(r.row(4, 2, 10), "d        d");
         }},
        {"^V^J zeros count as one", bytes({0x16, 0x0A, 1, 0, 0, 0, 0}),
         [](const Rig& r) { EXPECT_EQ(r.row(1, 1, 2), " a"); }},
        {"^V^J clipped to the screen", bytes({0x16, 0x0A, 1, 24, 1, 255, 255}),
         [](const Rig& r) {
             // Bottom and right of 255 are cut to 25 and 80, so the y of row 25 moves up to row
             // 24.
             EXPECT_EQ(r.row(24), std::string(80, 'y'));
             EXPECT_EQ(r.row(25), std::string(80, ' '));
         }},
        {"^V^L blank block", bytes({0x16, 0x0C, 0x9F, 2, 3}),
         [](const Rig& r) {
             // Two rows by three columns from the cursor: columns 5 to 7 of rows 3 and 4.
             EXPECT_EQ(r.row(3, 4, 5), "4   8");
             EXPECT_EQ(r.row(4, 4, 5), "d   d");
             EXPECT_EQ(r.row(5, 4, 5), "eeeee");
             // This command drops the blink bit, 9Fh to 1Fh, and leaves the result as the current
             // attribute.
             EXPECT_EQ(r.attr(5, 4), 0x1F);
             EXPECT_EQ(r.screen.attr(), 0x1F);
             EXPECT_EQ(r.t.state.remoteAttr, 0x1F);
             EXPECT_TRUE(r.cursorAt(5, 3));
         }},
        {"^V^M character block", bytes({0x16, 0x0D, 0x9F, '#', 2, 3}),
         [](const Rig& r) {
             // Unlike the blank block above, the character block keeps blink: 9Fh stays 9Fh, in
             // the cells and as the current attribute.
             EXPECT_EQ(r.row(4, 4, 5), "d###d");
             EXPECT_EQ(r.attr(7, 4), 0x9F);
             EXPECT_EQ(r.screen.attr(), 0x9F);
         }},
        {"^V^N delete character", bytes({0x16, 0x0E}),
         [](const Rig& r) {
             // The 5 under the cursor goes and the rest of the row moves one column left; a blank
             // comes in at column 80.
             EXPECT_EQ(r.row(3, 4, 3), "467");
             EXPECT_EQ(r.row(3, 78, 3), "90 ");
         }},
    };
    for (const auto& c : cases) {
        Rig r;
        r.fill();
        r.t.out.write(c.in);
        SCOPED_TRACE(c.what);
        c.check(r);
        // The AVATAR caller's terminal carries out the command itself, so it must get the same
        // bytes.
        EXPECT_EQ(r.line.sent(), c.in);
    }
}

TEST(AvatarStage, FormFeedClearsInCyanOnEveryTerminal) {
    for (Mode mode : {Mode::Ansi, Mode::Avatar, Mode::Plain}) {
        Rig r(mode);
        r.fill();
        r.t.state.avatarInsert = true;
        r.t.out.write("\x0C");
        // An ANSI caller gets the ANSI clear, homed, in the same colour: a
        // VT-family terminal takes a form feed for a line feed.
        EXPECT_EQ(r.line.sent(), mode == Mode::Ansi ? "\x1B[0;36;40m\x1B[2J\x1B[H" : "\x16\x01\x03\x0C");
        if (mode == Mode::Ansi) {
            EXPECT_EQ(lantra::testing::mirrorDiffs(r.line.sent(), r.screen), "");
        }
        EXPECT_EQ(r.row(1), std::string(80, ' '));
        EXPECT_EQ(r.row(25), std::string(80, ' '));
        EXPECT_EQ(r.attr(1, 1), 0x03);
        EXPECT_EQ(r.screen.attr(), 0x03);
        EXPECT_EQ(r.t.state.remoteAttr, 0x03);
        EXPECT_FALSE(r.t.state.avatarInsert);
    }
}

TEST(AvatarStage, FillsStopAtColumn80AndTheLastRow) {
    for (bool statusLine : {false, true}) {
        Rig r;
        r.fill();
        if (statusLine) r.showStatusLine();
        // Three columns and two rows are left from here to the corner, so a block of 9 by 9 is cut
        // on both sides. With the status line shown the last usable row is 23, otherwise 25.
        r.screen.gotoXY(78, statusLine ? 22 : 24);
        r.t.out.write(bytes({0x16, 0x0D, 0x1F, '#', 9, 9}));
        const int last = statusLine ? 23 : 25;
        // The fill letters of the last two rows: v and w when the last row is 23, x and y when it
        // is 25. They are expected in column 77, just left of the block.
        const std::string above(1, static_cast<char>('a' + last - 2)), bottom(1, static_cast<char>('a' + last - 1));
        EXPECT_EQ(r.row(last - 1, 77, 4), above + "###");
        EXPECT_EQ(r.row(last, 77, 4), bottom + "###");
        EXPECT_EQ(r.row(last, 1, 1), bottom);  // nothing wrapped into the next line
        if (statusLine) {
            // The rows below the window still hold their fill letters.
            EXPECT_EQ(r.row(24), std::string(80, 'x'));
            EXPECT_EQ(r.row(25), std::string(80, 'y'));
        }
    }
}

TEST(AvatarStage, InsertModeShiftsTheLine) {
    Rig r;
    r.fill();
    r.t.out.write(bytes({0x16, 0x09}));
    EXPECT_TRUE(r.t.state.avatarInsert);
    // Marks column 80, so that losing it can be seen.
    r.screen.setCell(80, 3, Cell{'!', 7});
    r.t.out.write("XY\r");
    EXPECT_EQ(r.row(3, 1, 8), "1234XY56");
    // Two inserted characters push the row two columns right: the 7 and 8 of columns 77 and 78 now
    // stand in 79 and 80, and the mark is gone.
    EXPECT_EQ(r.row(3, 79, 2), "78");  // the old column 80 fell off
    EXPECT_TRUE(r.cursorAt(1, 3));
    r.t.out.write(bytes({0x19, '-', 2}));  // a repeat keeps insert mode
    EXPECT_TRUE(r.t.state.avatarInsert);
    // The carriage return had put the cursor in column 1, so the two dashes push the whole row
    // right.
    EXPECT_EQ(r.row(3, 1, 4), "--12");
    r.t.out.write(bytes({0x16, 0x06}));  // any other ^V command ends it
    EXPECT_FALSE(r.t.state.avatarInsert);
    r.t.out.write("Z");
    // The cursor stood in column 3 after the dashes and the move took it to 4. Z replaces the 2
    // there, and the 3 in column 5 stays where it was.
    EXPECT_EQ(r.row(3, 1, 5), "--1Z3");
}

TEST(AvatarStage, NotACommandIsText) {
    // A letter, the value just past ^V^N, a second ^V and a zero: after ^V none of them makes a
    // command, so both bytes are shown as characters and the caller gets them too.
    for (int second : {int{'A'}, 0x0F, 0x16, 0x00}) {
        Rig r;
        const std::string in = bytes({0x16, second, 'q'});
        r.t.out.write(in);
        EXPECT_EQ(r.line.sent(), in);
        EXPECT_EQ(r.ch(1, 1), 0x16);
        EXPECT_EQ(r.ch(2, 1), second);
        EXPECT_EQ(r.ch(3, 1), 'q');
    }
}

TEST(AvatarStage, RepeatedPatternGoesThroughTheCodesEachTime) {
    Rig r(Mode::Ansi);
    r.screen.gotoXY(5, 3);
    const std::string pattern = "`X+2:*";
    // The command is ^V^Y, the pattern's length, the pattern and the count. The length is taken
    // from the string, here 6, because a wrong one would make the parser read the count as text or
    // text as the count.
    std::string cmd = bytes({0x16, 0x19, static_cast<int>(pattern.size())}) + pattern + bytes({3});
    r.t.out.write(cmd);
    // The pattern is a colour code that moves two columns right, then a star. Run three times from
    // column 5, it puts stars in columns 7, 10 and 13.
    EXPECT_EQ(r.row(3, 5, 9), "  *  *  *");
    // The caller gets the expanded pattern, not the command.
    EXPECT_EQ(r.line.sent(), "\x1B[2C*\x1B[2C*\x1B[2C*");
}

TEST(AvatarStage, CommandsSplitAcrossWrites) {
    Rig r;
    // One byte per write: a command begun in one call has to be remembered until the next.
    for (int b : {0x16, 0x08, 10, 20}) r.t.out.write(bytes({b}));
    EXPECT_TRUE(r.cursorAt(20, 10));
    for (int b : {0x19, int{'='}, 3}) r.t.out.write(bytes({b}));
    // The repeat starts where the command before it left the cursor, at column 20 of row 10.
    EXPECT_EQ(r.row(10, 20, 4), "=== ");
    EXPECT_EQ(r.line.sent(), bytes({0x16, 0x08, 10, 20, 0x19, '=', 3}));
}

// ---------------------------------------------------------------- local ANSI

TEST(LocalAnsi, CursorAndClearingFinals) {
    const struct {
        const char* in;
        int col, row;  // cursor afterwards, from 5,3
    } moves[] = {
        {"\x1B[A", 5, 2},     {"\x1B[2A", 5, 1},   {"\x1B[3A", 5, 1},    {"\x1B[B", 5, 4},
        {"\x1B[22B", 5, 25},  {"\x1B[23B", 5, 25}, {"\x1B[C", 6, 3},     {"\x1B[75C", 80, 3},
        {"\x1B[76C", 80, 3},  {"\x1B[255C", 80, 3}, {"\x1B[D", 4, 3},    {"\x1B[4D", 1, 3},
        {"\x1B[5D", 1, 3},    {"\x1B[200D", 1, 3}, {"\x1B[10;20H", 20, 10}, {"\x1B[H", 1, 1},
        {"\x1B[;7H", 7, 1},   {"\x1B[0;0f", 1, 1}, {"\x1B[12f", 1, 12},  {"\x1B[26;1H", 1, 25},
        {"\x1B[1;81H", 80, 1}, {"\t", 9, 3},       {"\t\t", 17, 3},
        {"\x1B[s\x1B[20;20H\x1B[u", 5, 3}, {"\x1B[10;10H\x1B[s\x1B[H\x1B[u", 10, 10},
        {"\x1B[x", 5, 3}, {"\x1Bx", 5, 3},
    };
    // Pairs of cases sit on either side of a limit: from row 3, 22 down reaches row 25 and 23 down
    // stops there too; from column 5, 75 right reaches column 80 and 76 goes no further. A tab
    // goes to column 9, a second to 17. Unknown sequences are swallowed without moving the cursor.
    for (const auto& m : moves) {
        Rig r(Mode::Ansi);
        r.fill();
        const std::string before = r.row(3);
        r.t.out.write(m.in);
        // The + 1 leaves the ESC out of the failure message, so that printing it does not upset
        // the terminal running the tests.
        EXPECT_TRUE(r.cursorAt(m.col, m.row)) << m.in + 1 << ": " << r.screen.cursorCol() << "," << r.screen.cursorRow();
        EXPECT_EQ(r.row(3), before) << m.in + 1;  // nothing of a sequence is shown
    }

    const struct {
        const char* in;
        std::function<void(const Rig&)> check;
    } clears[] = {
        {"\x1B[2J", [](const Rig& r) { EXPECT_EQ(r.row(25), std::string(80, ' ')); EXPECT_TRUE(r.cursorAt(1, 1)); }},
        {"\x1B[J", [](const Rig& r) { EXPECT_EQ(r.row(1, 1, 1), "a"); }},
        {"\x1B[1J", [](const Rig& r) { EXPECT_EQ(r.row(1, 1, 1), "a"); }},
        {"\x1B[K", [](const Rig& r) { EXPECT_EQ(r.row(3), "1234" + std::string(76, ' ')); }},
        {"\x1B[L", [](const Rig& r) {
             // One line is inserted at the cursor: row 3 becomes blank, the digits go down to row
             // 4, and row 25 now shows the x of row 24, its own y having fallen off.
             EXPECT_EQ(r.row(3), std::string(80, ' '));
             EXPECT_EQ(r.row(4, 1, 3), "123");
             EXPECT_EQ(r.row(25, 1, 1), "x");
         }},
        {"\x1B[2M", [](const Rig& r) {
             // Two lines are deleted at the cursor: row 5 moves up to row 3 and row 25 to row 23,
             // leaving the last two rows blank.
             EXPECT_EQ(r.row(3, 1, 1), "e");
             EXPECT_EQ(r.row(23, 1, 1), "y");
             EXPECT_EQ(r.row(24), std::string(80, ' '));
         }},
    };
    for (const auto& c : clears) {
        Rig r(Mode::Ansi);
        r.fill();
        r.t.out.write(c.in);
        SCOPED_TRACE(c.in + 1);
        c.check(r);
    }
}

TEST(LocalAnsi, ColourParameters) {
    const struct {
        uint8_t from;
        const char* in;
        uint8_t to;
    } cases[] = {
        {0x07, "\x1B[1;33m", 0x0E}, {0x1E, "\x1B[m", 0x07},    {0x1E, "\x1B[0m", 0x07},
        {0x07, "\x1B[5m", 0x87},    {0x1E, "\x1B[7m", 0x70},   {0x1E, "\x1B[8m", 0x00},
        {0x70, "\x1B[27m", 0x07},   {0x1F, "\x1B[4m", 0x11},   {0x1E, "\x1B[24m", 0x17},
        {0x8E, "\x1B[25m", 0x0E},   {0x0F, "\x1B[2m", 0x07},   {0x1F, "\x1B[22m", 0x17},
        {0x07, "\x1B[31;44m", 0x14}, {0x8F, "\x1B[36m", 0x8B}, {0x07, "\x1B[1;5;32m", 0x8A},
        {0x1E, "\x1B[99m", 0x1E},   {0x07, "\x1B[0;1;46;30m", 0x38},
        // The terminal's own defaults are not the PC screen's: it keeps its colour.
        {0x14, "\x1B[39m", 0x14},   {0x14, "\x1B[49m", 0x14}, {0x14, "\x1B[1;39;49m", 0x1C},
    };
    for (const auto& c : cases) {
        Rig r(Mode::Ansi);
        r.t.out.setCurrentAttr(c.from);
        r.t.state.remoteAttr = c.from;
        r.t.out.write(std::string(c.in) + "x");
        EXPECT_EQ(r.attr(1, 1), c.to) << c.in + 1;
        EXPECT_EQ(r.t.state.remoteAttr, c.to) << c.in + 1;
        EXPECT_EQ(r.row(1, 1, 2), "x ") << c.in + 1;
    }
}

// After the text asks for the terminal's default colours, which on a
// light terminal are black on white, the caller gets the screen's own
// colours at once, as after a reset.
TEST(LocalAnsi, DefaultColoursInTextAreFollowedByTheScreensColours) {
    const struct {
        uint8_t from;
        const char* in;
        const char* sent;
    } cases[] = {
        {0x07, "\x1B[39mx", "\x1B[39m\x1B[0;37;40mx"},
        {0x07, "\x1B[49mx", "\x1B[49m\x1B[0;37;40mx"},
        {0x14, "\x1B[39mx", "\x1B[39m\x1B[0;31;44mx"},
        {0x14, "\x1B[1;39;49mx", "\x1B[1;39;49m\x1B[0;1;31;44mx"},
        {0x07, "\x1B[39;35mx", "\x1B[39;35m\x1B[0;35;40mx"},
        {0x07, "\x1B[35mx\x1B[49m", "\x1B[35mx\x1B[49m\x1B[0;35;40m"},
        {0x07, "\x1B[35mx", "\x1B[35mx"},  // colours of its own need nothing after them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + 1);
        Rig r(Mode::Ansi);
        r.t.out.setCurrentAttr(c.from);
        r.t.out.sendAttribute();
        const size_t before = r.line.sent().size();
        r.t.out.write(c.in);
        EXPECT_EQ(r.line.sent().substr(before), c.sent);
        EXPECT_EQ(lantra::testing::mirrorDiffs(r.line.sent(), r.screen, 1, 1), "");
    }
}

TEST(LocalAnsi, OversizedParametersEndTheSequence) {
    Rig r(Mode::Ansi);
    // 255 is accepted and ignored as an unknown colour, so only A is shown. At 256 the sequence is
    // dropped there and then, and the m behind it is printed as text.
    r.t.out.write("\x1B[255mA\x1B[256mB");
    EXPECT_EQ(r.row(1, 1, 4), "AmB ");
    Rig many(Mode::Ansi);
    std::string seq = "\x1B[";
    // The 33 after these is parameter 151. If it counted the result would be 0Eh; with bold alone
    // 07h becomes 0Fh.
    for (int i = 0; i < 150; ++i) seq += "1;";
    many.t.out.write(seq + "33mZ");
    EXPECT_EQ(many.row(1, 1, 2), "Z ");
    EXPECT_EQ(many.attr(1, 1), 0x0F);  // only the first hundred parameters count
}

TEST(LocalAnsi, SequencesSplitAcrossWrites) {
    Rig r(Mode::Ansi);
    // The pieces cut through the numbers themselves: "1" and "0;2" and "0" must join to 10;20.
    for (const char* part : {"\x1B", "[", "1", "0;2", "0", "H*"}) r.t.out.write(part);
    EXPECT_EQ(r.ch(20, 10), '*');
}

TEST(LocalAnsi, PreparedAnsiScreensLookTheSameOnBothSides) {
    Rig r(Mode::Ansi);
    lantra::testing::BothMirrors mirror;
    // A fixed seed, so a failing step number can be met again on the next run.
    std::mt19937 rng(5);
    bool saved = false;
    const int colours[] = {0, 1, 5, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    for (int i = 0; i < 800; ++i) {
        std::string s;
        switch (rng() % 7) {
        case 0:
            // Rows 1 to 24 only, as row 25 is where scrolling would begin.
            s = "\x1B[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
            break;
        case 1: {
            std::string params;
            // One to three parameters, with a semicolon after each except the last.
            for (unsigned n = rng() % 3 + 1; n > 0; --n)
                params += std::to_string(colours[rng() % std::size(colours)]) + (n > 1 ? ";" : "");
            s = "\x1B[" + params + "m";
            break;
        }
        case 2: s = "\x1B[K"; break;
        case 3:
            // Restoring before any save is left to the terminal.
            s = rng() % 2 || !saved ? "\x1B[s" : "\x1B[u";
            saved = true;
            break;
        case 4:
            // From column 69 at most, nine steps right reach column 78, so the right edge stays
            // out of this test. Otherwise s is empty and the step writes nothing.
            if (r.screen.cursorCol() < 70) s = "\x1B[" + std::to_string(1 + rng() % 9) + "C";
            break;
        case 5:
            // Rare, so that the screen has time to fill up between clears.
            if (rng() % 20 == 0) s = "\x1B[2J";
            break;
        default:
            for (unsigned n = rng() % 10 + 1; n > 0; --n) {
                const char c = static_cast<char>(0x20 + rng() % 0x5F);
                // A backtick would start a colour code and take the characters after it.
                s += c == '`' ? '.' : c;
            }
            break;
        }
        // A text step of at most ten characters from row 24 can wrap into row 25 but not past it,
        // and the next step then goes home instead.
        if (r.screen.cursorRow() == 25) s = "\x1B[H";  // no scrolling: the two fill new lines differently
        r.t.out.write(s);
        mirror.feed(r.line.sent());
        // The mirror keeps its state between steps, so it must get each byte once.
        r.line.clearSent();
        // Stops at the first difference, because every later step would build on it and fail as
        // well.
        ASSERT_EQ(mirror.compare(r.screen), "") << "step " << i;
    }
}

// Moves past the screen's edges and tabs, as ANSI art uses them: the local
// screen ends up as the caller's terminal draws them.
TEST(LocalAnsi, EdgeMovesAndTabsMatchTheCallersTerminal) {
    const char* steps[] = {
        "\x1B[3;1H\x1B[5A*",        // up past the top
        "\x1B[10;70H\x1B[20C|",     // right past column 80
        "\x1B[12;1H\x1B[255CR",     // the usual way to the right margin
        "\x1B[14;5H\x1B[9DL",       // left past column 1
        "\x1B[20;40H\x1B[30BB",     // down past the last row
        "\x1B[5;1Ha\tb\tc\t\td",  // tab stops every 8 columns
        "\x1B[6;75Hxy\tz",          // a tab near the end stops at column 80
        "\x1B[30;90Hq",              // an absolute position off the screen
    };
    // Every step prints a character after its moves: the mirror's comparison covers cells and not
    // the cursor, so the character shows where the cursor had stopped.
    for (const char* step : steps) {
        SCOPED_TRACE(step + 1);
        Rig r(Mode::Ansi);
        lantra::testing::VtermMirror mirror;
        r.t.out.write(step);
        mirror.feed(r.line.sent());
        EXPECT_EQ(mirror.compare(r.screen), "");
    }
    Rig r(Mode::Ansi);
    // Checked against fixed columns as well, independent of the modelled terminal.
    r.t.out.write("\x1B[12;1H\x1B[255CR\x1B[14;5H\x1B[9DL\x1B[5;1Ha\tb");
    EXPECT_EQ(r.ch(80, 12), 'R');
    EXPECT_EQ(r.ch(1, 14), 'L');
    // From column 2 the tab goes to column 9, the next stop, leaving seven blanks between the
    // letters.
    EXPECT_EQ(r.row(5, 1, 10), "a       b ");
}

// ---------------------------------------------------------------- hostile output

TEST(Emulation, OutputOfAnyShapeStaysInsideTheGrid) {
    // Bytes that matter to some stage come often; the rest is noise.
    const std::string hot = "\x1B[;0123456789`ABCDEFGHLSXYabcdefghlsxy:+-,\x0C\x16\x19\r\n\b";
    for (Mode mode : {Mode::Ansi, Mode::Avatar, Mode::Plain}) {
        for (bool statusLine : {false, true}) {
            Rig r(mode);
            r.fill();
            if (statusLine) r.showStatusLine();
            // Each pair of mode and status line has a seed of its own, so the six runs see
            // different output that can be repeated.
            std::mt19937 rng(1234 + static_cast<int>(mode) * 2 + statusLine);
            for (int i = 0; i < 3000; ++i) {
                std::string s;
                for (unsigned n = rng() % 24; n > 0; --n)
                    s += rng() % 3 ? hot[rng() % hot.size()] : static_cast<char>(rng() % 256);
                r.t.out.write(s);
                // Now and then a position from -100 to 199 in both directions, to show that gotoXY
                // also holds the cursor within its limits.
                if (i % 40 == 0) r.t.out.gotoXY(static_cast<int>(rng() % 300) - 100, static_cast<int>(rng() % 300) - 100);
                const int col = r.screen.cursorCol(), row = r.screen.cursorRow();
                ASSERT_TRUE(col >= 1 && col <= 80 && row >= 1 && row <= (statusLine ? 23 : 25))
                    << "step " << i << ": " << col << "," << row;
                // Only the screen matters here; without this the sent bytes would pile up over
                // 3000 steps.
                r.line.clearSent();
            }
            if (statusLine) {
                // No clear, scroll or block in all that output may have touched the rows outside
                // the window.
                EXPECT_EQ(r.row(24), std::string(80, 'x'));
                EXPECT_EQ(r.row(25), std::string(80, 'y'));
            }
        }
    }
}

TEST(ByteStops, FindsTheFirstMarkedByteWhereverItLies) {
    // The scan takes eight bytes at a time: a marked byte at every place in
    // and across those blocks, behind unmarked control characters and
    // bytes that only look like candidates, is found, and no other.
    const term::ByteStops controls([](uint8_t c) { return c == 0x1B || c == '\r'; });
    const term::ByteStops withBacktick([](uint8_t c) { return c == 0x1B || c == '`'; });
    const term::ByteStops twoPrintable([](uint8_t c) { return c == '`' || c == 'x'; });
    for (const term::ByteStops* stops : {&controls, &withBacktick, &twoPrintable}) {
        // Twenty positions cover two full blocks of eight and a remainder of four.
        for (size_t at = 0; at < 20; ++at) {
            // None of these is marked in any set. They include control characters next to the
            // marked ones, the space at the edge of the printable range, and A0h, which is a space
            // with the top bit set.
            for (const uint8_t filler : {uint8_t{'a'}, uint8_t{0x01}, uint8_t{0xA0}, uint8_t{0x1F}, uint8_t{0x20}}) {
                std::string text(20, static_cast<char>(filler));
                // The third set does not mark ESC, so it needs a character of its own.
                const uint8_t mark = stops == &twoPrintable ? 'x' : 0x1B;
                text[at] = static_cast<char>(mark);
                // A second marked byte three places on: returning it instead of the first would be
                // an error. From position 17 on there is no room for it.
                if (at + 3 < text.size()) text[at + 3] = static_cast<char>(mark);
                const auto* p = reinterpret_cast<const uint8_t*>(text.data());
                EXPECT_EQ(stops->find(p, 0, text.size()), at) << at << " " << int(filler);
                // The end is exclusive: the marked byte lies just beyond it, and the end itself is
                // returned to say that nothing was found.
                EXPECT_EQ(stops->find(p, 0, at), at) << "only before it";
                if (at > 0) {
                    // Starting one byte earlier puts the blocks at other offsets; the result still
                    // counts from the start of the text, not from the starting point.
                    EXPECT_EQ(stops->find(p, at - 1, text.size()), at);
                }
            }
        }
        const std::string none = std::string(30, 'q') + "\x01\x02\x7F\xFF" + std::string(9, 'r');
        // With nothing marked in 43 bytes the result is the length, so callers can use it as the
        // end of a run of plain text.
        EXPECT_EQ(stops->find(reinterpret_cast<const uint8_t*>(none.data()), 0, none.size()), none.size());
    }
    const std::string text = "abc`def\rgh";
    EXPECT_EQ(withBacktick.find(reinterpret_cast<const uint8_t*>(text.data()), 0, text.size()), 3u);
    // The backtick at 3 is not in this set, so the scan goes past it to the carriage return at 7.
    EXPECT_EQ(controls.find(reinterpret_cast<const uint8_t*>(text.data()), 0, text.size()), 7u);
}

// ---------------------------------------------------------------- the local screen drawn late

namespace {

// Where two local screens read differently (cursor, colour, cells, and the
// scrolls counted); empty when they read alike.
std::string difference(const CellScreen& a, const CellScreen& b, bool countScrolls = true) {
    if (a.cursorCol() != b.cursorCol() || a.cursorRow() != b.cursorRow() || a.attr() != b.attr())
        return "cursor or colour";
    if (countScrolls && a.scrolls() != b.scrolls()) return "scrolls counted";
    for (int r = 1; r <= CellScreen::kRows; ++r)
        for (int c = 1; c <= CellScreen::kCols; ++c)
            if (a.cell(c, r) != b.cell(c, r))
                return "cell " + std::to_string(c) + "," + std::to_string(r) + ": '" +
                       std::string(1, static_cast<char>(a.cell(c, r).ch)) + "'/" + std::to_string(a.cell(c, r).attr) +
                       " against '" + std::string(1, static_cast<char>(b.cell(c, r).ch)) + "'/" +
                       std::to_string(b.cell(c, r).attr);
    return "";
}

// ANSI output of every kind the local screen acts on, cut into writes at
// random points (sequences split between them): long runs that scroll the
// window, lines filled to the last column, clears, inserted and deleted
// lines, saved cursors, colours (a blink off among them), tabs, backspaces.
std::vector<std::string> ansiWrites(unsigned seed, size_t count) {
    std::mt19937 rng(seed);
    const char* sequences[] = {"\x1B[2J", "\x1B[K", "\x1B[L", "\x1B[3M", "\x1B[s", "\x1B[u", "\x1B[0m",
                               "\x1B[1;33;44m", "\x1B[5;25m", "\x1B[7m", "\x1B[2A", "\x1B[12D", "\x1B[255C", "\x1B[B"};
    std::string text;
    while (text.size() < count) {
        switch (rng() % 8) {
        case 0: text += sequences[rng() % std::size(sequences)]; break;
        case 1: text += "\x1B[" + std::to_string(1 + rng() % 25) + ";" + std::to_string(1 + rng() % 80) + "H"; break;
        case 2: text += rng() % 3 ? "\r\n" : "\n"; break;
        case 3: text += rng() % 2 ? "\t" : "\b"; break;
        case 4:
            // Scrolling on: many lines, some filled to the last column.
            for (unsigned n = 30 + rng() % 30; n > 0; --n)
                text += std::string(rng() % 2 ? 80 : 1 + rng() % 79, static_cast<char>('A' + n % 26)) + "\r\n";
            break;
        default:
            for (unsigned n = 1 + rng() % 12; n > 0; --n) text += static_cast<char>(0x20 + rng() % 0x5F);
            break;
        }
    }
    for (char& c : text)
        if (c == '`') c = '.';
    std::vector<std::string> writes;
    for (size_t at = 0; at < text.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 700, text.size() - at);
        writes.push_back(text.substr(at, n));
        at += n;
    }
    return writes;
}

}  // namespace

// The local screen drawn as the output goes (nothing held back) and the same
// output with the cells drawn only when the screen is read, between long
// stretches of writes and with the sysop status line's window: the same
// screen, the same cursor and colour, the same bytes to the caller.
TEST(LocalAnsi, ScreenDrawnLateReadsAsIfDrawnAtOnce) {
    for (const Mode mode : {Mode::Ansi, Mode::Avatar}) {
        for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            const bool statusLine = seed % 2 == 0;
            SCOPED_TRACE(std::string(mode == Mode::Ansi ? "ANSI" : "AVATAR") + (statusLine ? ", status line" : "") +
                         ", seed " + std::to_string(seed));
            Rig late(mode), atOnce(mode);
            atOnce.screen.deferTo(nullptr);  // drawn as it goes
            if (statusLine) {
                late.showStatusLine();
                atOnce.showStatusLine();
            }
            std::mt19937 rng(seed);
            size_t held = 0, nextRead = 0;
            const auto writes = ansiWrites(seed, 400u << 10);
            for (size_t i = 0; i < writes.size(); ++i) {
                late.t.out.write(writes[i]);
                atOnce.t.out.write(writes[i]);
                held = std::max(held, late.t.out.localAnsi().heldBytes());
                ASSERT_EQ(late.screen.cursorCol(), atOnce.screen.cursorCol()) << "write " << i;
                ASSERT_EQ(late.screen.cursorRow(), atOnce.screen.cursorRow()) << "write " << i;
                // Read after a few writes or after long stretches.
                if (i < nextRead) continue;
                nextRead = i + (rng() % 2 ? 1 + rng() % 8 : 40 + rng() % 400);
                ASSERT_EQ(difference(late.screen, atOnce.screen), "") << "write " << i;
                ASSERT_TRUE(late.line.sent() == atOnce.line.sent()) << "write " << i;
                late.line.clearSent();
                atOnce.line.clearSent();
            }
            EXPECT_EQ(difference(late.screen, atOnce.screen), "");
            EXPECT_TRUE(late.line.sent() == atOnce.line.sent());
            // The cells were in fact drawn late, and what waited stayed bounded.
            EXPECT_GT(held, 0u);
            EXPECT_LE(held, term::LocalAnsi::kHeldLimit + 4096);
        }
    }
}

// What the window held comes back into view when it scrolls down again
// after scrolling up: the cells drawn late still show it, though the window
// has by then scrolled its height since.
TEST(LocalAnsi, ARowScrolledBackIntoViewIsDrawnLateAsItWas) {
    Rig late(Mode::Ansi), atOnce(Mode::Ansi);
    atOnce.screen.deferTo(nullptr);
    std::string first = "\x1B[2J", second = "\x1B[25;1H";
    for (int n = 1; n <= 25; ++n) first += "\r\nA" + std::to_string(n);
    for (int n = 1; n <= 25; ++n) second += "\r\nB" + std::to_string(n);
    const std::string writes[] = {
        first,
        second,                               // scrolled its height
        "\x1B[25;1H" + std::string(24, '\n'),  // B25 on row 1
        "\x1B[1;1H\x1B[24L",                  // and back down to row 25
        "\x1B[25;1H\n",                         // up one: row 24
    };
    for (const std::string& w : writes) {
        late.t.out.write(w);
        atOnce.t.out.write(w);
        if (&w == &writes[0]) {
            ASSERT_EQ(difference(late.screen, atOnce.screen), "");  // read: drawn up to here
        }
    }
    EXPECT_EQ(late.row(24, 1, 3), "B25");
    EXPECT_EQ(difference(late.screen, atOnce.screen), "");
}

// A save after a long stretch of streamed output keeps the screen as it
// reads, and a restore after more output brings exactly that back.
TEST(LocalAnsi, SaveAndRestoreAfterStreamedOutputKeepTheExactScreen) {
    Rig late(Mode::Ansi), atOnce(Mode::Ansi);
    atOnce.screen.deferTo(nullptr);
    for (const std::string& w : ansiWrites(9, 200u << 10)) {
        late.t.out.write(w);
        atOnce.t.out.write(w);
    }
    // Then a screen whose top row is all that is left of the one before:
    // a line on the last row, scrolled up to the top.
    const std::string cleared = "\x1B[0m\x1B[2J\x1B[25;1HLAST";
    std::string scrolled;
    for (int n = 1; n <= 24; ++n) scrolled += "\r\nB" + std::to_string(n);
    for (const std::string& w : {cleared, scrolled}) {
        late.t.out.write(w);
        atOnce.t.out.write(w);
    }
    const term::SavedScreen saved = late.t.out.saveScreen(1, 1, 80, 25);
    const term::SavedScreen reference = atOnce.t.out.saveScreen(1, 1, 80, 25);
    ASSERT_TRUE(saved.cells == reference.cells);
    EXPECT_EQ(saved.cells[0].ch, 'L');
    EXPECT_EQ(saved.col, reference.col);
    EXPECT_EQ(saved.row, reference.row);
    for (const std::string& w : ansiWrites(10, 20u << 10)) {
        late.t.out.write(w);
        atOnce.t.out.write(w);
    }
    late.t.out.restoreScreen(saved);
    atOnce.t.out.restoreScreen(reference);
    EXPECT_EQ(difference(late.screen, atOnce.screen), "");
    CellScreen expected;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) expected.setCell(c, r, reference.cells[static_cast<size_t>((r - 1) * 80 + c - 1)]);
    expected.gotoXY(reference.col, reference.row);
    expected.setAttr(late.screen.attr());
    EXPECT_EQ(difference(late.screen, expected, false), "");
}
