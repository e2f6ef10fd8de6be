#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/screen.h"
#include "support/vterm_mirror.h"
#include "term/screen_delta.h"

using namespace lantra;
using platform::Cell;
using platform::CellScreen;
using term::CallerPicture;

namespace {

CallerPicture picture(const CellScreen& screen, uint8_t attr = 7) { return CallerPicture::of(screen, attr); }

void put(CellScreen& screen, int col, int row, std::string_view text, uint8_t attr) {
    for (char c : text) screen.setCell(col++, row, Cell{static_cast<uint8_t>(c), attr});
}

const term::TerminalEncoder& ansi() { return term::encoderFor(term::TerminalKind::Ansi); }

// A caller's terminal shown before, then sent the delta to after, must
// show after, cursor included.
void expectDeltaShows(const CellScreen& before, const CellScreen& after, int lastRow = 25) {
    const CallerPicture blank = picture(CellScreen());
    lantra::testing::VtermMirror mirror;
    const auto first = term::screenDelta(ansi(), blank, picture(before), lastRow);
    ASSERT_TRUE(first.has_value());
    mirror.feed(*first);
    ASSERT_EQ("", mirror.compare(before, 1, lastRow));
    const auto delta = term::screenDelta(ansi(), picture(before), picture(after), lastRow);
    ASSERT_TRUE(delta.has_value());
    mirror.feed(*delta);
    EXPECT_EQ("", mirror.compare(after, 1, lastRow));
    EXPECT_EQ(after.cursorCol(), mirror.cursorCol());
    EXPECT_EQ(after.cursorRow(), mirror.cursorRow());
}

TEST(ScreenDelta, SamePictureSendsNothing) {
    CellScreen screen;
    put(screen, 3, 4, "node list", 0x1F);
    screen.gotoXY(10, 12);
    for (auto kind : {term::TerminalKind::Ansi, term::TerminalKind::Avatar}) {
        const auto delta = term::screenDelta(term::encoderFor(kind), picture(screen), picture(screen), 25);
        ASSERT_TRUE(delta.has_value());
        EXPECT_EQ("", *delta);
    }
}

// One changed cell: a move there, its colour and character, the cursor and
// colour back, nothing of the rest of the screen.
TEST(ScreenDelta, OneChangedCellIsAMoveAndTheCharacter) {
    CellScreen before;
    put(before, 1, 7, "  2 Bo Eklund                           Malmo      14400    58", 0x0F);
    before.gotoXY(38, 25);
    CellScreen after = before;
    put(after, 60, 7, "9", 0x0F);
    const auto delta = term::screenDelta(ansi(), picture(before, 0x1B), picture(after, 0x1B), 25);
    ASSERT_TRUE(delta.has_value());
    EXPECT_EQ("\x1B[7;60H\x1B[37;40m9\x1B[25;38H\x1B[36;44m", *delta);
    expectDeltaShows(before, after);
}

// Changes close together go out as one run, the cells between them
// rewritten; far apart, a move; blanks to the end of a row are one clear.
TEST(ScreenDelta, RunsMovesAndClears) {
    CellScreen before;
    put(before, 1, 3, "Chatting with the SysOp.      and more text here", 0x0B);
    CellScreen after = before;
    put(after, 1, 3, "Xhatting", 0x0B);
    put(after, 5, 3, "X", 0x0B);
    put(after, 40, 3, "Y", 0x0B);
    put(after, 41, 3, std::string(40, ' '), 0x0B);
    after.gotoXY(1, 3);
    const auto delta = term::screenDelta(ansi(), picture(before, 0x0B), picture(after, 0x0B), 25);
    ASSERT_TRUE(delta.has_value());
    EXPECT_EQ("\x1B[3HXhatX\x1B[34CY\x1B[K\x1B[3H", *delta);
    expectDeltaShows(before, after);
}

// A character in column 80 of a bottom row would scroll the caller's
// screen: the delta declines, and the drawing itself is sent instead.
TEST(ScreenDelta, ColumnEightyOfTheBottomRowsAndTerminalsWithoutMoves) {
    CellScreen before, after;
    put(after, 80, 24, "x", 7);
    EXPECT_FALSE(term::screenDelta(ansi(), picture(before), picture(after), 25).has_value());
    EXPECT_FALSE(term::screenDelta(ansi(), picture(before), picture(after), 24).has_value());
    // With the status line on 24 and 25 the caller's last row is 23.
    put(after, 80, 12, "y", 7);
    after.setCell(80, 24, Cell{});
    expectDeltaShows(before, after, 23);
    EXPECT_FALSE(term::screenDelta(term::encoderFor(term::TerminalKind::Plain), picture(before), picture(after), 25)
                     .has_value());
}

// Pictures with random changes in random colours: whatever changed, the
// caller ends up with the picture, on ANSI through a terminal we did not
// write.
TEST(ScreenDelta, RandomChangesAlwaysArriveWhole) {
    std::mt19937 random(19);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CellScreen before, after;
        for (int i = 0; i < 300; ++i) {
            const int col = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 23);
            const Cell c{static_cast<uint8_t>(0x20 + random() % 0x5F), static_cast<uint8_t>(random() % 0x80)};
            before.setCell(col, row, c);
            after.setCell(col, row, c);
        }
        const int changes = static_cast<int>(random() % 60);
        for (int i = 0; i < changes; ++i) {
            const int col = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 23);
            const bool blank = random() % 3 == 0;
            after.setCell(col, row,
                          Cell{static_cast<uint8_t>(blank ? ' ' : 0x20 + random() % 0x5F),
                               static_cast<uint8_t>(random() % 0x80)});
        }
        before.gotoXY(1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 23));
        after.gotoXY(1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 23));
        expectDeltaShows(before, after, 23);
    }
}

}  // namespace
