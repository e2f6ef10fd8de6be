// The local screen: an 80x25 grid of (character, attribute) cells standing in
// for PC text video memory, with the BIOS/Crt teletype behaviour on top of
// it. Coordinates in the public interface are 1-based (column 1..80,
// row 1..25) like the Crt unit's; the output window is a band of rows
// (rows 1..23 while the sysop status line shows).
//
// The cells may be drawn later than the cursor moves: whoever draws them
// (DeferredCells) keeps the cursor, the colour and the window current
// through a CursorOnly view and is asked to bring the cells up to date
// before anything reads or changes them, so every reader sees the screen
// as if it had been drawn at once.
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

    // The one who holds back drawing on this screen.
    class DeferredCells {
    public:
        virtual ~DeferredCells() = default;
        // Draws everything held back, ending with the cursor, colour and
        // window as they are (CatchUp), and calls caughtUp().
        virtual void bringUpToDate() = 0;
    };

    CellScreen();
    // A copy is the screen as it reads, its drawing held back by no one.
    CellScreen(const CellScreen& other);
    CellScreen& operator=(const CellScreen& other);

    // Direct cell access (video memory), 1-based; out-of-range is ignored / blank.
    Cell cell(int col, int row) const {
        settle();
        if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
        return cells_[(row - 1) * kCols + (col - 1)];
    }
    void setCell(int col, int row, Cell c);

    int cursorCol() const { return col_; }
    int cursorRow() const { return row_; }
    // Moves the cursor; targets outside the screen are ignored, as the Crt
    // driver does. Rows outside the window are ignored too.
    void gotoXY(int col, int row) {
        settle();
        moveTo(col, row);
    }

    uint8_t attr() const { return attr_; }
    void setAttr(uint8_t a) {
        settle();
        attr_ = a;
    }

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
        settle();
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

    // Drawing held back by owner from now on (null: none). A new owner
    // first has the old one bring the cells up to date.
    void deferTo(DeferredCells* owner);
    const DeferredCells* deferredTo() const { return owner_; }
    // The owner's drawing is held back: cells are behind the cursor.
    bool behind() const { return behind_; }
    // Everything held back is drawn now.
    void settle() const {
        if (behind_) [[unlikely]]
            owner_->bringUpToDate();
    }

    // The cursor effects of drawing, without the cells: for the owner of
    // held-back drawing, as the output goes. Each call leaves the screen
    // behind. The same interface as the screen's, so one interpreter can
    // draw on either.
    class CursorOnly {
    public:
        explicit CursorOnly(CellScreen& screen) : s_(screen) {}
        Cell cell(int, int) const { return Cell{}; }  // never asked: insert mode draws at once
        void setCell(int, int, Cell) { s_.changed(); }
        int cursorCol() const { return s_.col_; }
        int cursorRow() const { return s_.row_; }
        void gotoXY(int col, int row) {
            s_.changed();
            s_.moveTo(col, row);
        }
        uint8_t attr() const { return s_.attr_; }
        void setAttr(uint8_t a) {
            s_.changed();
            s_.attr_ = a;
        }
        int windowTop() const { return s_.top_; }
        int windowBottom() const { return s_.bottom_; }
        void writeChar(uint8_t ch);
        size_t writeRun(const uint8_t*, size_t n) {
            s_.changed();
            const size_t count = std::min(n, static_cast<size_t>(kCols - s_.col_ + 1));
            s_.col_ += static_cast<int>(count);
            if (s_.col_ > kCols) {
                s_.col_ = 1;
                lineFeed();
            }
            return count;
        }
        void clearScreen();
        void clearEol() { s_.changed(); }
        void scrollUp(int, int, int, int, int, uint8_t) {
            s_.changed();
            ++s_.scrolls_;
        }
        void scrollDown(int, int, int, int, int, uint8_t) {
            s_.changed();
            ++s_.scrolls_;
            ++s_.scrollsDown_;
        }

    private:
        void lineFeed();
        CellScreen& s_;
    };

    // What happened to the window since the screen was made, as drawn
    // through CursorOnly: lines scrolled up off its top (a clear of it
    // counts as its height) and scrolls down. Once the window has scrolled
    // its height with no scroll down between, nothing drawn before shows.
    uint64_t windowScrolledUp() const { return scrolledUp_; }
    uint64_t windowScrolledDown() const { return scrollsDown_; }

    // While the owner brings the cells up to date: the cursor and colour
    // put back to where its held-back drawing began, the bell silent; at
    // the end, the cursor and colour as they were, nothing behind.
    class CatchUp {
    public:
        CatchUp(CellScreen& screen, int col, int row, uint8_t attr);
        ~CatchUp();
        CatchUp(const CatchUp&) = delete;
        CatchUp& operator=(const CatchUp&) = delete;
        // The drawing ended where the cursor and colour are.
        bool agrees() const { return s_.col_ == col_ && s_.row_ == row_ && s_.attr_ == attr_; }

    private:
        CellScreen& s_;
        int col_, row_;
        uint8_t attr_;
        uint64_t scrolls_;  // counted as the output went
    };

private:
    void moveTo(int col, int row);
    // Drawing held back.
    void changed() {
        behind_ = true;
        ++generation_;
    }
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
    bool bellQuiet_ = false;
    DeferredCells* owner_ = nullptr;
    bool behind_ = false;
    uint64_t scrolledUp_ = 0;
    uint64_t scrollsDown_ = 0;
};

}  // namespace lantra::platform
