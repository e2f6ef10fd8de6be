/*
 * Compares two pictures of the caller's screen cell by cell and builds the bytes that turn the
 * first into the second. screenDelta walks the rows from the top, while DeltaWriter collects the
 * output and tracks the cursor and colour it leaves behind. screenDeltaPiece repeats that over a
 * growing set of rows to keep to a byte limit. Nothing is sent here, so a delta holds only if its
 * before picture matches what the terminal shows.
 */
#include "term/screen_delta.h"

#include <algorithm>

namespace lantra::term {

namespace {

constexpr int kCols = platform::CellScreen::kCols;
// A caller's screen is 24 or 25 rows: column 80 of either may be the last
// cell, where a written character scrolls the screen.
constexpr int kFirstBottomRow = 24;

// Where the caller's cursor is while the delta is built; col 0 when it is
// not known (after column 80, where terminals differ on wrapping).
struct Cursor {
    int col = 0, row = 0;
    bool known() const { return col != 0; }
};

// The order of calls matters: each adds to out_ and updates at_ or attr_, which decide what the
// next one has to send. The encoder is held by reference and must outlive the writer.
class DeltaWriter {
public:
    DeltaWriter(const TerminalEncoder& encoder, uint8_t attr) : enc_(encoder), attr_(attr) {}

