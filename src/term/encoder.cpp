#include "term/encoder.h"

#include <array>
#include <cstdlib>

#include "platform/utf8.h"
#include "term/avatar.h"
#include "term/emulation.h"

namespace lantra::term {

namespace {

// Command arguments may be zero, such as attribute 0, so the result has to be handled by its
// length and not as a C string.
std::string avatarCommand(std::initializer_list<uint8_t> bytes) {
    std::string s(1, static_cast<char>(avatar::kCommand));
    for (uint8_t b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Colour 3, the colour a form feed clears in.
constexpr uint8_t kClearAttr = 3;

class PlainEncoder final : public TerminalEncoder {
public:
    TerminalKind kind() const override { return TerminalKind::Plain; }
    bool setsColours() const override { return false; }
    std::string attribute(uint8_t, uint8_t) const override { return {}; }
    std::string fullAttribute(uint8_t) const override { return {}; }
    std::string cursorTo(int, int, int, int) const override { return {}; }
    bool positionsCursor() const override { return false; }
    // A plain terminal takes the form feed; the AVATAR colour before it is
    // what every caller is sent.
    std::string clearScreen() const override { return formFeed(); }
    std::string formFeed() const override {
        return avatarCommand({avatar::kSetAttr, kClearAttr}) + static_cast<char>(avatar::kClearScreen);
    }
    std::string clearEol() const override { return {}; }
    std::string repeat(uint8_t ch, uint8_t count) const override { return std::string(count, static_cast<char>(ch)); }
};

class AvatarEncoder final : public TerminalEncoder {
public:
    TerminalKind kind() const override { return TerminalKind::Avatar; }
    bool setsColours() const override { return true; }
    std::string attribute(uint8_t from, uint8_t to) const override {
        if (to == (from | 0x80)) return avatarCommand({avatar::kBlinkOn});
        return fullAttribute(to);
    }
    std::string fullAttribute(uint8_t to) const override {
        std::string s = avatarCommand({avatar::kSetAttr, static_cast<uint8_t>(to & 0x7F)});
        if (to & 0x80) s += avatarCommand({avatar::kBlinkOn});
        return s;
    }
    std::string handBack() const override { return avatarCommand({avatar::kSetAttr, 7}); }
    std::string cursorTo(int col, int row, int fromCol, int fromRow) const override {
        if (col == fromCol && row == fromRow + 1) return avatarCommand({avatar::kDown});
        if (col == fromCol && row == fromRow - 1) return avatarCommand({avatar::kUp});
        if (row == fromRow && col == fromCol + 1) return avatarCommand({avatar::kRight});
        if (row == fromRow && col == fromCol - 1) return avatarCommand({avatar::kLeft});
        return avatarCommand({avatar::kGoto, static_cast<uint8_t>(row), static_cast<uint8_t>(col)});
    }
    bool positionsCursor() const override { return true; }
    std::string clearScreen() const override { return formFeed(); }
    std::string formFeed() const override { return plain_.formFeed(); }
    std::string clearEol() const override { return avatarCommand({avatar::kClearEol}); }
    std::string repeat(uint8_t ch, uint8_t count) const override {
        if (count < 3) return plain_.repeat(ch, count);
        return {static_cast<char>(avatar::kRepeatChar), static_cast<char>(ch), static_cast<char>(count)};
    }
    std::string deleteChar() const override { return avatarCommand({avatar::kDeleteChar}); }
    std::string insertMode() const override { return avatarCommand({avatar::kInsertMode}); }
    std::string scrollUp(int lines, int top, int left, int bottom, int right) const override {
        return avatarCommand({avatar::kScrollUp, static_cast<uint8_t>(lines), static_cast<uint8_t>(top),
                              static_cast<uint8_t>(left), static_cast<uint8_t>(bottom), static_cast<uint8_t>(right)});
    }

private:
    PlainEncoder plain_;
};

class AnsiEncoder final : public TerminalEncoder {
public:
    TerminalKind kind() const override { return TerminalKind::Ansi; }
    bool setsColours() const override { return true; }
    std::string attribute(uint8_t from, uint8_t to) const override {
        const bool bright = to & 0x08, blink = to & 0x80;
        // Bold and blink only go off with a reset, which takes the colours
        // too: after it both are sent, as the terminal's own colours are
        // not the PC's 7 on 0 (xterm's are black on white).
        if ((!bright && (from & 0x08)) || (!blink && (from & 0x80))) return fullAttribute(to);
        std::string params;
        if (bright && !(from & 0x08)) params += "1;";
        if (blink && !(from & 0x80)) params += "5;";
        if ((to & 0x07) != (from & 0x07)) params += colour('3', to & 0x07);
        if ((to & 0x70) != (from & 0x70)) params += colour('4', (to >> 4) & 0x07);
        if (!params.empty()) params.pop_back();
        return "\x1B[" + params + "m";
    }
    std::string fullAttribute(uint8_t to) const override {
        std::string params = "0;";
        if (to & 0x08) params += "1;";
        if (to & 0x80) params += "5;";
        params += colour('3', to & 0x07) + colour('4', (to >> 4) & 0x07);
        params.pop_back();
        return "\x1B[" + params + "m";
    }
    std::string handBack() const override { return "\x1B[0m"; }
    // 01h-1Fh and 7Fh: a PC terminal draws their glyphs, a VT-family one
    // (PuTTY, xterm) takes them for controls and draws nothing.
    bool uncertainAdvance(uint8_t ch) const override { return (ch < 0x20 || ch == 0x7F) && platform::needsUtf8(ch); }
    std::string cursorTo(int col, int row, int fromCol, int fromRow) const override {
        // Candidates in order of preference; the shortest wins, the earlier
        // on a tie.
        std::string best = "\x1B[" + std::to_string(row) + ";" + std::to_string(col) + "H";
        const auto offer = [&best](std::string candidate) {
            if (candidate.size() < best.size()) best = std::move(candidate);
        };
        if (col == 1) offer("\x1B[" + std::to_string(row) + "H");
        if (row == 1) offer("\x1B[;" + std::to_string(col) + "H");
        if (col == 1 && row == 1) offer("\x1B[H");
        if (col == fromCol) offer("\x1B[" + std::to_string(std::abs(row - fromRow)) + (row < fromRow ? "A" : "B"));
        if (row == fromRow) offer("\x1B[" + std::to_string(std::abs(col - fromCol)) + (col < fromCol ? "D" : "C"));
        return best;
    }
    bool positionsCursor() const override { return true; }
    bool settlesWrap() const override { return true; }
    // The full form: nothing may be assumed of where the cursor is.
    std::string settleWrap(int row) const override { return "\x1B[" + std::to_string(row) + ";1H"; }
    std::string clearScreen() const override { return std::string(kClearColour) + "\x1B[2J\x1B[H"; }
    // An ANSI terminal is sent the ANSI clear, homed, in the colour the
    // local screen clears in: VT-family terminals take a form feed for a
    // line feed, and none of them knows the AVATAR colour.
    std::string formFeed() const override { return clearScreen(); }
    std::string clearEol() const override { return "\x1B[K"; }
    std::string repeat(uint8_t ch, uint8_t count) const override { return std::string(count, static_cast<char>(ch)); }

private:
    // A PC colour as an SGR parameter ("3" or "4", the ANSI digit, ";").
    static std::string colour(char which, int pc) { return {which, static_cast<char>('0' + kColourMap[pc]), ';'}; }
    static constexpr std::string_view kClearColour = "\x1B[0;36;40m";
};

// A kind's encoder for a terminal in UTF-8: the commands are the kind's
// own, every printed character goes out as its Unicode glyph.
class Utf8Encoder final : public TerminalEncoder {
public:
    explicit Utf8Encoder(const TerminalEncoder& base) : base_(base) {}
    TerminalKind kind() const override { return base_.kind(); }
    bool setsColours() const override { return base_.setsColours(); }
    std::string attribute(uint8_t from, uint8_t to) const override { return base_.attribute(from, to); }
    std::string fullAttribute(uint8_t to) const override { return base_.fullAttribute(to); }
    std::string handBack() const override { return base_.handBack(); }
    std::string cursorTo(int col, int row, int fromCol, int fromRow) const override {
        return base_.cursorTo(col, row, fromCol, fromRow);
    }
    bool positionsCursor() const override { return base_.positionsCursor(); }
    bool settlesWrap() const override { return base_.settlesWrap(); }
    std::string settleWrap(int row) const override { return base_.settleWrap(row); }
    std::string deleteChar() const override { return base_.deleteChar(); }
    std::string insertMode() const override { return base_.insertMode(); }
    std::string scrollUp(int lines, int top, int left, int bottom, int right) const override {
        return base_.scrollUp(lines, top, left, bottom, right);
    }
    std::string clearScreen() const override { return base_.clearScreen(); }
    std::string formFeed() const override { return base_.formFeed(); }
    std::string clearEol() const override { return base_.clearEol(); }
    // AVATAR's repeat command carries one byte: a glyph of more is
    // repeated as text.
    std::string repeat(uint8_t ch, uint8_t count) const override {
        if (platform::needsUtf8(ch)) return std::string(count, static_cast<char>(ch));
        return base_.repeat(ch, count);
    }
    bool translatesText() const override { return true; }
    size_t mostTextBytes(size_t n) const override { return platform::kMostUtf8Bytes * n; }
    size_t encodeText(std::string_view printed, char* out) const override {
        return platform::encodeAsUtf8(printed, out);
    }

private:
    const TerminalEncoder& base_;
};

const PlainEncoder kPlain;
const AnsiEncoder kAnsi;
const AvatarEncoder kAvatar;
const Utf8Encoder kPlainUtf8{kPlain};
const Utf8Encoder kAnsiUtf8{kAnsi};
const Utf8Encoder kAvatarUtf8{kAvatar};

}  // namespace

// The kind's numeric value is the index, so both tables must follow the enum's order, and a new
// kind needs an entry in each.
const TerminalEncoder& encoderFor(TerminalKind kind, bool utf8) {
    static const std::array<const TerminalEncoder*, 3> table{&kPlain, &kAnsi, &kAvatar};
    static const std::array<const TerminalEncoder*, 3> utf8Table{&kPlainUtf8, &kAnsiUtf8, &kAvatarUtf8};
    return *(utf8 ? utf8Table : table)[static_cast<size_t>(kind)];
}

// Unlike an encoder's clearScreen(), this sets no colour and adds no cursor home. With both modes
// on, the result is five bytes: the form feed, then ESC[2J.
std::string clearScreenCodes(const TermState& state) {
    std::string codes;
    if (state.avatarMode) codes += static_cast<char>(avatar::kClearScreen);
    if (state.ansiMode) codes += "\x1B[2J";
    return codes;
}

}  // namespace lantra::term
