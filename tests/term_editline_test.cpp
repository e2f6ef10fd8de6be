/*
 * Runs term::editLine on keys queued beforehand and checks what it leaves behind: the edited text,
 * the returned code, the bytes sent to the caller and the cells on the local screen. The field
 * starts wherever the cursor stands, so the fixture parks it at a fixed place and reads the result
 * back from there. A table of cases runs in each caller mode, with an ANSI caller's output also
 * replayed into mirror terminals and compared with the local screen. Separate tests cover the
 * final cursor position, the backtick when colour codes are off, and keys that arrive over the
 * line.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/vterm_mirror.h"
#include "support/door_terminal.h"
#include "term/terminal.h"

using namespace lantra;
using platform::PcKey;
namespace scan = platform::scan;

namespace {

using Mode = lantra::testing::CallerMode;

constexpr int kCol = 10, kRow = 5;  // where every field starts

struct Rig : lantra::testing::DoorTerminal {
    explicit Rig(Mode mode) : DoorTerminal(mode) {
        t.out.gotoXY(kCol, kRow);
    }
    // Keys pressed on the local keyboard; "\0" then a byte is an extended key.
    void keys(std::string_view k) {
        for (size_t i = 0; i < k.size(); ++i) {
            // A NUL pairs with the byte after it, so ext(scan::Left) + "X" queues two keys, not
            // three. A NUL at the very end has no partner and goes in as a plain key 0.
            if (k[i] == '\0' && i + 1 < k.size())
                keyboard.press(PcKey{0, static_cast<uint8_t>(k[++i])});
            else
                keyboard.press(PcKey{static_cast<uint8_t>(k[i]), 0});
        }
    }
    // Reads the fill characters too, so an expected value has to be padded to the full width:
    // "abc" in a field of 8 reads "abc.....".
    std::string field(int width) const {
        std::string s;
        for (int c = kCol; c < kCol + width; ++c) s += static_cast<char>(screen.cell(c, kRow).ch);
        return s;
    }

};

// Built by count because a "\0" literal converted to std::string would come out empty.
std::string ext(uint8_t s) { return std::string(1, '\0') + static_cast<char>(s); }

// Digits are left out so that "1" can ring the bell. The backtick is in the set, so its refusal in
// the table comes from the colour codes being on, not from this set.
const term::CharSet kLetters = term::charRange('a', 'z') | term::charRange('A', 'Z') | term::charSet(" `");
// Codes 1 to 6 stand for leaving the field without Enter: up, down, Shift-Tab, left past the
// start, right past the end, and a field just filled.
const term::CharSet kEnter = term::charSet("\r\x1B") | term::charRange(1, 6);

}  // namespace

TEST(EditLine, Editing) {
    const std::string home = ext(scan::Home), end = ext(scan::End), left = ext(scan::Left), right = ext(scan::Right),
                      del = ext(scan::Del), ins = ext(scan::Ins), wl = ext(scan::CtrlLeft), wr = ext(scan::CtrlRight);
    const struct {
        const char* what;
        std::string text;
        // Both the longest text allowed and the width of the field compared on the screen.
        uint8_t max;
        // True starts the cursor after the text, false on its first character. A letter typed
        // first replaces the default, so cases that insert press a cursor key before it.
        bool atEnd;
        // Must finish with a key that ends the editing. "full" has no Enter because the "e" fills
        // the fifth place and returns 6.
        std::string keys;
        std::string result;
        uint8_t code;
        std::string shown;  // the field on the screen afterwards
        bool bell;
    } cases[] = {
        {"enter keeps the default", "abc", 8, true, "\r", "abc", 13, "abc.....", false},
        {"the first letter replaces it", "abc", 8, true, "x\r", "x", 13, "x.......", false},
        {"insert before the cursor", "abc", 8, true, left + "X\r", "abXc", 13, "abXc....", false},
        {"home", "abc", 8, true, home + "X\r", "Xabc", 13, "Xabc....", false},
        {"start of the field", "abc", 8, false, right + "X\r", "aXbc", 13, "aXbc....", false},
        {"word left", "hello world", 20, true, wl + "X\r", "hello Xworld", 13, "hello Xworld........", false},
        {"two words left", "hello world", 20, true, wl + wl + "X\r", "Xhello world", 13, "Xhello world........", false},
        {"word right", "hello  world", 20, true, home + wr + "X\r", "hello  Xworld", 13, "hello  Xworld.......", false},
        {"end", "abc", 8, false, end + "X\r", "abcX", 13, "abcX....", false},
        {"backspace", "abc", 8, true, "\b\b\r", "a", 13, "a.......", false},
        {"backspace inside", "abcd", 8, true, left + "\b\r", "abd", 13, "abd.....", false},
        {"backspace at the start", "abc", 8, false, "\b\r", "abc", 13, "abc.....", false},
        {"delete", "abc", 8, false, del + "\r", "bc", 13, "bc......", false},
        {"delete at the end", "abc", 8, true, del + "\r", "abc", 13, "abc.....", false},
        {"^Y clears", "abc", 8, true, "\x19z\r", "z", 13, "z.......", false},
        {"^V overwrites", "abc", 8, true, "\x16" + home + "XY\r", "XYc", 13, "XYc.....", false},
        {"Ins overwrites", "abc", 8, true, ins + home + "X\r", "Xbc", 13, "Xbc.....", false},
        {"overwrite extends", "ab", 8, true, ins + "cd\r", "abcd", 13, "abcd....", false},
        {"full field rings in insert", "abcdefghij", 10, true, home + "Z\r", "abcdefghij", 13, "abcdefghij", true},
        {"full field overwrites", "abcdefghij", 10, true, ins + home + right + "Z\r", "aZcdefghij", 13, "aZcdefghij", false},
        {"not allowed rings", "abc", 8, true, home + "1\r", "abc", 13, "abc.....", true},
        {"a backtick is never allowed with colour codes", "abc", 8, true, home + "`\r", "abc", 13, "abc.....", true},
        {"a terminator does not ring", "abc", 8, true, home + "\x1B", "abc", 27, "abc.....", false},
        {"too long a default is cut", "abcdefghij", 4, true, "\r", "abcd", 13, "abcd", false},
        {"up", "abc", 8, true, ext(scan::Up), "abc", 1, "abc.....", false},
        {"down", "abc", 8, true, ext(scan::Down), "abc", 2, "abc.....", false},
        {"shift-tab", "abc", 8, true, ext(scan::ShiftTab), "abc", 3, "abc.....", false},
        {"left out of the field", "abc", 8, true, home + left, "abc", 4, "abc.....", false},
        {"right out of the text", "abc", 8, false, right + right + right + right, "abc", 5, "abc.....", false},
        {"full", "abc", 5, true, end + "de", "abcde", 6, "abcde", false},
        {"other extended keys are ignored", "abc", 8, true, ext(scan::PgUp) + ext(0x3B) + "\r", "abc", 13, "abc.....", false},
    };
    for (Mode mode : {Mode::Ansi, Mode::Avatar, Mode::Plain}) {
        for (const auto& c : cases) {
            Rig r(mode);
            lantra::testing::BothMirrors mirror;
            // The mirrors never see the fixture's own cursor move, since the sent bytes are
            // cleared next, so they are placed at row 5, column 10 by hand.
            mirror.feed("\x1B[" + std::to_string(kRow) + ";" + std::to_string(kCol) + "H");
            r.line.clearSent();
            r.keys(c.keys);
            // A copy, because editLine changes the text in place and the case is used again for
            // the next mode.
            std::string text = c.text;
            const uint8_t code = term::editLine(r.t, text, c.max, kLetters, kEnter, '.', c.atEnd);
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(static_cast<int>(mode)));
            EXPECT_EQ(text, c.result);
            EXPECT_EQ(code, c.code);
            // An unread key would mean the editing ended too early, for instance on the third
            // Right instead of the fourth.
            EXPECT_TRUE(r.keyboard.empty());
            EXPECT_EQ(r.line.sent().find('\x07') != std::string::npos, c.bell);
            // Plain callers move right by writing blanks, so only ANSI and
            // AVATAR fields keep their text on the screen throughout.
            if (mode == Mode::Plain) continue;
            EXPECT_EQ(r.field(c.max), c.shown);
            if (mode == Mode::Ansi) {
                mirror.feed(r.line.sent());
                EXPECT_EQ(mirror.compare(r.screen), "");
                EXPECT_EQ(mirror.cursorDiff(r.screen.cursorCol(), r.screen.cursorRow()), "");
            }
        }
    }
}

// The cursor starts after "abcd" at offset 4. Two Lefts bring it to offset 2, column 12, and Enter
// leaves it there.
TEST(EditLine, CursorEndsWhereTheEditingIs) {
    Rig r(Mode::Ansi);
    r.keys(ext(scan::Left) + ext(scan::Left) + "\r");
    std::string text = "abcd";
    term::editLine(r.t, text, 8, kLetters, kEnter, ' ');
    EXPECT_EQ(r.screen.cursorCol(), kCol + 2);
    EXPECT_EQ(r.screen.cursorRow(), kRow);
}

TEST(EditLine, BacktickAllowedWithoutColourCodes) {
    Rig r(Mode::Ansi);
    r.t.state.colourCodesOn = false;
    r.keys("a`b\r");
    std::string text;
    EXPECT_EQ(term::editLine(r.t, text, 8, kLetters, kEnter, '_'), 13);
    EXPECT_EQ(text, "a`b");
}

TEST(EditLine, RemoteKeysEditToo) {
    Rig r(Mode::Ansi);
    // Left, then DEL (PuTTY's Backspace) rubs out the character before the
    // cursor; the VT Delete key takes the one under it.
    r.line.feed("xyw\x1B[D\x7FZ\x1B[3~\r");
    std::string text = "old";
    EXPECT_EQ(term::editLine(r.t, text, 8, kLetters, kEnter, '.'), 13);
    EXPECT_EQ(text, "xZ");
    EXPECT_EQ(r.field(8), "xZ......");
}
