// What turns the caller's screen from one picture into another: only the
// cells that differ, with the encoder's shortest cursor moves, runs of blanks
// to the end of a line as one clear. Timed redraws and animation frames go
// out this way, so an unchanged picture costs nothing on the line.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen.h"
#include "term/encoder.h"

namespace lantra::term {

// The caller's screen as the door believes it to be: the cells, the cursor
// and the attribute its terminal is set to.
struct CallerPicture {
    std::array<platform::Cell, platform::CellScreen::kCols * platform::CellScreen::kRows> cells{};
    int col = 1, row = 1;
    uint8_t attr = 7;

    static CallerPicture of(const platform::CellScreen& screen, uint8_t remoteAttr);
    platform::Cell cell(int col, int row) const {
        return cells[static_cast<size_t>((row - 1) * platform::CellScreen::kCols + (col - 1))];
    }
};

// Rows of the caller's screen, by number (1-based; [0] unused).
using RowSet = std::bitset<platform::CellScreen::kRows + 1>;
// The rows 1..lastRow in which two pictures differ.
RowSet rowsDiffering(const CallerPicture& a, const CallerPicture& b, int lastRow);
// picture with the cells of rows made different, for a caller whose screen
// there is not known: a delta to picture repaints those rows whole. The last
// cell of a bottom row keeps its character unless it is blank (writing one
// there would scroll the caller's screen).
CallerPicture withRowsUnknown(const CallerPicture& picture, const RowSet& rows);

// The encoder can put single cells anywhere (it has cursor moves).
bool sendsCellByCell(const TerminalEncoder& encoder);

// The bytes that take the caller's terminal from before to after on rows
// 1..lastRow, ending with the cursor and attribute of after. Nothing when
// they already agree; nullopt when cells cannot be sent one by one (an
// encoder without cursor moves, or a character in column 80 of a bottom row,
// where writing it would scroll the caller's screen).
std::optional<std::string> screenDelta(const TerminalEncoder& encoder, const CallerPicture& before,
                                       const CallerPicture& after, int lastRow);

// The first piece of screenDelta for a line that takes it a piece at a
// time: the rows that differ from the top, as many whole rows as fit in
// most bytes (one at least). reached is the caller's picture once the piece
// has gone (after, when the piece is all of the delta).
struct DeltaPiece {
    std::string bytes;
    CallerPicture reached;
    bool complete = false;
};
std::optional<DeltaPiece> screenDeltaPiece(const TerminalEncoder& encoder, const CallerPicture& before,
                                           const CallerPicture& after, int lastRow, size_t most);

}  // namespace lantra::term
