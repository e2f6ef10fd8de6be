/*
 * Reads ticker script lines and trims text to what the ticker line can hold. parseScriptLine
 * splits a line into code, number and text and looks up the effect. The ticker then changes that
 * text frame by frame, stepping over colour codes with codeLength, and passes the result through
 * fitToLine before it is written. Nothing here keeps state between calls.
 */
#include "ticker/script.h"

#include "platform/text.h"

namespace lantra::ticker {

namespace {

uint8_t upCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// The door output's rules for collecting a colour code.
bool isCodeLetter(uint8_t u) {
    return (u >= 'A' && u <= 'H') || u == 'L' || u == 'S' || u == 'X' || u == 'Y';
}
bool isArgumentChar(uint8_t u) { return (u >= '0' && u <= '9') || u == '+' || u == '-' || u == ','; }
constexpr size_t kCodeLimit = 10;

std::optional<Effect> effectFor(std::string_view code) {
    static constexpr struct {
        std::string_view code;
        Effect effect;
    } table[] = {
        {"FI", kFadeIn},     {"FO", kFadeOut},   {"PT", kPutText},    {"CT", kClearText},  {"SO", kScatterOut},
        {"SI", kScatterIn},  {"GL", kGoLeft},    {"GR", kGoRight},    {"GM", kGoMiddle},   {"EL", kEnterLeft},
        {"ER", kEnterRight}, {"SC", kSetColour}, {"PA", kPause},
    };
    for (const auto& e : table)
        if (e.code == code) return e.effect;
    return std::nullopt;
}

}  // namespace

std::optional<ScriptLine> parseScriptLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    ScriptLine parsed;
    parsed.code = std::string(line.substr(0, 2));
    // The search takes any two neighbouring characters of the list, and a single one as well: "T "
    // or "P" passes here but has no entry in the effect table, so effect stays empty.
    if (kScriptCodes.find(parsed.code) == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(parsed.code.size());
    // The first colon ends the number, so text that opens with a colour code needs a colon before
    // it: "FI:`A7:Hi" gives the text "`A7:Hi", but "FI`A7:Hi" gives only "Hi".
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        parsed.text = std::string(rest);
    } else {
        // A word: out-of-range numbers keep their low 16 bits.
        parsed.value = static_cast<uint16_t>(platform::strToInt(rest.substr(0, colon)));
        parsed.text = std::string(rest.substr(colon + 1));
    }
    parsed.effect = effectFor(parsed.code);
    return parsed;
}

// At least 1 for any i inside the text, so loops that step by it always move on.
size_t codeLength(std::string_view text, size_t i) {
    const size_t colon = text.find(':', i);
    return colon == std::string_view::npos ? text.size() - i : colon - i + 1;
}

// Codes take up no columns, so width 0 still lets colour codes through, and "`A7:Hi" at width 1
// becomes "`A7:H".
std::string fitToLine(std::string_view text, int width, bool allowClear) {
    std::string out;
    int shown = 0;
    // One printed character; false once the line is full.
    const auto print = [&](uint8_t c) {
        if (shown >= width) return false;
        ++shown;
        if (c < 0x20) c = ' ';
        if (c == '`') out.push_back('`');
        out.push_back(static_cast<char>(c));
        return true;
    };
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c != '`') {
            if (!print(c)) break;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) break;  // a code cut off at the end
        const auto second = static_cast<uint8_t>(text[i + 1]);
        const uint8_t letter = upCase(second);
        if (!isCodeLetter(letter)) {
            // "``" prints one backtick; a backtick before anything else prints both.
            if (second == '`') {
                if (!print('`')) break;
            } else if (!print('`') || !print(second)) {
                break;
            }
            i += 2;
            continue;
        }
        size_t k = i + 2;
        while (k < text.size() && isArgumentChar(upCase(static_cast<uint8_t>(text[k])))) ++k;
        if (k >= text.size()) break;  // cut off at the end
        if (text[k] == ':') {
            const bool keep = letter == 'A' || letter == 'F' || letter == 'B' || letter == 'H' || letter == 'L' ||
                              (letter == 'E' && allowClear);
            if (keep) out.append(text.substr(i, k - i + 1));
            i = k + 1;
            continue;
        }
        // Broken code: what was collected (at most ten characters) and the
        // offending character print as text.
        const std::string_view collected = text.substr(i, std::min(k - i, kCodeLimit));
        // For "`A7x" the three collected characters and the x print, giving "``A7x" in four
        // columns. Once the line is full, print refuses the rest, so the loop need not stop early.
        bool full = false;
        for (char ch : collected)
            if (!print(static_cast<uint8_t>(ch))) full = true;
        if (full || !print(static_cast<uint8_t>(text[k]))) break;
        i = k + 1;
    }
    return out;
}

}  // namespace lantra::ticker
