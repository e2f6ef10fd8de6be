// The local screen: an 80x25 grid of (character, attribute) cells standing in
// for PC text video memory, with the BIOS/Crt teletype behaviour on top of
// it. Coordinates in the public interface are 1-based (column 1..80,
// row 1..25) like the Crt unit's; the output window is a band of rows
// (rows 1..23 while the sysop status line shows).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lantra::platform {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

class CellScreen {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;

    CellScreen();

    // Direct cell access (video memory), 1-based; out-of-range is ignored / blank.
    Cell cell(int col, int row) const;
    void setCell(int col, int row, Cell c);

    int cursorCol() const { return col_; }
    int cursorRow() const { return row_; }
    // Moves the cursor; targets outside the screen are ignored, as the Crt
    // driver does. Rows outside the window are ignored too.
    void gotoXY(int col, int row);

    uint8_t attr() const { return attr_; }
    void setAttr(uint8_t a) { attr_ = a; }

    int windowTop() const { return top_; }
    int windowBottom() const { return bottom_; }
    // Output window rows; the cursor is clamped into it.
    void setWindow(int top, int bottom);

    // BIOS teletype: CR, LF, BS, BEL act; every other byte is drawn in the
    // current attribute. Writing column 80 moves to the next line at once,
    // scrolling the window on its last row.
    void writeChar(uint8_t ch);
    // Draws characters as writeChar does each, for bytes it draws (none of
    // CR, LF, BS, BEL), as far as the end of the cursor's row: returns how
    // many it drew. One that fills column 80 moves on to the next line.
    size_t writeRun(const uint8_t* text, size_t n) {
        const size_t count = std::min(n, static_cast<size_t>(kCols - col_ + 1));
        Cell* cell = &at(col_, row_);
        const uint8_t attr = attr_;  // each cell store might otherwise change it
        for (size_t i = 0; i < count; ++i) cell[i] = Cell{text[i], attr};
        col_ += static_cast<int>(count);
        if (col_ > kCols) {
            col_ = 1;
            lineFeed();
        }
        ++generation_;
        return count;
    }
    void clearScreen();   // the window, cursor home
    void clearEol();      // from the cursor to column 80, current attribute
    void insertLine();    // at the cursor row, inside the window
    void deleteLine();
    // Scroll a rectangle (1-based, inclusive) up or down by n lines, filling
    // with blanks in attr; n of 0 or more than its height clears it.
    void scrollUp(int left, int top, int right, int bottom, int n, uint8_t attr);
    void scrollDown(int left, int top, int right, int bottom, int n, uint8_t attr);

    // Called on BEL.
    void setBellHandler(std::function<void()> bell) { bell_ = std::move(bell); }

    // Incremented on every change of a cell or the cursor; renderers compare.
    uint64_t generation() const { return generation_; }
    // Incremented on every scroll of a rectangle (a line feed on the window's
    // last row, an inserted or deleted line): rows may have moved.
    uint64_t scrolls() const { return scrolls_; }

private:
    void lineFeed();
    static void fillCells(Cell* cells, size_t n, Cell c);
    Cell& at(int col, int row) { return cells_[(row - 1) * kCols + (col - 1)]; }

    std::array<Cell, kCols * kRows> cells_;
    int col_ = 1;
    int row_ = 1;
    int top_ = 1;
    int bottom_ = kRows;
    uint8_t attr_ = 7;
    uint64_t generation_ = 0;
    uint64_t scrolls_ = 0;
    std::function<void()> bell_;
};

}  // namespace lantra::platform
