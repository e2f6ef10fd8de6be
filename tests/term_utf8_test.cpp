// Callers on UTF-8 terminals: what is sent for what the door prints, what
// the door makes of what is typed, and that commands stay the kind's own.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/utf8.h"
#include "support/door_terminal.h"
#include "support/utf8_check.h"
#include "support/vterm_mirror.h"
#include "term/encoder.h"

using namespace lantra;
using lantra::testing::CallerMode;
using platform::PcKey;
using lantra::testing::validUtf8;

namespace {

struct Rig : lantra::testing::DoorTerminal {
    explicit Rig(CallerMode mode = CallerMode::Ansi) : DoorTerminal(mode) { t.state.utf8 = true; }
    std::string keys() {
        std::string got;
        while (t.input.keyWaiting()) got += static_cast<char>(t.input.readKey());
        return got;
    }
};

}  // namespace

TEST(Utf8Output, PrintedCharactersGoOutAsTheirGlyphs) {
    const struct {
        std::string out, wire;
    } cases[] = {
        {"plain text", "plain text"},
        {"\xC9\xCD\xBB", "\u2554\u2550\u2557"},    // box drawing
        {"\xF0 \x1E\x1F", "\u2261 \u25B2\u25BC"},  // the menu mark and the scroll marks
        {"\x01\x02\x7F", "\u263A\u263B\u2302"},
        {"\x82t\xE9", "\u00E9t\u0398"},
        {"\r\n\b\x07", "\r\n\b\x07"},  // what the screen acts on passes as it is
        // A reset in the text is followed by the colours the screen means.
        {"\x1B[1;31m\xB3\x1B[0m\xB3", "\x1B[1;31m\u2502\x1B[0m\x1B[0;37;40m\u2502"},
    };
    for (const auto& c : cases) {
        Rig r;
        r.t.out.write(c.out);
        EXPECT_EQ(r.line.sent(), c.wire) << ::testing::PrintToString(c.out);
    }
    // Every glyph is the one the local screen shows.
    for (int b = 0x80; b < 0x100; ++b) {
        std::string wire;
        platform::appendAsUtf8(static_cast<uint8_t>(b), wire);
        EXPECT_EQ(wire, platform::cp437ToUtf8(static_cast<uint8_t>(b))) << b;
    }
}

TEST(Utf8Output, RunsEncodeAsEachByteWouldWhereverTheyStartAndEnd) {
    // Plain ASCII goes a word at a time: a glyph, a control or the end of
    // the text at any place in a word, and long runs of either, come out as
    // the bytes one by one would.
    std::string text;
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    text += "Welcome to the board\x1B[1;33m\xC4\xC4\xC4\xC4 messages \xDB\xDB\r\n";
    text += std::string(40, 'x') + "\x7F" + std::string(17, '\xB0') + std::string(9, ' ') + "\x1F" + "\x80";
    for (size_t from = 0; from < 24; ++from) {
        for (size_t to = from; to <= text.size(); to += 1 + to % 7) {
            const std::string_view run = std::string_view(text).substr(from, to - from);
            std::string expected;
            for (char c : run) platform::appendAsUtf8(static_cast<uint8_t>(c), expected);
            std::string out(platform::kMostUtf8Bytes * run.size(), '\0');
            out.resize(platform::encodeAsUtf8(run, out.data()));
            ASSERT_EQ(out, expected) << "bytes " << from << " to " << to;
        }
    }
}