    // The move to (col, row), empty when the cursor is there. A move from an
    // unknown place is absolute.
    std::string moveTo(int col, int row) const {
        if (at_.col == col && at_.row == row) return {};
        return at_.known() ? enc_.cursorTo(col, row, at_.col, at_.row) : enc_.cursorTo(col, row, 0, 0);
    }
    void move(int col, int row) {
        out_ += moveTo(col, row);
        at_ = {col, row};
    }
    void setAttr(uint8_t attr) {
        if (attr == attr_) return;
        if (enc_.setsColours()) out_ += enc_.attribute(attr_, attr);
        attr_ = attr;
    }
    void put(platform::Cell c) {
        setAttr(c.attr);
        const char ch = static_cast<char>(c.ch);
        enc_.appendText(std::string_view(&ch, 1), out_);
        at_ = at_.col >= kCols || enc_.uncertainAdvance(c.ch) ? Cursor{} : Cursor{at_.col + 1, at_.row};
    }
    void clearToEnd(uint8_t attr) {
        setAttr(attr);
        out_ += enc_.clearEol();
    }
    uint8_t attr() const { return attr_; }
    std::string& bytes() { return out_; }

private:
    const TerminalEncoder& enc_;
    uint8_t attr_;
    // Starts unknown, so the first move is absolute whatever cursor the before picture has.
    Cursor at_;
    std::string out_;
};

// From col to the end of the row, after holds blanks of one attribute.
bool blankToEnd(const CallerPicture& after, int col, int row) {
    const platform::Cell first = after.cell(col, row);
    if (first.ch != ' ') return false;
    for (int c = col + 1; c <= kCols; ++c)
        if (after.cell(c, row) != first) return false;
    return true;
}

}  // namespace

CallerPicture CallerPicture::of(const platform::CellScreen& screen, uint8_t remoteAttr) {
    CallerPicture p;
    for (int r = 1; r <= platform::CellScreen::kRows; ++r)
        for (int c = 1; c <= kCols; ++c) p.cells[static_cast<size_t>((r - 1) * kCols + (c - 1))] = screen.cell(c, r);
    p.col = screen.cursorCol();
    p.row = screen.cursorRow();
    p.attr = remoteAttr;
    return p;
}

RowSet rowsDiffering(const CallerPicture& a, const CallerPicture& b, int lastRow) {
    RowSet rows;
    for (int row = 1; row <= lastRow; ++row)
        for (int col = 1; col <= kCols && !rows[static_cast<size_t>(row)]; ++col)
            if (a.cell(col, row) != b.cell(col, row)) rows.set(static_cast<size_t>(row));
    return rows;
}

CallerPicture withRowsUnknown(const CallerPicture& picture, const RowSet& rows) {
    CallerPicture unknown = picture;
    for (int row = 1; row <= platform::CellScreen::kRows; ++row) {
        if (!rows[static_cast<size_t>(row)]) continue;
        for (int col = 1; col <= kCols; ++col) {
            platform::Cell& cell = unknown.cells[static_cast<size_t>((row - 1) * kCols + (col - 1))];
            if (col == kCols && row >= kFirstBottomRow && cell.ch != ' ') continue;
            // Flipping the lowest bit gives a different character in each case: a blank (20h)
            // becomes 21h, so blank cells count as changed too.
            cell.ch ^= 1;  // any other character
        }
    }
    return unknown;
}

// Probes with a move that is really needed, from (1,1) to (2,2), so empty bytes can only mean an
// encoder without moves.
bool sendsCellByCell(const TerminalEncoder& encoder) { return !encoder.cursorTo(2, 2, 1, 1).empty(); }

std::optional<std::string> screenDelta(const TerminalEncoder& encoder, const CallerPicture& before,
                                       const CallerPicture& after, int lastRow) {
    if (!sendsCellByCell(encoder)) return std::nullopt;
    const bool canClear = !encoder.clearEol().empty();
    DeltaWriter w(encoder, before.attr);
    bool changed = false;
    for (int row = 1; row <= lastRow; ++row) {
        for (int col = 1; col <= kCols; ++col) {
            if (after.cell(col, row) == before.cell(col, row)) continue;
            changed = true;
            // A clear has to be shorter than the blanks it replaces: with a 3-byte clear, the 4
            // cells from column 77 are cleared, but the 3 from column 78 are not. Column 80 is
            // cleared at any length, because a blank written there in a bottom row would scroll
            // the screen.
            if (canClear && blankToEnd(after, col, row) &&
                (col == kCols || static_cast<size_t>(kCols - col + 1) > encoder.clearEol().size())) {
                w.move(col, row);
                w.clearToEnd(after.cell(col, row).attr);
                break;
            }
            // A blank gets here too when the encoder has no clear. The bytes built so far are
            // dropped.
            if (col == kCols && row >= kFirstBottomRow) return std::nullopt;
            w.move(col, row);
            w.put(after.cell(col, row));
            // Unchanged cells up to the next change: rewritten when that is
            // shorter than a move over them and needs no colour change.
            int next = col + 1;
            while (next <= kCols && after.cell(next, row) == before.cell(next, row)) ++next;
            if (next > kCols || next == col + 1) continue;
            const std::string jump = w.moveTo(next, row);
            // With changes in columns 10 and 13 the gap is 13 - 10 - 1 = 2 cells, rewritten if the
            // jump takes 2 bytes or more and both cells have the colour in force.
            bool rewrite = static_cast<size_t>(next - col - 1) <= jump.size();
            for (int c = col + 1; rewrite && c < next; ++c) rewrite = after.cell(c, row).attr == w.attr();
            if (rewrite)
                for (int c = col + 1; c < next; ++c) w.put(after.cell(c, row));
            // The loop's ++col then lands on next.
            col = next - 1;
        }
    }
    // With equal cells, a moved cursor or another attribute still goes on to the steps below.
    if (!changed && after.col == before.col && after.row == before.row && after.attr == before.attr) return std::string();
    w.move(after.col, after.row);
    w.setAttr(after.attr);
    return std::move(w.bytes());
}

namespace {
bool rowDiffers(const CallerPicture& a, const CallerPicture& b, int row) {
    for (int col = 1; col <= kCols; ++col)
        if (a.cell(col, row) != b.cell(col, row)) return true;
    return false;
}
void copyRow(CallerPicture& to, const CallerPicture& from, int row) {
    const auto first = static_cast<size_t>((row - 1) * kCols);
    std::copy_n(from.cells.begin() + first, kCols, to.cells.begin() + first);
}
}

std::optional<DeltaPiece> screenDeltaPiece(const TerminalEncoder& encoder, const CallerPicture& before,
                                           const CallerPicture& after, int lastRow, size_t most) {
    std::optional<std::string> whole = screenDelta(encoder, before, after, lastRow);
    if (!whole) return std::nullopt;
    if (whole->size() <= most) return DeltaPiece{std::move(*whole), after, true};
    DeltaPiece piece{{}, before, false};
    // Set before any row is copied, so each trial delta below ends with the final cursor and
    // attribute, and its size includes them.
    piece.reached.col = after.col;
    piece.reached.row = after.row;
    piece.reached.attr = after.attr;
    bool rows = false;
    for (int row = 1; row <= lastRow; ++row) {
        if (!rowDiffers(piece.reached, after, row)) continue;
        CallerPicture more = piece.reached;
        copyRow(more, after, row);
        // Built from before each time, not appended to the last trial, whose closing cursor move
        // would be wasted between rows.
        std::optional<std::string> bytes = screenDelta(encoder, before, more, lastRow);
        if (!bytes) return std::nullopt;
        // If trials of 1, 2 and 3 rows take 60, 90 and 130 bytes and most is 100, the 90-byte
        // piece stays. With most at 50 the first row is still taken, so a long row cannot block
        // the rest.
        if (rows && bytes->size() > most) break;
        piece.bytes = std::move(*bytes);
        piece.reached = more;
        rows = true;
    }
    // Can stay true over the limit, when a single row differs and was taken whole.
    piece.complete = true;
    for (int row = 1; row <= lastRow && piece.complete; ++row) piece.complete = !rowDiffers(piece.reached, after, row);
    return piece;
}

}  // namespace lantra::term
