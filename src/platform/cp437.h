// Code page 437, the PC's character set, and Unicode. The table gives the
// glyph the PC text screen shows for every byte, the control range 01h-1Fh
// and 7Fh included (smileys, card suits, arrows, the house); 00h is kept as
// U+0000 and drawn blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lantra::platform {

char32_t cp437ToUnicode(uint8_t b);
// The byte's glyph encoded in UTF-8 (1 to 3 bytes; "\0" for 00h).
std::string_view cp437ToUtf8(uint8_t b);
// The CP437 byte for a code point, or -1 when the code page has none.
// U+0000-U+007F map to themselves (controls as controls); the graphic
// glyphs of the control range map to their bytes too, and a few look-alike
// code points (Greek beta for sharp s, the ohm sign, ...) to the nearest byte.
int unicodeToCp437(char32_t c);

// Whole texts. Invalid UTF-8 and code points without a byte become fallback.
std::string cp437StringToUtf8(std::string_view bytes);
std::string utf8ToCp437(std::string_view utf8, char fallback = '?');

}  // namespace lantra::platform
