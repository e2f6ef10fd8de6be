// Lantra door kit: keys.
//
// A key is what the caller typed (or the sysop at the local keyboard): a
// character in code page 437, or an extended key (cursor keys, function
// keys, Alt and a letter) given by its PC scan code. The caller's terminal
// sends its own sequences for these (ANSI-BBS, VT220, xterm, PuTTY, the
// Linux console); the kit decodes every one of them to the same Key.
#pragma once

#include <cstdint>

namespace lantra {

struct Key {
    // The character, or 0 for an extended key.
    std::uint8_t ch = 0;
    // The extended key's scan code (see namespace keys), 0 for a character.
    std::uint8_t scan = 0;

    constexpr bool extended() const { return ch == 0; }
    constexpr bool operator==(const Key& other) const { return ch == other.ch && scan == other.scan; }
    constexpr bool operator!=(const Key& other) const { return !(*this == other); }
};

// Scan codes of the extended keys a door usually looks at.
namespace keys {
inline constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
inline constexpr std::uint8_t kHome = 0x47, kEnd = 0x4F, kPageUp = 0x49, kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52, kDelete = 0x53, kShiftTab = 0x0F;
inline constexpr std::uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
inline constexpr std::uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
// Alt and a letter: the PC keyboard's scan code of the letter's key.
constexpr std::uint8_t alt(char letter) {
    constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return upper >= 'A' && upper <= 'Z' ? kLetters[upper - 'A'] : 0;
}
inline constexpr std::uint8_t kEnter = '\r', kEscape = 0x1B, kBackspace = 0x08, kTab = 0x09;
}  // namespace keys

constexpr Key extendedKey(std::uint8_t scan) { return Key{0, scan}; }

}  // namespace lantra
