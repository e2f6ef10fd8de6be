// The ticker script language: one effect a line, "CCnumber:text", and the
// rules for what a frame may write on the ticker line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lantra::ticker {

// Effect numbers as the ticker keeps them (2 is not used).
enum Effect : uint8_t {
    kFadeIn = 0,
    kFadeOut = 1,
    kPutText = 3,
    kClearText = 4,
    kScatterOut = 5,
    kScatterIn = 6,
    kGoLeft = 7,
    kGoRight = 8,
    kGoMiddle = 9,
    kEnterLeft = 10,
    kEnterRight = 11,
    kSetColour = 12,
    kPause = 13,
};

// A line is taken when its first two characters occur anywhere in here.
inline constexpr std::string_view kScriptCodes = "PT CT FI FO SI SO GL GR GM EL ER PA SC";

struct ScriptLine {
    std::string code;              // the first two characters
    uint16_t value = 0;            // the number before the first colon
    std::string text;              // after the first colon; empty keeps the last text
    std::optional<Effect> effect;  // none for a code that is only a part of the list
};

// The line as the ticker takes it, or nothing for a line it skips.
std::optional<ScriptLine> parseScriptLine(std::string_view line);

// Length of the colour code that starts at text[i] (a backtick) as the
// effects see it: up to and including the next colon, else to the end.
size_t codeLength(std::string_view text, size_t i);

// The bytes to write so that the door output prints at most width
// characters of text and leaves no colour code half collected: control
// bytes are shown as blanks, colour codes that set colours are kept (and
// "`E:" when allowClear), the ones that move the cursor, clear the screen,
// centre or repeat are dropped, an unfinished code at the end is dropped,
// and a backtick that prints is written doubled.
std::string fitToLine(std::string_view text, int width, bool allowClear);

}  // namespace lantra::ticker
