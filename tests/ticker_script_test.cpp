/*
 * Runs the ticker's script parser and its line fitter over two tables of inputs and expected
 * results. The parser must turn a raw line into code, value, text and effect or refuse it. The
 * fitter must cut text to a printable width and keep the colour codes.
 */
#include <gtest/gtest.h>

#include "ticker/script.h"

using namespace lantra::ticker;

// The first two characters need only occur together in the list of codes, so a lone "P" is taken
// but has no effect, while "TP" is refused. The value keeps 16 bits: 70000 - 65536 = 4464. Later
// colons stay in the text.
TEST(TickerScript, LinesAreTakenByTheSubstringRuleAndSplitAtTheFirstColon) {
    const struct {
        const char* line;
        bool taken;
        const char* code;
        uint16_t value;
        const char* text;
        std::optional<Effect> effect;
    } cases[] = {
        {"FI20:Hello", true, "FI", 20, "Hello", kFadeIn},
        {"FO10:", true, "FO", 10, "", kFadeOut},
        {"PT:a:b`F12:c", true, "PT", 0, "a:b`F12:c", kPutText},
        {"PTno colon", true, "PT", 0, "no colon", kPutText},
        {"PA 15 :x", true, "PA", 15, "x", kPause},
        {"PAabc:x", true, "PA", 0, "x", kPause},
        {"PA-1:", true, "PA", 65535, "", kPause},       // a word keeps the low bits
        {"PA70000:", true, "PA", 4464, "", kPause},
        {"SC:`F14:", true, "SC", 0, "`F14:", kSetColour},
        {"T 5:restart", true, "T ", 5, "restart", std::nullopt},  // "T " is part of the list
        {"P", true, "P", 0, "", std::nullopt},
        {" ", true, " ", 0, "", std::nullopt},
        {"pt:lower case", false, "", 0, "", std::nullopt},
        {"Hello world", false, "", 0, "", std::nullopt},
        {"  two blanks", false, "", 0, "", std::nullopt},
        {"TP:reversed", false, "", 0, "", std::nullopt},
        {"", false, "", 0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseScriptLine(c.line);
        // Stops the test on a mismatch, because the lines below dereference parsed.
        ASSERT_EQ(parsed.has_value(), c.taken) << c.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->code, c.code) << c.line;
        EXPECT_EQ(parsed->value, c.value) << c.line;
        EXPECT_EQ(parsed->text, c.text) << c.line;
        EXPECT_EQ(parsed->effect, c.effect) << c.line;
    }
}

// Width counts printed characters only, so "`F12:abc" at width 2 becomes "`F12:ab", and at width 0
// just codes remain. Control characters turn into blanks. With allowClear false the `E: code goes
// but the text after it stays.
TEST(TickerScript, FitToLineKeepsColoursAndDropsWhatCouldLeaveTheLine) {
    const struct {
        std::string text;
        int width;
        bool allowClear;
        std::string expected;
    } cases[] = {
        {"Hello", 79, true, "Hello"},
        {std::string(100, 'x'), 79, true, std::string(79, 'x')},
        {"`F12:" + std::string(100, 'x'), 79, true, "`F12:" + std::string(79, 'x')},
        {"Hi`F1", 79, true, "Hi"},          // cut off at the end
        {"Hi`", 79, true, "Hi"},
        {"`S:a`G1,1:b`X5:c`Y+1:d`D65,80:`C:e", 79, true, "abcde"},
        {"`E:x", 79, true, "`E:x"},
        {"`E:x", 79, false, "x"},
        {"a``b", 79, true, "a``b"},          // prints one backtick
        {"`Qx", 79, true, "``Qx"},           // not a code: both print
        {"`F1x", 79, true, "``F1x"},         // broken code prints as text
        {"`F1234567890123x", 79, true, "``F12345678x"},  // ten characters collected
        {"\x1B[2J\x16\x01\x0C\x06X", 79, true, " [2J    X"},
        {"`F12:abc", 2, true, "`F12:ab"},
        {"`A13:", 0, false, "`A13:"},
        {"Hello`A13:", 0, false, ""},
        {"`e:`a13:", 0, false, "`a13:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitToLine(c.text, c.width, c.allowClear), c.expected) << c.text;
}
