#include "door/repaint_caller.h"

#include <algorithm>
#include <vector>

namespace lantra::door {

namespace {

constexpr int kCols = platform::CellScreen::kCols;
constexpr int kLongestRun = 253;
constexpr size_t kPieceLength = 100;

std::string number(int n) { return std::to_string(n); }

// One character as text: a backtick is doubled so it prints as itself.
void appendChar(std::string& text, uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char>(ch));
        if (ch == '`') text.push_back('`');
    }
}

}  // namespace

std::vector<std::string> repaintText(const platform::CellScreen& screen, int rows) {
    // The rows but their very last cell: writing column 80 of the last row
    // would scroll the caller's screen.
    const int cellCount = std::clamp(rows, 1, platform::CellScreen::kRows) * kCols - 1;
    std::vector<platform::Cell> cells(static_cast<size_t>(cellCount));
    for (int i = 0; i < cellCount; ++i) cells[i] = screen.cell(i % kCols + 1, i / kCols + 1);

    std::vector<std::string> pieces;
    std::string text;
    uint8_t current = 7;
    for (int i = 0; i < cellCount; ++i) {
        const int first = i;
        while (i + 1 < cellCount && cells[i + 1] == cells[first] && i - first + 1 < kLongestRun && i % kCols != kCols - 1)
            ++i;
        const int length = i - first + 1;
        const platform::Cell cell = cells[first];
        if (cell.attr != current) {
            text += "`a" + number(cell.attr) + ":";
            current = cell.attr;
        }
        if (length == 1) {
            appendChar(text, cell.ch, 1);
        } else if (cell.ch == ' ' && length > 3 && (cell.attr & 0x70) == 0) {
            // Blanks on black are what the cleared screen already shows.
            text += "`g" + number((i + 1) % kCols + 1) + "," + number((i + 1) / kCols + 1) + ":";
        } else if (length <= 4 || cell.ch == '`') {
            appendChar(text, cell.ch, length);
        } else {
            text += "`d" + number(cell.ch) + "," + number(length) + ":";
        }
        if (i % kCols == kCols - 1) text += "`g1,1:`y" + number(i / kCols + 2) + ":";
        if (text.size() > kPieceLength) {
            pieces.push_back(std::move(text));
            text.clear();
        }
    }
    // The last cell cannot be written, but a blank there can be cleared to
    // in its colour.
    const platform::Cell last = screen.cell(kCols, cellCount / kCols + 1);
    if (last.ch == ' ' && (last.attr & 0x70) != 0) {
        if (last.attr != current) text += "`a" + number(last.attr) + ":";
        text += "`E:";
    }
    if (!text.empty()) pieces.push_back(std::move(text));
    return pieces;
}

void repaintCaller(term::Terminal& t) {
    auto& out = t.out;
    const int col = out.whereX(), row = out.whereY();
    const uint8_t attr = t.state.remoteAttr;
    // Taken before the clear wipes it.
    const std::vector<std::string> pieces = repaintText(out.screen(), out.screen().windowBottom());
    out.clrScr();
    out.write("`a7:");
    for (const std::string& piece : pieces) out.write(piece);
    out.write("`a" + number(attr) + ":`g" + number(col) + "," + number(row) + ":");
}

}  // namespace lantra::door
