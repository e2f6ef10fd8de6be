/*
 * Draws a picture cell by cell in memory, packs it into bytes and paints such bytes into the local
 * screen's cells. Picture collects characters with attributes, pack turns them into runs and
 * attribute changes, and unpackScreen replays them at a chosen position. Both sides start with
 * attribute 0 and track it the same way; if one changes, the other has to follow or the colours
 * drift apart.
 */
#include "ui/packed_screen.h"

#include <algorithm>

namespace lantra::ui {

namespace {

constexpr int kCols = platform::CellScreen::kCols;
constexpr uint8_t kBlinkBit = 0x80;
// The longest run one blanks or repeat code draws.
constexpr int kLongestRun = 256;

}  // namespace

void unpackScreen(platform::CellScreen& screen, std::span<const uint8_t> data, int column, int row) {
    // Cells are counted as video memory counts them: moving right past the
    // last column goes on at the start of the next row.
    long lineStart = static_cast<long>(row - 1) * kCols + (column - 1);
    long at = lineStart;
    uint8_t attr = 0;
    const auto put = [&](uint8_t ch) {
        // A cell off the screen is dropped but still counted, so the ones after it keep their
        // places.
        if (at >= 0 && at < static_cast<long>(kCols) * platform::CellScreen::kRows)
            screen.setCell(static_cast<int>(at % kCols) + 1, static_cast<int>(at / kCols) + 1, {ch, attr});
        ++at;
    };
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t b = data[i];
        if (b <= packed::kLastForeground) {
            attr = static_cast<uint8_t>((attr & 0xF0) | b);
        } else if (b <= packed::kLastBackground) {
            // 0x8F keeps blink and foreground: attribute 0x07 and byte 17 give 0x17.
            attr = static_cast<uint8_t>((attr & 0x8F) | (b - packed::kFirstBackground) << 4);
        } else if (b == packed::kNewLine) {
            // A new line returns to the starting column, not to column 1.
            lineStart += kCols;
            at = lineStart;
        } else if (b == packed::kBlanks) {
            if (++i >= data.size()) break;
            // The count byte is one less than the run, so 0 draws one blank and 255 draws 256. The
            // counter is an int because it has to go below 0 to stop.
            for (int n = data[i]; n >= 0; --n) put(' ');
        } else if (b == packed::kRepeat) {
            if (i + 2 >= data.size()) break;
            const uint8_t count = data[i + 1], ch = data[i + 2];
            i += 2;
            for (int n = count; n >= 0; --n) put(ch);
        } else if (b == packed::kBlink) {
            attr ^= kBlinkBit;
        } else if (b >= packed::kFirstChar) {
            // Bytes 28 to 31 fit no branch and draw nothing.
            put(b);
        }
    }
}

Picture::Picture(int width, int height, uint8_t attr)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      cells_(static_cast<size_t>(width_) * height_, platform::Cell{' ', attr}) {}

platform::Cell Picture::cell(int col, int row) const {
    if (col < 1 || col > width_ || row < 1 || row > height_) return {};
    return cells_[static_cast<size_t>(row - 1) * width_ + (col - 1)];
}

// Clipping here lets text, repeat and frame run past the edges without checks of their own.
void Picture::put(int col, int row, platform::Cell c) {
    if (col < 1 || col > width_ || row < 1 || row > height_) return;
    cells_[static_cast<size_t>(row - 1) * width_ + (col - 1)] = c;
}

Picture& Picture::text(int col, int row, std::string_view s, uint8_t attr) {
    for (size_t i = 0; i < s.size(); ++i) put(col + static_cast<int>(i), row, {static_cast<uint8_t>(s[i]), attr});
    return *this;
}

Picture& Picture::repeat(int col, int row, int count, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < count; ++i) put(col + i, row, {ch, attr});
    return *this;
}

Picture& Picture::frame(int left, int top, int right, int bottom, Frame style, uint8_t attr) {
    struct Box {
        uint8_t topLeft, topRight, bottomLeft, bottomRight, across, down;
    };
    static constexpr Box kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    static constexpr Box kDoubleAcross{0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    const Box& box = style == Frame::Single ? kSingle : kDoubleAcross;
    repeat(left + 1, top, right - left - 1, box.across, attr);
    repeat(left + 1, bottom, right - left - 1, box.across, attr);
    for (int row = top + 1; row < bottom; ++row) {
        put(left, row, {box.down, attr});
        put(right, row, {box.down, attr});
    }
    put(left, top, {box.topLeft, attr});
    put(right, top, {box.topRight, attr});
    put(left, bottom, {box.bottomLeft, attr});
    put(right, bottom, {box.bottomRight, attr});
    return *this;
}

std::vector<uint8_t> Picture::pack() const {
    std::vector<uint8_t> out;
    uint8_t attr = 0;
    // Writes only what differs: from 0x07 to 0x1E it sends 14 and then 17. Blink must be sent on a
    // change alone, because its byte toggles.
    const auto setAttr = [&](uint8_t want) {
        if ((want & 0x0F) != (attr & 0x0F)) out.push_back(want & 0x0F);
        if ((want & 0x70) != (attr & 0x70))
            out.push_back(static_cast<uint8_t>(packed::kFirstBackground + ((want >> 4) & 7)));
        if ((want & kBlinkBit) != (attr & kBlinkBit)) out.push_back(packed::kBlink);
        attr = want;
    };
    for (int row = 1; row <= height_; ++row) {
        if (row > 1) out.push_back(packed::kNewLine);
        for (int col = 1; col <= width_;) {
            const platform::Cell c = cell(col, row);
            int run = 1;
            while (col + run <= width_ && run < kLongestRun && cell(col + run, row) == c) ++run;
            setAttr(c.attr);
            // Two blanks or more take two bytes, other runs three, so repeats pay off from four
            // on. A character below 32 goes through repeat even when single, since as a plain byte
            // it would be read as a code.
            if (c.ch == ' ' && run >= 2) {
                out.insert(out.end(), {packed::kBlanks, static_cast<uint8_t>(run - 1)});
            } else if (run >= 4 || c.ch < packed::kFirstChar) {
                out.insert(out.end(), {packed::kRepeat, static_cast<uint8_t>(run - 1), c.ch});
            } else {
                out.insert(out.end(), static_cast<size_t>(run), c.ch);
            }
            col += run;
        }
    }
    return out;
}

}  // namespace lantra::ui
