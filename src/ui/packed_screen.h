// Packed screen images: a byte string that paints a rectangle of the local
// screen's cells (characters with their attributes) straight into video
// memory, and the pictures they are made from. The program's own forms are
// described as pictures in the source and packed once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace lantra::ui {

// The bytes of the packed format.
namespace packed {
inline constexpr uint8_t kLastForeground = 15;   // 0..15: foreground
inline constexpr uint8_t kFirstBackground = 16;  // 16..23: background 0..7
inline constexpr uint8_t kLastBackground = 23;
inline constexpr uint8_t kNewLine = 24;      // to the cell below the start of the line
inline constexpr uint8_t kBlanks = 25;       // 25, n: n + 1 blanks
inline constexpr uint8_t kRepeat = 26;       // 26, n, ch: n + 1 copies of ch
inline constexpr uint8_t kBlink = 27;        // toggles the blink bit
inline constexpr uint8_t kFirstChar = 32;    // 32..255: the character itself
}  // namespace packed

// Decodes packed data into the screen's cells with the first cell at the
// 1-based column and row. Lines are a screen row apart; nothing is sent to
// the caller and the cursor stays where it is. Cells past the screen are
// dropped.
void unpackScreen(platform::CellScreen& screen, std::span<const uint8_t> data, int column, int row);

// A rectangle of cells to be packed, drawn with 1-based coordinates inside it.
class Picture {
public:
    Picture(int width, int height, uint8_t attr);

    int width() const { return width_; }
    int height() const { return height_; }
    platform::Cell cell(int col, int row) const;

    Picture& text(int col, int row, std::string_view s, uint8_t attr);
    Picture& repeat(int col, int row, int count, uint8_t ch, uint8_t attr);
    // A box of single lines, or of double lines across with single ones
    // down (the form's outer frame).
    enum class Frame { Single, DoubleAcross };
    Picture& frame(int left, int top, int right, int bottom, Frame style, uint8_t attr);

    // The packed bytes that draw this picture.
    std::vector<uint8_t> pack() const;

private:
    void put(int col, int row, platform::Cell c);

    int width_, height_;
    std::vector<platform::Cell> cells_;
};

}  // namespace lantra::ui
