// Sending the local screen to the caller again. After the sysop has had the
// caller's terminal for something of his own (chat, a shell), the local
// screen holds what the caller saw before: the caller's rows are sent back as
// text with colour codes, runs of equal cells shortened, blank runs skipped
// by positioning.
#pragma once

#include <string>
#include <vector>

#include "term/terminal.h"

namespace lantra::door {

// Rows 1 to 23: the caller's part of the screen while the status line shows.
inline constexpr int kRepaintRows = 23;

// The colour-code text that redraws rows 1 to rows (23 unless told) of
// screen on a cleared screen whose attribute is 7, in pieces of a little
// over 100 characters (each piece is one write).
std::vector<std::string> repaintText(const platform::CellScreen& screen, int rows = kRepaintRows);

// Clears both screens and redraws the caller's part of the screen from the
// local one: the window's rows, so 1 to 23 while the status line shows and
// 24 and 25 too while it is hidden. The cursor and the caller's colour end
// up where they were.
void repaintCaller(term::Terminal& t);

}  // namespace lantra::door
