/*
 * Small text helpers that mostly take a view and return a new string, leaving their input alone;
 * the word and item takers instead shorten the line they are given, so repeated calls walk through
 * it. Number parsing answers bad input with 0 rather than an error, so a caller can't tell it from
 * a real zero. Widths pass through one clamp before they size a string, which keeps a negative or
 * huge width from becoming a huge allocation. Line splitting comes in two forms that differ in how
 * they treat a lone CR, Ctrl-Z and overlong lines.
 */
#include "platform/text.h"

#include <array>
#include <vector>

namespace lantra::platform {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int clampWidth(int width) { return width < 0 ? 0 : width > static_cast<int>(kMaxText) ? static_cast<int>(kMaxText) : width; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// Cuts at the first separator after the leading blanks, then erases through the blanks that follow
// it. With a comma, " a , b" yields "a " and leaves "b"; with a space, a tab inside a word does
// not end it. Without a separator the whole rest is taken and the line ends up empty. An empty
// result does not mean the line is used up: ",x" yields "" and leaves "x".
std::string takeItem(std::string& line, char separator, bool upper) {
    size_t pos = 0;
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    const size_t end = line.find(separator, pos);
    std::string word = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t rest = end == std::string::npos ? line.size() : end + 1;
    while (rest < line.size() && isSeparator(line[rest])) ++rest;
    line.erase(0, rest);
    return upper ? asciiUpCase(word) : word;
}

}  // namespace

// ---- Numbers -------------------------------------------------------------

std::string intToStr(int32_t value) { return value > 0 ? std::to_string(value) : "0"; }

std::string signedToStr(int32_t value) { return std::to_string(value); }

int32_t valOrZero(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return 0;
    if (text[i] == '$') {
        ++i;
        const size_t digits = text.size() - i;
        // Eight digits fill 32 bits exactly, so the shifts below lose nothing. The pattern is then
        // read as signed: "$FFFFFFFF" gives -1.
        if (digits == 0 || digits > 8) return 0;
        uint32_t v = 0;
        for (; i < text.size(); ++i) {
            const int d = hexValue(text[i]);
            if (d < 0) return 0;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        // Negated while unsigned, where wrapping is well defined; negating a signed minimum would
        // not be.
        if (negative) v = 0u - v;
        return static_cast<int32_t>(v);
    }
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long input.
        // 2147483648 itself must pass here because "-2147483648" is valid; without the minus sign
        // the INT32_MAX test below turns it into 0.
        if (v > 2147483648LL) return 0;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

int32_t strToInt(std::string_view text) { return valOrZero(trim(text)); }

std::string twoDigits(int32_t value) {
    std::string s = std::to_string(value);
    // Pads by text length, not by value, so -5 is already two characters and stays "-5".
    return s.size() < 2 ? "0" + s : s;
}

std::string hexByte(uint8_t value) {
    return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

uint8_t hexToByte(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        const int d = hexValue(c);
        // A long text may wrap the unsigned value, which is harmless as only the low 8 bits are
        // kept: "1FF" gives FFh.
        if (d >= 0) value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint8_t>(value);
}

// ---- Padding and trimming ------------------------------------------------

std::string replicate(char c, int count) { return std::string(static_cast<size_t>(clampWidth(count)), c); }

std::string padLeft(std::string_view text, int width, char fill) {
    const size_t w = static_cast<size_t>(clampWidth(width));
    // Text already at the width or beyond is returned whole, so the result can be longer than
    // width; a caller needing a fixed field must cut it.
    if (text.size() >= w) return std::string(text);
    return std::string(w - text.size(), fill) + std::string(text);
}
std::string padLeft(std::string_view text, int width) { return padLeft(text, width, ' '); }

std::string padRight(std::string_view text, int width, char fill) {
    const size_t w = static_cast<size_t>(clampWidth(width));
    if (text.size() >= w) return std::string(text);
    return std::string(text) + std::string(w - text.size(), fill);
}
std::string padRight(std::string_view text, int width) { return padRight(text, width, ' '); }

std::string centre(std::string_view text, int width, char fill, bool fillRight) {
    const int w = clampWidth(width);
    const int len = static_cast<int>(text.size());
    std::string s(text);
    // An odd remainder goes to the right: "abc" in width 8 gets 5 / 2 = 2 fill characters in
    // front, and fillRight adds the other 3 behind.
    if (len < w) s = padLeft(text, len + (w - len) / 2, fill);
    if (fillRight) {
        s = padRight(s, w, fill);
        // Only matters for text longer than width, which padRight leaves uncut.
        s.resize(static_cast<size_t>(w));
    }
    return s;
}
std::string centre(std::string_view text, int width, bool fillRight) { return centre(text, width, ' ', fillRight); }

bool isBlank(char c) { return c == '\0' || c == '\t' || c == ' ' || c == '\xFF'; }

std::string trimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return std::string(text.substr(i));
}

std::string trimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && isBlank(text[n - 1])) --n;
    return std::string(text.substr(0, n));
}

std::string trim(std::string_view text) { return trimLeft(trimRight(text)); }

char lastChar(std::string_view text) { return text.empty() ? '\0' : text.back(); }

// ---- Case ----------------------------------------------------------------

char upCaseChar(char c) {
    // The cast is needed because char may be signed, in which case bytes from 80h up would be
    // negative and match no case.
    switch (static_cast<unsigned char>(c)) {
    case 0x81: return '\x9A';
    case 0x82: return '\x90';
    case 0x84: return '\x8E';
    case 0x86: return '\x8F';
    case 0x87: return '\x80';
    case 0x91: return '\x92';
    case 0x94: return '\x99';
    case 0xA4: return '\xA5';
    default: return asciiUpCaseChar(c);
    }
}

std::string upCaseStr(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = upCaseChar(c);
    return s;
}

char asciiUpCaseChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string asciiUpCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = asciiUpCaseChar(c);
    return s;
}

