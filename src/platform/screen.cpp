#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace lantra::platform {

CellScreen::CellScreen() { cells_.fill(Cell{}); }

void CellScreen::fillCells(Cell* cells, size_t n, Cell c) {
    // Four cells at a time: a row's worth in a few stores.
    static_assert(sizeof(Cell) == 2);
    uint64_t four = 0;
    for (int k = 0; k < 4; ++k) std::memcpy(reinterpret_cast<char*>(&four) + 2 * k, &c, 2);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
    for (; i < n; ++i) cells[i] = c;
}

Cell CellScreen::cell(int col, int row) const {
    if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
    return cells_[(row - 1) * kCols + (col - 1)];
}

void CellScreen::setCell(int col, int row, Cell c) {
    if (col < 1 || col > kCols || row < 1 || row > kRows) return;
    at(col, row) = c;
    ++generation_;
}

void CellScreen::gotoXY(int col, int row) {
    if (col < 1 || col > kCols || row < top_ || row > bottom_) return;
    col_ = col;
    row_ = row;
    ++generation_;
}

void CellScreen::setWindow(int top, int bottom) {
    top_ = std::clamp(top, 1, kRows);
    bottom_ = std::clamp(bottom, top_, kRows);
    row_ = std::clamp(row_, top_, bottom_);
    ++generation_;
}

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
        if (++col_ > kCols) {
            col_ = 1;
            lineFeed();
        }
        break;
    }
    ++generation_;
}

void CellScreen::clearScreen() {
    for (int r = top_; r <= bottom_; ++r)
        for (int c = 1; c <= kCols; ++c) at(c, r) = Cell{' ', attr_};
    col_ = 1;
    row_ = top_;
    ++generation_;
}

void CellScreen::clearEol() {
    fillCells(&at(col_, row_), static_cast<size_t>(kCols - col_ + 1), Cell{' ', attr_});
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
    ++scrolls_;
    const auto width = static_cast<size_t>(right - left + 1);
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
    ++scrolls_;
    for (int r = bottom; r >= top; --r)
        for (int c = left; c <= right; ++c)
            at(c, r) = (r - n >= top) ? at(c, r - n) : Cell{' ', attr};
    ++generation_;
}

}  // namespace lantra::platform
