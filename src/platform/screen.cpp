/*
 * Draws teletype output into a grid of cells and, when an owner holds drawing back, moves just the
 * cursor and counters until the cells are needed. Operations that touch cells call settle() first,
 * which has the owner replay its output inside a CatchUp. CursorOnly takes the same output
 * beforehand, so its cursor steps have to match those of the drawing methods. Changes raise
 * generation_, which renderers compare.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace lantra::platform {

CellScreen::CellScreen() { cells_.fill(Cell{}); }

CellScreen::CellScreen(const CellScreen& other) { *this = other; }

CellScreen& CellScreen::operator=(const CellScreen& other) {
    if (this == &other) return *this;
    // Both sides settle: the source so its cells are current, this screen so that its owner has
    // nothing left to draw over the copy later. The owner itself and the generation count are not
    // copied.
    other.settle();
    settle();
    cells_ = other.cells_;
    col_ = other.col_;
    row_ = other.row_;
    top_ = other.top_;
    bottom_ = other.bottom_;
    attr_ = other.attr_;
    scrolls_ = other.scrolls_;
    ++generation_;
    bell_ = other.bell_;
    return *this;
}

void CellScreen::fillCells(Cell* cells, size_t n, Cell c) {
    // Four cells at a time: a row's worth in a few stores.
    static_assert(sizeof(Cell) == 2);
    // Packs four copies of the two-byte cell into one 8-byte store; the second loop takes the
    // remainder. 80 cells take 20 stores, 78 take 19 and two single cells.
    uint64_t four = 0;
    for (int k = 0; k < 4; ++k) std::memcpy(reinterpret_cast<char*>(&four) + 2 * k, &c, 2);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
    for (; i < n; ++i) cells[i] = c;
}

void CellScreen::setCell(int col, int row, Cell c) {
    settle();
    if (col < 1 || col > kCols || row < 1 || row > kRows) return;
    at(col, row) = c;
    ++generation_;
}

// Does not settle, because CursorOnly moves the cursor through it while the cells are behind;
// gotoXY() settles before calling it.
void CellScreen::moveTo(int col, int row) {
    if (col < 1 || col > kCols || row < top_ || row > bottom_) return;
    col_ = col;
    row_ = row;
    ++generation_;
}

void CellScreen::setWindow(int top, int bottom) {
    settle();
    top_ = std::clamp(top, 1, kRows);
    // The lower limit is the top just clamped, so the window keeps at least one row: setWindow(30,
    // 5) gives rows 25 to 25.
    bottom_ = std::clamp(bottom, top_, kRows);
    row_ = std::clamp(row_, top_, bottom_);
    ++generation_;
}

// Keeps the column; callers have settled already.
void CellScreen::lineFeed() {
    if (row_ < bottom_) {
        ++row_;
    } else {
        scrollUp(1, top_, kCols, bottom_, 1, attr_);
    }
}

void CellScreen::writeChar(uint8_t ch) {
    settle();
    switch (ch) {
    case '\r':
        col_ = 1;
        break;
    case '\n':
        lineFeed();
        break;
    case 8:
        if (col_ > 1) --col_;
        break;
    case 7:
        if (bell_ && !bellQuiet_) bell_();
        break;
    default:
        at(col_, row_) = Cell{ch, attr_};
        if (++col_ > kCols) {
            col_ = 1;
            lineFeed();
        }
        break;
    }
    ++generation_;
}

void CellScreen::clearScreen() {
    settle();
    for (int r = top_; r <= bottom_; ++r)
        for (int c = 1; c <= kCols; ++c) at(c, r) = Cell{' ', attr_};
    col_ = 1;
    row_ = top_;
    ++generation_;
}

void CellScreen::clearEol() {
    settle();
    fillCells(&at(col_, row_), static_cast<size_t>(kCols - col_ + 1), Cell{' ', attr_});
    ++generation_;
}

void CellScreen::insertLine() { scrollDown(1, row_, kCols, bottom_, 1, attr_); }

void CellScreen::deleteLine() { scrollUp(1, row_, kCols, bottom_, 1, attr_); }

void CellScreen::scrollUp(int left, int top, int right, int bottom, int n, uint8_t attr) {
    settle();
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, kCols);
    bottom = std::min(bottom, kRows);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    // Zero, negative or oversized counts become the full height, so no row has a source and the
    // whole rectangle is blanked.
    if (n <= 0 || n > height) n = height;
    ++scrolls_;
    const auto width = static_cast<size_t>(right - left + 1);
    // Goes from the top down so each source row is read before it is overwritten. With rows 1 to
    // 23 and n = 1, row 1 takes row 2 and row 23 becomes blank.
    for (int r = top; r <= bottom; ++r) {
        Cell* row = &at(left, r);
        if (r + n <= bottom) {
            std::copy_n(&at(left, r + n), width, row);
        } else {
            std::fill_n(row, width, Cell{' ', attr});
        }
    }
    ++generation_;
}

void CellScreen::scrollDown(int left, int top, int right, int bottom, int n, uint8_t attr) {
    settle();
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, kCols);
    bottom = std::min(bottom, kRows);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height) n = height;
    ++scrolls_;
    // Runs from the bottom up, since the sources lie above their targets.
    for (int r = bottom; r >= top; --r)
        for (int c = left; c <= right; ++c)
            at(c, r) = (r - n >= top) ? at(c, r - n) : Cell{' ', attr};
    ++generation_;
}

void CellScreen::deferTo(DeferredCells* owner) {
    if (owner == owner_) return;
    // Must come before the switch, as settle() calls the current owner_.
    settle();
    owner_ = owner;
}

CellScreen::CatchUp::CatchUp(CellScreen& screen, int col, int row, uint8_t attr)
    : s_(screen), col_(screen.col_), row_(screen.row_), attr_(screen.attr_), scrolls_(screen.scrolls_) {
    // Cleared before any drawing, or the settle() in each drawing call would ask the owner to
    // catch up again.
    s_.behind_ = false;
    s_.bellQuiet_ = true;  // the bell rang as the output went
    s_.col_ = col;
    s_.row_ = row;
    s_.attr_ = attr;
}

CellScreen::CatchUp::~CatchUp() {
    s_.bellQuiet_ = false;
    s_.behind_ = false;
    s_.col_ = col_;
    s_.row_ = row_;
    s_.attr_ = attr_;
    // The replay counted its scrolls a second time; CursorOnly had already counted them.
    s_.scrolls_ = scrolls_;
    ++s_.generation_;
}

// Mirrors CellScreen::lineFeed(), counting the scroll instead of moving cells.
void CellScreen::CursorOnly::lineFeed() {
    if (s_.row_ < s_.bottom_) {
        ++s_.row_;
    } else {
        ++s_.scrolledUp_;
        ++s_.scrolls_;
    }
}

void CellScreen::CursorOnly::writeChar(uint8_t ch) {
    s_.changed();
    switch (ch) {
    case '\r': s_.col_ = 1; break;
    case '\n': lineFeed(); break;
    case 8:
        if (s_.col_ > 1) --s_.col_;
        break;
    case 7:
        if (s_.bell_) s_.bell_();
        break;
    default:
        // Same wrap as the real drawing: a character in column 80 leaves the cursor in column 1 of
        // the next line.
        if (++s_.col_ > kCols) {
            s_.col_ = 1;
            lineFeed();
        }
        break;
    }
}

void CellScreen::CursorOnly::clearScreen() {
    s_.changed();
    s_.col_ = 1;
    s_.row_ = s_.top_;
    s_.scrolledUp_ += kRows;  // nothing from before shows in the window
}

}  // namespace lantra::platform