// ---- Words ---------------------------------------------------------------

std::string nextWord(std::string& line, bool upper) { return takeItem(line, ' ', upper); }

std::string nextItem(std::string& line, bool upper) { return takeItem(line, ',', upper); }

// ---- Dates and times -----------------------------------------------------

std::string dateText(const DosDateTime& t) {
    return padLeft(std::to_string(t.month), 2, '0') + "-" + padLeft(std::to_string(t.day), 2, '0') + "-" +
           padLeft(std::to_string(t.year % 100), 2, '0');
}

std::string timeText(const DosDateTime& t, bool seconds, bool hundredths) {
    std::string s = twoDigits(t.hour) + ":" + twoDigits(t.minute);
    if (seconds) s += ":" + twoDigits(t.second);
    if (hundredths) s += "." + twoDigits(t.hundredths);
    return s;
}

std::string longDateTime(const DosDateTime& t) {
    const std::string_view day = kDays[static_cast<size_t>(t.weekday % 7)];
    // Maps months 1 to 12 onto indexes 0 to 11: 1 + 11 = 12 gives 0, 12 + 11 = 23 gives 11. The
    // remainder also keeps a month of 0 inside the table, as December.
    const std::string_view month = kMonths[static_cast<size_t>((t.month + 11) % 12)];
    // The year is printed in full, since twoDigits only pads and does not shorten.
    return std::string(day) + ", " + twoDigits(t.day) + " " + std::string(month) + " " + twoDigits(t.year) + " (" +
           twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) + ")";
}

std::vector<std::string> lfLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : bytes) {
        if (c == '\n') {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            current.clear();
        } else if (c != '\r') {
            current += c;
        }
    }
    // Text that ends in LF gives no extra empty line, while empty lines between LFs are kept: "a",
    // LF, LF, "b" gives "a", "" and "b".
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> textFileLines(std::string_view bytes, size_t maxLine) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line has begun
    for (size_t i = 0; i < bytes.size() && bytes[i] != 0x1A; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty
            // line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
            open = false;
            continue;
        }
        open = true;
        // Characters past maxLine are still consumed, so the rest of a long line does not turn
        // into a line of its own.
        if (line.size() < maxLine) line += c;
    }
    // Tests the flag rather than the text, so an unfinished last line counts even when a maxLine
    // of 0 has left it empty.
    if (open) lines.push_back(std::move(line));
    return lines;
}


}  // namespace lantra::platform
