/*
 * A grid of text cells with a cursor, a current attribute and an output window. Drawing starts at
 * the cursor: a character goes into its cell, the cursor moves on, and a line feed on the window's
 * last row scrolls the window instead of moving down. Two rules hold between calls: the cursor
 * lies on a real column and inside the window rows, which is why drawing code indexes cells
 * unchecked. Changes to cells, cursor or window raise a generation counter that a renderer can
 * compare with the last value it saw.
 */
#include "platform/screen.h"

#include <algorithm>

namespace lantra::platform {

CellScreen::CellScreen() { cells_.fill(Cell{}); }

Cell CellScreen::cell(int col, int row) const {
    if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
    return cells_[(row - 1) * kCols + (col - 1)];
}

void CellScreen::setCell(int col, int row, Cell c) {
    if (col < 1 || col > kCols || row < 1 || row > kRows) return;
    at(col, row) = c;
    ++generation_;
}

// A target outside the window is dropped rather than clamped, so the cursor stays where it was and
// lineFeed can rely on its row being within the window.
void CellScreen::gotoXY(int col, int row) {
    if (col < 1 || col > kCols || row < top_ || row > bottom_) return;
    col_ = col;
    row_ = row;
    ++generation_;
}

void CellScreen::setWindow(int top, int bottom) {
    top_ = std::clamp(top, 1, kRows);
    // The lower limit is the top just clamped, so the window has at least one row: setWindow(30,
    // 10) gives 25 to 25.
    bottom_ = std::clamp(bottom, top_, kRows);
    row_ = std::clamp(row_, top_, bottom_);
    ++generation_;
}

// Leaves the column alone; only CR or a wrap returns it to 1.
void CellScreen::lineFeed() {
    if (row_ < bottom_) {
        ++row_;
    } else {
        scrollUp(1, top_, kCols, bottom_, 1, attr_);
    }
}

void CellScreen::writeChar(uint8_t ch) {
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
        if (bell_) bell_();
        break;
    default:
        at(col_, row_) = Cell{ch, attr_};
        // Wrapping at once keeps the column from resting at 81, where the next store would miss
        // the row.
        if (++col_ > kCols) {
            col_ = 1;
            lineFeed();
        }
        break;
    }
    ++generation_;
}

size_t CellScreen::writeRun(const uint8_t* text, size_t n) {
    const size_t count = std::min(n, static_cast<size_t>(kCols - col_ + 1));
    Cell* cell = &at(col_, row_);
    for (size_t i = 0; i < count; ++i) cell[i] = Cell{text[i], attr_};
    col_ += static_cast<int>(count);
    if (col_ > kCols) {
        col_ = 1;
        lineFeed();
    }
    ++generation_;
    return count;
}

void CellScreen::clearScreen() {
    for (int r = top_; r <= bottom_; ++r)
        for (int c = 1; c <= kCols; ++c) at(c, r) = Cell{' ', attr_};
    col_ = 1;
    row_ = top_;
    ++generation_;
}

void CellScreen::clearEol() {
    for (int c = col_; c <= kCols; ++c) at(c, row_) = Cell{' ', attr_};
    ++generation_;
}

void CellScreen::insertLine() { scrollDown(1, row_, kCols, bottom_, 1, attr_); }

void CellScreen::deleteLine() { scrollUp(1, row_, kCols, bottom_, 1, attr_); }

void CellScreen::scrollUp(int left, int top, int right, int bottom, int n, uint8_t attr) {
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, kCols);
    bottom = std::min(bottom, kRows);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height) n = height;
    const auto width = static_cast<size_t>(right - left + 1);
    // Rows are filled from the top because each takes its content from n rows below, which must
    // not be overwritten yet. With rows 1 to 3 and n 1, row 1 takes row 2, row 2 takes row 3, and
    // row 3 is blanked.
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
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, kCols);
    bottom = std::min(bottom, kRows);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height) n = height;
    // Runs bottom up, the mirror of scrollUp, since each source row lies above its target.
    for (int r = bottom; r >= top; --r)
        for (int c = left; c <= right; ++c)
            at(c, r) = (r - n >= top) ? at(c, r - n) : Cell{' ', attr};
    ++generation_;
}

}  // namespace lantra::platform