TEST(Utf8Output, CommandsStayTheKindsOwn) {
    // ANSI: moves, colours and clears are unchanged; only text is UTF-8.
    Rig ansi;
    ansi.t.out.gotoXY(10, 5);
    ansi.t.out.setForeground(14);
    ansi.t.out.sendAttribute();
    ansi.t.out.repeatChar(0xC4, 3);
    ansi.t.out.clrEol();
    EXPECT_EQ(ansi.line.sent(), "\x1B[5;10H\x1B[1;33m\u2500\u2500\u2500\x1B[K");

    // AVATAR: the commands' bytes are never taken for characters; a repeat
    // of a glyph that needs more than one byte becomes text.
    Rig avatar(CallerMode::Avatar);
    avatar.t.out.gotoXY(10, 5);
    avatar.t.out.repeatChar('-', 5);
    avatar.t.out.repeatChar(0xCD, 3);
    avatar.t.out.write("\x16\x01\x1E\xFE");  // a colour command with its argument, then a glyph
    EXPECT_EQ(avatar.line.sent(), "\x16\x08\x05\x0A\x19-\x05\u2550\u2550\u2550\x16\x01\x1E\u25A0");
}

TEST(Utf8Output, EveryByteStreamGoesOutAsValidUtf8AndLooksTheSame) {
    Rig r;
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        for (int n = 0; n < 40; ++n) {
            const auto b = static_cast<char>(rng() % 256);
            // Text, not codes; NUL and TAB are left to how each terminal draws them.
            if (std::string_view("\x1B`\x0C\x16\x19\t").find(b) == std::string_view::npos && b != '\0') s += b;
        }
        if (r.t.out.whereY() >= 24) r.t.out.gotoXY(1, 1);
        r.t.out.write(s);
    }
    EXPECT_TRUE(validUtf8(r.line.sent()));
    // On a UTF-8 VT terminal, fed the very bytes sent, the caller sees what
    // the local screen shows.
    lantra::testing::VtermMirror xterm(lantra::testing::MirrorMode::Xterm);
    xterm.feedUtf8(lantra::testing::BothMirrors::kStartColours);
    xterm.feedUtf8(r.line.sent());
    EXPECT_EQ(xterm.compare(r.screen), "");
}

TEST(Utf8Input, TypedTextArrivesInCodePage437) {
    const struct {
        std::string typed, keys;
    } cases[] = {
        {"abc\r", "abc\r"},
        {"\u00E9t\u00E9", "\x82t\x82"},
        {"\u00C4\u00D6\u00DC\u00DF", "\x8E\x99\x9A\xE1"},
        {"\u20AC", "?"},                 // no code page form
        {"\u263A\x01", "?" + std::string(1, '\0') + "s"},  // a typed glyph is no control key; ^A is
        {"\xC3(", "?("},                 // broken off by ASCII
        {"\xE2\x82" "a", "?a"},
        {"\x80\xBF", "??"},              // continuations without a lead
        {"\xC0\xAF\xF8", "???"},         // never valid
        {"\xE0\x80\x80", "?"},           // overlong
        {"\xED\xA0\x80", "?"},           // a surrogate
        {"\xF0\x9F\x98\x80" "x", "?x"},  // beyond the code page
        {"\xC3\xC3\xA9", "?\x82"},
        {"\x1B[A\u00E9", std::string(1, '\0') + "H\x82"},
    };
    for (const auto& c : cases) {
        for (size_t cut = 0; cut <= c.typed.size(); ++cut) {
            Rig r;
            r.line.feed(c.typed.substr(0, cut), r.start);
            r.line.feed(c.typed.substr(cut), r.start + 50);
            std::string got = r.keys();
            r.clock.advance(50);
            got += r.keys();
            EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.typed) << " cut at " << cut;
        }
    }
}

TEST(Utf8Input, EditedTextIsStoredInCodePage437) {
    Rig r;
    r.line.feed("Gr\u00FC\u00DFe \u00E0 \u00C9mile\u2122\r");
    std::string text;
    term::editLine(r.t, text, 40, term::charRange(0x20, 0xFF), term::charSet("\r"), ' ', true);
    EXPECT_EQ(text, "Gr\x81\xE1" "e \x85 \x90mile?");
    EXPECT_TRUE(validUtf8(r.line.sent()));  // the echo is UTF-8 as well
}
