// The AVATAR/0+ command bytes, named once for the encoder that sends them
// and the local stage that carries them out.
#pragma once

#include <cstdint>

namespace lantra::term::avatar {

inline constexpr uint8_t kClearScreen = 0x0C;  // ^L alone: clear in colour 3, cursor home
inline constexpr uint8_t kCommand = 0x16;      // ^V: an operation byte and its arguments follow
inline constexpr uint8_t kRepeatChar = 0x19;   // ^Y character count

// Operation bytes after ^V (arguments in brackets).
enum Op : uint8_t {
    kSetAttr = 0x01,        // [attribute]; blink off
    kBlinkOn = 0x02,
    kUp = 0x03,
    kDown = 0x04,
    kLeft = 0x05,
    kRight = 0x06,
    kClearEol = 0x07,
    kGoto = 0x08,           // [row, column]
    kInsertMode = 0x09,     // on until the next command
    kScrollUp = 0x0A,       // [lines, top, left, bottom, right]
    kScrollDown = 0x0B,     // [lines, top, left, bottom, right]
    kClearArea = 0x0C,      // [attribute, rows, columns]
    kInitArea = 0x0D,       // [attribute, character, rows, columns]
    kDeleteChar = 0x0E,
    kRepeatPattern = 0x19,  // [length, pattern..., count]
};

}  // namespace lantra::term::avatar
