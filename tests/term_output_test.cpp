#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
using platform::CellScreen;
using platform::PcKey;

namespace {

using Mode = lantra::testing::CallerMode;

// One door terminal on a virtual clock with a scripted caller, started as
// the door start-up leaves it: active, attribute 7 on both sides.
struct Rig : lantra::testing::DoorTerminal {
    explicit Rig(Mode mode = Mode::Ansi) : DoorTerminal(mode) {
        events.onWatch = [this] { ++polls; };
    }
    std::string row(int r, int from = 1, int len = 80) const {
        std::string s;
        for (int c = from; c < from + len && c <= 80; ++c) s += static_cast<char>(screen.cell(c, r).ch);
        return s;
    }
    void at(int col, int row) { screen.gotoXY(col, row); }
    // Puts the cursor there on both screens, as if the caller had it there too.
    void place(int col, int row) {
        screen.gotoXY(col, row);
        mirror.feed("\x1B[" + std::to_string(row) + ";" + std::to_string(col) + "H");
    }
    std::string take() {
        std::string s = line.sent();
        line.clearSent();
        return s;
    }
    // What an ANSI caller sees differs from the local screen: empty when not.
    std::string mirrorDiff() {
        mirror.feed(take());
        return mirror.compare(screen) + mirror.cursorDiff(screen.cursorCol(), screen.cursorRow());
    }

    lantra::testing::BothMirrors mirror;
    int polls = 0;
};

std::string esc(std::string_view rest) { return "\x1B" + std::string(rest); }

}  // namespace

// ---------------------------------------------------------------- the write routine

TEST(DoorWrite, EachWriteReachesBothSidesAtOnceAndPollsOnce) {
    Rig r;
    r.line.feed("k");
    r.t.out.write("Hello");
    EXPECT_EQ(r.line.sent(), "Hello");
    EXPECT_EQ(r.row(1, 1, 5), "Hello");
    EXPECT_EQ(r.polls, 1);
    // The poll after the write took the caller's key in.
    EXPECT_EQ(r.t.input.remoteKeys(), "k");

    r.t.out.writeLn(" there");
    EXPECT_EQ(r.line.sent(), "Hello there\r\n");
    EXPECT_EQ(r.screen.cursorRow(), 2);
    EXPECT_EQ(r.screen.cursorCol(), 1);
    EXPECT_EQ(r.polls, 2);
}

TEST(DoorWrite, NoCarrierOrLocalLogonStillDrawsLocally) {
    for (int variant = 0; variant < 3; ++variant) {
        Rig r;
        if (variant == 0) r.line.dropCarrierAt(0);
        if (variant == 1) r.t.state.localLogon = true;
        if (variant == 2) r.t.state.localOnly = true;
        r.t.out.write("`F14:abc");
        EXPECT_EQ(r.line.sent(), "") << variant;
        EXPECT_EQ(r.row(1, 1, 3), "abc") << variant;
        EXPECT_EQ(r.screen.cell(1, 1).attr, 0x0E) << variant;
    }
}

// The sysop's local work (a hot key's form) can run in the middle of a
// frame the program is drawing: what it writes locally never reaches the
// caller, not when the frame ends either, on any terminal.
TEST(DoorWrite, LocalOnlyInsideAFrameNeverReachesTheCaller) {
    for (Mode mode : {Mode::Plain, Mode::Ansi, Mode::Avatar}) {
        Rig r(mode);
        {
            term::OutputFrame frame(r.t.out);
            r.t.out.write("list ");
            const term::SavedScreen saved = r.t.out.saveScreen(1, 1, 80, 25);
            r.t.state.localOnly = true;
            r.t.out.gotoXY(10, 5);
            r.t.out.setForeground(14);
            r.t.out.write("Secret form");
            r.t.out.restoreScreen(saved);
            r.t.state.localOnly = false;
            r.t.out.write("goes on");
            frame.finish();
        }
        const std::string sent = r.line.sent();
        EXPECT_EQ(sent.find("Secret"), std::string::npos) << static_cast<int>(mode) << ": " << sent;
        EXPECT_NE(sent.find("goes on"), std::string::npos) << static_cast<int>(mode) << ": " << sent;
        EXPECT_EQ(r.row(1, 1, 12), "list goes on") << static_cast<int>(mode);
    }
}

// A frame suspended halfway: the caller gets what it drew so far at once,
// in the terminal's codes of then; what follows is sent as written, and
// the frame's rest is sent in the codes of the terminal as it is now.
TEST(DoorWrite, AFrameSuspendedGoesOutAndGoesOnInTheTerminalAsItIsThen) {
    Rig r(Mode::Ansi);
    term::OutputFrame frame(r.t.out);
    r.t.out.setForeground(14);
    r.t.out.write("first half ");
    EXPECT_EQ(r.line.sent(), "");
    std::string atResume;
    {
        const term::FrameSuspension suspended(r.t.out);
        EXPECT_NE(r.line.sent().find("first half"), std::string::npos);
        r.t.out.write("meanwhile ");
        EXPECT_NE(r.line.sent().find("meanwhile"), std::string::npos) << "sent as written";
        r.t.state.ansiMode = false;
        atResume = r.take();
    }
    r.t.out.setForeground(7);
    r.t.out.write("second half");
    EXPECT_EQ(r.line.sent(), "") << "held again";
    frame.finish();
    EXPECT_EQ(r.line.sent(), "second half");
    EXPECT_NE(atResume.find('\x1B'), std::string::npos) << "the first half was drawn for an ANSI caller";
}

// ---------------------------------------------------------------- colour codes

TEST(ColourCodes, CollectionRules) {
    const struct {
        const char* in;
        const char* shown;  // on the local screen, row 1
    } cases[] = {
        {"a``b", "a`b"},
        {"`Qx", "`Qx"},          // not a code letter
        {"`F1x:", "`F1x:"},      // a letter after the digits
        {"`F1`F2:", "`F1`F2:"},  // a backtick inside a code is just an offending character
        {"`:x", "`:x"},
        {"`Fz", "`Fz"},
        {"`F12?", "`F12?"},      // not even a code character
        {"`F7:ok", "ok"},
        {"`H:`L:`h:`l:ok", "ok"},
        {"``F7:", "`F7:"},
    };
    for (const auto& c : cases) {
        Rig r(Mode::Plain);
        r.t.out.write(c.in);
        EXPECT_EQ(r.row(1, 1, static_cast<int>(std::string(c.shown).size()) + 1), std::string(c.shown) + " ") << c.in;
        EXPECT_EQ(r.line.sent(), c.shown) << c.in;
    }
}

TEST(ColourCodes, AttributeCodesPerMode) {
    const struct {
        Mode mode;
        const char* in;
        uint8_t attr;
        const char* sent;
    } cases[] = {
        {Mode::Ansi, "`A31:", 0x1F, "\x1B[1;44m"},
        {Mode::Ansi, "`a112:", 0x70, "\x1B[30;47m"},
        {Mode::Ansi, "`A+31:", 0x1F, "\x1B[1;44m"},
        {Mode::Ansi, "`A+-31:", 0x00, "\x1B[30m"},  // a sign in the middle: 0
        {Mode::Ansi, "`A:", 0x00, "\x1B[30m"},      // no argument: 0
        {Mode::Ansi, "`A287:", 0x1F, "\x1B[1;44m"},  // low 8 bits
        {Mode::Plain, "`A31:", 0x07, ""},             // plain: A does nothing at all
        {Mode::Plain, "`F14:", 0x0E, ""},             // but F changes the local colour
        {Mode::Ansi, "`F14:", 0x0E, "\x1B[1;33m"},
        {Mode::Ansi, "`F30:", 0x8E, "\x1B[1;5;33m"},  // above 15: blink
        {Mode::Ansi, "`B1:", 0x17, "\x1B[44m"},
        {Mode::Ansi, "`B9:", 0x17, "\x1B[44m"},       // mod 8
        {Mode::Ansi, "`H:", 0x0F, "\x1B[1m"},
        {Mode::Ansi, "`F15:`L:", 0x07, "\x1B[1m\x1B[0;37;40m"},
        {Mode::Avatar, "`A31:", 0x1F, "\x16\x01\x1F"},
        {Mode::Avatar, "`F23:", 0x87, "\x16\x02"},
        // Ten digits after F: the first seven count (1234567 = 0x12D687).
        {Mode::Ansi, "`F1234567890:", 0x87, "\x1B[5m"},
        {Mode::Ansi, "`F1234567890123:", 0x87, "\x1B[5m"},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.t.out.write(std::string(c.in) + "x");
        EXPECT_EQ(r.screen.cell(1, 1).ch, 'x') << c.in;
        EXPECT_EQ(r.screen.cell(1, 1).attr, c.attr) << c.in;
        EXPECT_EQ(r.line.sent(), std::string(c.sent) + "x") << c.in;
        if (c.mode != Mode::Plain) {
            EXPECT_EQ(r.t.state.remoteAttr, c.attr) << c.in;
        }
    }
}

TEST(ColourCodes, CodesSplitAcrossWritesStillWork) {
    Rig r;
    for (const char* part : {"a`", "F", "1", "4", ":b`", "`c"}) r.t.out.write(part);
    EXPECT_EQ(r.row(1, 1, 4), "ab`c");
    EXPECT_EQ(r.screen.cell(1, 1).attr, 0x07);
    EXPECT_EQ(r.screen.cell(2, 1).attr, 0x0E);
    EXPECT_EQ(r.line.sent(), "a\x1B[1;33mb`c");
}

TEST(ColourCodes, CursorCodes) {
    const struct {
        const char* in;
        int fromCol, fromRow, col, row;
    } cases[] = {
        {"`X20:", 5, 5, 20, 5},
        {"`x-1:", 1, 3, 1, 3},    // relative below 1 stays in column 1
        {"`X+3:", 5, 5, 8, 5},
        {"`X-3:", 5, 5, 2, 5},
        {"`Y10:", 5, 5, 5, 10},
        {"`Y-9:", 5, 5, 5, 1},
        {"`G+2,+0:", 7, 4, 9, 4},
        {"`G12,11:", 1, 1, 12, 11},
        {"`G-20,+1:", 7, 4, 1, 5},
        {"`G90,30:", 7, 4, 80, 25},  // clamped
        {"`G5:", 7, 4, 7, 4},       // no comma: ignored
    };
    for (const auto& c : cases) {
        Rig r;
        r.place(c.fromCol, c.fromRow);
        r.t.out.write(c.in);
        EXPECT_EQ(r.screen.cursorCol(), c.col) << c.in;
        EXPECT_EQ(r.screen.cursorRow(), c.row) << c.in;
        EXPECT_EQ(r.mirrorDiff(), "") << c.in;
    }
}

TEST(ColourCodes, ClearAndRepeatCodes) {
    Rig r;
    r.t.out.write("0123456789");
    r.at(4, 1);
    r.t.out.write("`E:");
    EXPECT_EQ(r.row(1, 1, 5), "012  ");
    EXPECT_EQ(r.take(), "0123456789\x1B[K");
    r.t.out.write("x`e12:");  // letters without an argument ignore digits
    EXPECT_EQ(r.take(), "x\x1B[K");
    r.t.out.write("`D65,3:`D66:");
    EXPECT_EQ(r.row(1, 1, 8), "012xAAA ");
    r.t.out.write("`S:");
    EXPECT_EQ(r.row(1), std::string(80, ' '));
    EXPECT_EQ(r.screen.attr(), 3);
}

TEST(ColourCodes, OffPassesBackticksThrough) {
    Rig r;
    r.t.state.colourCodesOn = false;
    r.t.out.write("`F14:x");
    EXPECT_EQ(r.row(1, 1, 6), "`F14:x");
    EXPECT_EQ(r.screen.attr(), 7);
}

TEST(ColourCodes, CentredWrites) {
    const struct {
        std::string in;
        int col;
    } cases[] = {
        {"`C:Hello", 39},
        {"`c:`F14:He`B1:llo`F7:\r\n", 39},  // codes and the line end do not count
        {"`C:" + std::string(80, 'x'), 1},
        {"`C:" + std::string(81, 'x'), 1},
        {"`C:" + std::string(79, 'x'), 2},
        {"`C:", 41},
    };
    for (const auto& c : cases) {
        Rig r;
        r.place(10, 3);
        r.t.out.write(c.in);
        // The move comes first; nothing of the centring code itself is shown.
        int col = 0;
        for (int x = 1; x <= 80; ++x)
            if (r.screen.cell(x, 3).ch != ' ') {
                col = x;
                break;
            }
        if (c.in.size() > 3) {
            EXPECT_EQ(col, c.col) << c.in;
            EXPECT_EQ(r.mirrorDiff(), "") << c.in;
        } else {
            EXPECT_EQ(r.screen.cursorCol(), c.col);
        }
    }
}

// ---------------------------------------------------------------- cursor and clearing

TEST(GotoXY, EncodingPerTerminal) {
    const struct {
        Mode mode;
        int fromCol, fromRow, col, row;
        std::string sent;
    } cases[] = {
        {Mode::Ansi, 10, 5, 10, 5, ""},
        {Mode::Ansi, 10, 5, 1, 5, esc("[5H")},  // ties with ESC[9D, which comes later
        {Mode::Ansi, 5, 5, 1, 1, esc("[H")},
        {Mode::Ansi, 5, 5, 7, 1, esc("[;7H")},
        {Mode::Ansi, 5, 5, 5, 8, esc("[3B")},
        {Mode::Ansi, 5, 8, 5, 5, esc("[3A")},
        {Mode::Ansi, 5, 5, 20, 5, esc("[15C")},
        {Mode::Ansi, 50, 5, 20, 5, esc("[30D")},
        {Mode::Ansi, 30, 10, 12, 20, esc("[20;12H")},
        {Mode::Ansi, 30, 10, 1, 20, esc("[20H")},
        {Mode::Ansi, 30, 10, 100, 30, esc("[25;80H")},
        {Mode::Ansi, 30, 10, 0, 0, esc("[H")},
        {Mode::Avatar, 10, 5, 10, 6, "\x16\x04"},
        {Mode::Avatar, 10, 5, 10, 4, "\x16\x03"},
        {Mode::Avatar, 10, 5, 11, 5, "\x16\x06"},
        {Mode::Avatar, 10, 5, 9, 5, "\x16\x05"},
        {Mode::Avatar, 10, 5, 1, 1, std::string("\x16\x08\x01\x01", 4)},
        {Mode::Avatar, 10, 5, 12, 5, std::string("\x16\x08\x05\x0C", 4)},
        {Mode::Avatar, 10, 5, 10, 5, ""},
        {Mode::Plain, 5, 5, 3, 7, "\r\n\r\n  "},
        {Mode::Plain, 10, 5, 6, 5, "\b\b\b\b"},
        {Mode::Plain, 10, 5, 14, 5, "    "},
        {Mode::Plain, 10, 5, 10, 5, ""},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.at(c.fromCol, c.fromRow);
        r.t.state.avatarInsert = c.mode == Mode::Avatar;
        r.t.out.gotoXY(c.col, c.row);
        const std::string what = std::to_string(c.fromCol) + "," + std::to_string(c.fromRow) + " -> " +
                                 std::to_string(c.col) + "," + std::to_string(c.row);
        EXPECT_EQ(r.line.sent(), c.sent) << what;
        EXPECT_EQ(r.screen.cursorCol(), std::clamp(c.col, 1, 80)) << what;
        EXPECT_EQ(r.screen.cursorRow(), std::clamp(c.row, 1, 25)) << what;
        if (c.mode == Mode::Avatar && !c.sent.empty()) {
            EXPECT_FALSE(r.t.state.avatarInsert) << what;
        }
    }
}

TEST(GotoXY, PlainCannotMoveUp) {
    Rig r(Mode::Plain);
    r.at(5, 10);
    r.t.out.gotoXY(8, 3);
    EXPECT_EQ(r.screen.cursorRow(), 10);
    EXPECT_EQ(r.screen.cursorCol(), 8);
    EXPECT_EQ(r.line.sent(), "   ");
}

TEST(GotoXY, StatusLineKeepsTheCursorAboveIt) {
    Rig r;
    r.screen.setWindow(1, 23);
    r.t.state.statusLineShown = true;
    r.t.out.gotoXY(1, 25);
    EXPECT_EQ(r.screen.cursorRow(), 23);
    EXPECT_EQ(r.line.sent(), esc("[23H"));
}

TEST(GotoXY, LocalOnlyOrBeforeStartMovesLocally) {
    for (bool localOnly : {false, true}) {
        Rig r;
        r.t.state.doorActive = localOnly;
        r.t.state.localOnly = localOnly;
        r.t.out.gotoXY(20, 7);
        r.t.out.clrEol();
        r.t.out.clrScr();
        EXPECT_EQ(r.line.sent(), "");
        EXPECT_EQ(r.polls, 0);
    }
}

TEST(GotoXY, AnsiMovesMirrorTheLocalCursor) {
    Rig r;
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        const int col = static_cast<int>(rng() % 84), row = static_cast<int>(rng() % 28);
        // The bottom right cell is left out: a character there scrolls a PC
        // screen at once and a VT one only with the next character, which
        // no cursor move can even out. The door's screens never write there.
        if (col >= 80 && row >= 25) continue;
        r.t.out.gotoXY(col, row);
        r.t.out.write(std::string(1, static_cast<char>('a' + i % 26)));
        ASSERT_EQ(r.mirrorDiff(), "") << "step " << i;
    }
}

TEST(ClrScr, EveryClearInTheStreamHomesOnEveryTerminal) {
    // However a text's clear reaches the output (one write, cut between
    // writes, a character at a time through the code stage), an ANSI caller
    // gets the home right after it.
    const std::vector<std::vector<std::string>> cases = {
        {"ab\x1B[2Jcd"},
        {"ab\x1B[", "2J", "cd"},
        {"ab\x1B", "[2", "Jcd"},
        {"\x1B[2J\x1B[2J`F14:cd"},
        {"a\x1B\x1B[2Jcd"},
        {"a\x1B\x1B[", "2Jcd"},  // the piece ends in two beginnings of a clear
        {"a\x1B", "\x1B[2", "Jcd"},
    };
    for (const auto& writes : cases) {
        Rig r;
        r.place(30, 12);
        std::string all;
        for (const auto& w : writes) {
            r.t.out.write(w);
            all += w;
        }
        const std::string sent = r.line.sent();
        EXPECT_EQ(r.mirrorDiff(), "") << ::testing::PrintToString(all);
        EXPECT_EQ(r.row(1, 1, 2), "cd") << ::testing::PrintToString(all);
        EXPECT_NE(sent.find("\x1B[2J\x1B[H"), std::string::npos);
    }
    // Not a clear: nothing is added.
    Rig r;
    r.t.out.write("\x1B[2K\x1B[J2J");
    EXPECT_EQ(r.line.sent(), "\x1B[2K\x1B[J2J");
}

TEST(DoorWrite, AFullLineLeavesTheCursorWhereEveryTerminalHasIt) {
    // A PC screen moves on to the next line once the last column is
    // written, a VT-family one only with the next character: the door puts
    // the cursor there itself, so a line end or a move that follows lands
    // alike on both.
    Rig r;
    r.place(1, 3);
    r.t.out.write(std::string(80, 'x'));
    EXPECT_EQ(r.line.sent(), std::string(80, 'x') + esc("[4;1H"));
    r.t.out.writeLn();
    r.t.out.write("next");
    r.t.out.gotoXY(70, 5);
    r.t.out.write(std::string(11, 'y'));
    r.t.out.write("\bz");
    EXPECT_EQ(r.mirrorDiff(), "");
    EXPECT_EQ(r.row(5, 1, 4), "next");
    EXPECT_EQ(r.row(6, 1, 1), "z");
}

TEST(DoorWrite, TextWrapsAndScrollsAtItsRowEndsOnly) {
    // Text reaches the local screen a row at a time: what it sends and
    // draws must be what each character written alone would give.
    const struct {
        int col, row;
        std::string text, sent;
        int endCol, endRow;
    } cases[] = {
        {71, 3, "0123456789", "0123456789" + esc("[4;1H"), 1, 4},             // ends in column 80
        {75, 3, "0123456789", "012345" + esc("[4;1H") + "6789", 5, 4},        // goes on past it
        {1, 1, std::string(200, 'w'), std::string(80, 'w') + esc("[2;1H") + std::string(80, 'w') + esc("[3;1H") +
                                          std::string(40, 'w'), 41, 3},
        {75, 25, "0123456789", "0123456789", 5, 25},  // the screen scrolls: the next character settles it
        {70, 3, "01\x1B[1;31m2345\r\n", "01\x1B[1;31m2345\r\n", 1, 4},    // a sequence, a line end in it
        {75, 3, "01\x1B[1;31m2345\r\n", "01\x1B[1;31m2345" + esc("[4;1H") + "\r\n", 1, 5},
        {70, 3, "ab\tcd\bef", "ab\tcd\bef", 76, 3},  // tab and backspace act in it
        {78, 3, "ab\tc", "ab\tc" + esc("[4;1H"), 1, 4},
    };
    for (const auto& c : cases) {
        Rig r;
        r.place(c.col, c.row);
        r.take();
        r.t.out.write(c.text);
        EXPECT_EQ(r.line.sent(), c.sent) << ::testing::PrintToString(c.text);
        EXPECT_EQ(r.t.out.whereX(), c.endCol) << ::testing::PrintToString(c.text);
        EXPECT_EQ(r.t.out.whereY(), c.endRow) << ::testing::PrintToString(c.text);
        r.t.out.write("z");
        EXPECT_EQ(r.mirrorDiff(), "") << ::testing::PrintToString(c.text);
    }
    // On the bottom row the rows move up under the text.
    Rig r;
    r.place(75, 25);
    r.t.out.write("0123456789");
    EXPECT_EQ(r.row(24, 75, 6), "012345");
    EXPECT_EQ(r.row(25, 1, 5), "6789 ");
}

TEST(DoorWrite, HoweverATextIsCutIntoWritesBothSidesGetTheSame) {
    // Text as display files hold it, with what cuts its runs (colour codes,
    // sequences, line ends, a clear, AVATAR commands, long lines), written
    // whole and in pieces of every few sizes: the caller gets the same
    // bytes and the local screen the same cells.
    const std::string pieces[] = {"\x1B[2J", "\x1B[0;1;33;44m", "\x1B[12;70H", "\x1B[K", "\x1B[3C",  "\r\n",
                                  "`F14:",   "`B1:",           "``",          "\x1B",   "\x1B[25;76H", "\xC4\xC4\xB3\xDB",
                                  "\xFF",    "\x16\x01\x1E",   "\x19-\x05"};
    const auto textOf = [&pieces](size_t kinds) {
        std::mt19937 rng(5);
        std::string text;
        while (text.size() < 20000) {
            if (rng() % 3 == 0)
                text += pieces[rng() % kinds];
            else
                text.append(1 + rng() % 120, static_cast<char>('a' + rng() % 26));
        }
        return text;
    };
    const struct {
        Mode mode;
        bool utf8;
    } callers[] = {{Mode::Ansi, false}, {Mode::Ansi, true}, {Mode::Avatar, false}, {Mode::Plain, false}};
    for (const auto& caller : callers) {
        // AVATAR commands are for AVATAR callers: an ANSI one shows them as
        // text, so the two screens are compared without them.
        const bool mirrored = caller.mode == Mode::Ansi && !caller.utf8;
        const std::string text = textOf(std::size(pieces) - (mirrored ? 2 : 0));
        const auto run = [&](size_t piece, std::string& sent, std::vector<platform::Cell>& cells) {
            Rig r(caller.mode);
            r.t.state.utf8 = caller.utf8;
            for (size_t at = 0; at < text.size(); at += piece) r.t.out.write(std::string_view(text).substr(at, piece));
            sent = r.line.sent();
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col) cells.push_back(r.screen.cell(col, row));
            cells.push_back({static_cast<uint8_t>(r.t.out.whereX()), static_cast<uint8_t>(r.t.out.whereY())});
            if (mirrored) {
                EXPECT_EQ(r.mirrorDiff(), "") << "pieces of " << piece;
            }
        };
        std::string whole;
        std::vector<platform::Cell> wholeCells;
        run(text.size(), whole, wholeCells);
        for (const size_t piece : {1, 2, 7, 81, 4096}) {
            std::string sent;
            std::vector<platform::Cell> cells;
            run(piece, sent, cells);
            EXPECT_EQ(sent, whole) << "pieces of " << piece << ", mode " << static_cast<int>(caller.mode);
            EXPECT_TRUE(cells == wholeCells) << "pieces of " << piece << ", mode " << static_cast<int>(caller.mode);
        }
    }
}

TEST(ClrScr, EncodingPerTerminal) {
    const struct {
        Mode mode;
        std::string sent;
    } cases[] = {
        {Mode::Ansi, ":\b \b" + esc("[0;36;40m") + esc("[2J") + esc("[H")},
        {Mode::Avatar, ":\b \b\x16\x01\x03\x0C"},
        {Mode::Plain, ":\b \b\x16\x01\x03\x0C"},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        int messages = 0;
        r.events.onClearScreen = [&] { ++messages; };
        r.t.out.write("junk");
        r.t.state.avatarInsert = true;
        r.take();
        r.polls = 0;
        r.t.out.clrScr();
        EXPECT_EQ(r.line.sent(), c.sent);
        EXPECT_EQ(r.row(1), std::string(80, ' '));
        EXPECT_EQ(r.screen.attr(), 3);
        EXPECT_EQ(r.t.state.remoteAttr, 3);
        EXPECT_EQ(r.screen.cursorCol(), 1);
        EXPECT_EQ(r.polls, 2);  // the flush and the colon write
        EXPECT_EQ(messages, 1);
        if (c.mode != Mode::Ansi) {
            EXPECT_FALSE(r.t.state.avatarInsert);
        }
    }
    Rig r;
    r.t.out.write("junk");
    r.t.out.clrScr();
    EXPECT_EQ(r.mirrorDiff(), "");
}

TEST(ClrEol, EncodingPerTerminal) {
    const struct {
        Mode mode;
        std::string sent;
    } cases[] = {
        {Mode::Ansi, esc("[K")},
        {Mode::Avatar, "\x16\x07"},
        {Mode::Plain, std::string(5, ' ')},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.t.out.write(std::string(80, 'x'));
        r.at(75, 1);
        r.take();
        r.t.state.avatarInsert = true;
        r.t.out.clrEol();
        EXPECT_EQ(r.line.sent(), c.sent);
        EXPECT_EQ(r.row(1, 74, 7), "x      ");
        EXPECT_EQ(r.screen.cursorCol(), c.mode == Mode::Plain ? 80 : 75);
        if (c.mode == Mode::Avatar) {
            EXPECT_FALSE(r.t.state.avatarInsert);
        }
    }
}

// ---------------------------------------------------------------- attributes

TEST(SendAttribute, Encodings) {
    const struct {
        Mode mode;
        uint8_t remote, current;
        std::string sent;
    } cases[] = {
        {Mode::Ansi, 0x07, 0x07, ""},
        {Mode::Ansi, 0x07, 0x1E, esc("[1;33;44m")},
        {Mode::Ansi, 0x1E, 0x07, esc("[0;37;40m")},  // after a reset both colours: the terminal's own are not 7 on 0
        {Mode::Ansi, 0x07, 0x87, esc("[5m")},
        {Mode::Ansi, 0x8F, 0x0F, esc("[0;1;37;40m")},   // blink off: reset, bright again
        {Mode::Ansi, 0x0F, 0x13, esc("[0;36;44m")},     // bright off
        {Mode::Ansi, 0x17, 0x12, esc("[32m")},
        {Mode::Ansi, 0x70, 0x07, esc("[37;40m")},
        {Mode::Avatar, 0x07, 0x87, "\x16\x02"},
        {Mode::Avatar, 0x07, 0x1E, "\x16\x01\x1E"},
        {Mode::Avatar, 0x07, 0x9E, "\x16\x01\x1E\x16\x02"},
        {Mode::Avatar, 0x87, 0x07, "\x16\x01\x07"},
        {Mode::Plain, 0x07, 0x1E, ""},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.t.state.remoteAttr = c.remote;
        r.t.out.setCurrentAttr(c.current);
        r.t.out.sendAttribute();
        EXPECT_EQ(r.line.sent(), c.sent) << std::hex << int(c.remote) << " -> " << int(c.current);
        EXPECT_EQ(r.t.state.remoteAttr, c.mode == Mode::Plain ? c.remote : c.current);
    }
}

TEST(SendAttribute, AnsiColoursMirrorEveryAttributeChange) {
    Rig r;
    std::mt19937 rng(11);
    for (int i = 0; i < 600; ++i) {
        switch (rng() % 5) {
        case 0: r.t.out.setForeground(static_cast<uint8_t>(rng() % 32)); break;
        case 1: r.t.out.setBackground(static_cast<uint8_t>(rng() % 16)); break;
        case 2: r.t.out.setHighIntensity(); break;
        case 3: r.t.out.setLowIntensity(); break;
        case 4: r.t.out.write("`A" + std::to_string(rng() % 256) + ":"); break;
        }
        r.t.out.write(std::string(1, static_cast<char>('A' + i % 26)));
        if (i % 79 == 78) r.t.out.writeLn();
        ASSERT_EQ(r.mirrorDiff(), "") << "step " << i;
    }
}

TEST(SendAttribute, NotSentWhileLocalOnly) {
    Rig r;
    r.t.state.localOnly = true;
    r.t.out.setForeground(14);
    r.t.out.setBackground(1);
    EXPECT_EQ(r.screen.attr(), 0x1E);
    EXPECT_EQ(r.t.state.remoteAttr, 0x07);
    r.t.state.localOnly = false;
    r.t.out.sendAttribute();
    EXPECT_EQ(r.line.sent(), esc("[1;33;44m"));
}

// ---------------------------------------------------------------- repeat, save and restore

TEST(RepeatChar, AvatarUsesTheRepeatCommandFromThree) {
    const struct {
        Mode mode;
        uint8_t count;
        std::string sent;
    } cases[] = {
        {Mode::Avatar, 5, "\x19*\x05"},
        {Mode::Avatar, 3, "\x19*\x03"},
        {Mode::Avatar, 2, "**"},
        {Mode::Ansi, 5, "*****"},
        {Mode::Plain, 4, "****"},
        {Mode::Ansi, 0, ""},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.t.out.repeatChar('*', c.count);
        EXPECT_EQ(r.line.sent(), c.sent);
        EXPECT_EQ(r.row(1, 1, c.count + 1), std::string(c.count, '*') + " ");
        EXPECT_EQ(r.screen.cursorCol(), c.count + 1);
        EXPECT_EQ(r.polls, 1);
    }
}

TEST(SaveScreen, RestorePutsCellsCursorAndColourBack) {
    Rig r;
    r.t.out.write("`F14:Hello, world");
    r.t.out.gotoXY(3, 2);
    r.t.out.write("`A30:row two");
    const std::string row1 = r.row(1), row2 = r.row(2);
    const auto saved = r.t.out.saveScreen(1, 1, 20, 3);
    r.take();

    r.t.out.clrScr();
    r.t.out.write("`A64:scribble over it all, and more");
    r.take();
    r.t.out.restoreScreen(saved);
    EXPECT_EQ(r.line.sent(), "");  // neither side reaches the caller
    EXPECT_EQ(r.row(1, 1, 20), row1.substr(0, 20));
    EXPECT_EQ(r.row(2, 1, 20), row2.substr(0, 20));
    EXPECT_EQ(r.screen.cell(3, 2).attr, 0x1E);
    EXPECT_EQ(r.row(1, 21, 5), ", and");  // outside the rectangle: untouched
    EXPECT_EQ(r.screen.cursorCol(), 10);
    EXPECT_EQ(r.screen.cursorRow(), 2);
    EXPECT_EQ(r.screen.attr(), 0x1E);
    EXPECT_EQ(r.t.state.remoteAttr, 0x1E);
}

TEST(SaveScreen, WholeScreenRedrawsTheStatusLineInItsMode) {
    Rig r;
    uint8_t mode = 4;
    std::vector<std::pair<int, bool>> redrawn;
    r.events.mode = [&] { return mode; };
    r.events.onStatusPage = [&](int page, bool force) { redrawn.emplace_back(page, force); };
    const auto part = r.t.out.saveScreen(1, 1, 79, 25);
    const auto whole = r.t.out.saveScreen(1, 1, 80, 25);
    mode = 9;
    r.t.out.restoreScreen(part);
    EXPECT_TRUE(redrawn.empty());
    r.t.out.restoreScreen(whole);
    EXPECT_EQ(redrawn, (std::vector<std::pair<int, bool>>{{4, true}}));
}

// ---------------------------------------------------------------- stop keys

TEST(StopKeys, AStopKeyCutsTheOutputAndIsKeptForTheCaller) {
    for (bool local : {false, true}) {
        Rig r;
        r.t.out.setStopKeys("Ss");
        if (local)
            r.keyboard.type("s");
        else
            r.line.feed("s");
        r.t.out.write("Hello");
        // The key came in before the first character, which is still shown.
        EXPECT_EQ(r.line.sent(), "H");
        r.t.out.write("more");
        EXPECT_EQ(r.line.sent(), "H");
        EXPECT_TRUE(r.t.out.stopKeyPressed());
        EXPECT_EQ(r.t.out.waitStopKey(), 's');
        EXPECT_EQ(r.line.purges(), 1);
        EXPECT_TRUE(r.t.state.stopKeys.empty());
        r.t.out.write("again");
        EXPECT_EQ(r.line.sent(), "Hagain");
    }
}

// A long write with stop keys takes in the caller's keys once a block, not
// once a byte: a key typed in the middle stops it within one block, and
// everything typed before it is taken in at the same look.
TEST(StopKeys, AKeyTypedDuringALongWriteStopsItWithinOneBlock) {
    using term::DoorOutput;
    std::string text;
    for (int n = 0; text.size() < 16 * DoorOutput::kStopKeyBlock; ++n)
        text += "\x1B[1;3" + std::to_string(n % 8) + "mLine " + std::to_string(n) + "\r\n";
    for (const size_t typedAfter : {size_t{1}, 5 * DoorOutput::kStopKeyBlock + 17}) {
        Rig r;
        r.t.out.setStopKeys("S");
        size_t sentWhenTyped = 0;
        r.events.onWatch = [&] {
            ++r.polls;
            if (sentWhenTyped == 0 && r.line.sent().size() >= typedAfter) {
                sentWhenTyped = r.line.sent().size();
                r.line.feed("xS");
            }
        };
        r.t.out.write(text);
        ASSERT_GT(sentWhenTyped, 0u) << typedAfter;
        EXPECT_GT(r.line.sent().size(), sentWhenTyped) << typedAfter;
        EXPECT_LE(r.line.sent().size(), sentWhenTyped + DoorOutput::kStopKeyBlock + 1) << typedAfter;
        // A look per block, each taking in every key waiting, and the write's own.
        EXPECT_LE(r.polls, static_cast<int>(r.line.sent().size() / DoorOutput::kStopKeyBlock) + 6) << typedAfter;
        EXPECT_TRUE(r.t.out.stopKeyPressed());
        EXPECT_EQ(r.t.out.waitStopKey(), 'S');
        EXPECT_FALSE(r.t.input.keyWaiting()) << "the x before the stop key is thrown away";
    }
}

TEST(StopKeys, OtherKeysAreDiscardedAndOutputGoesOn) {
    Rig r;
    r.t.out.setStopKeys("S");
    r.line.feed("x\x1B[A");
    r.keyboard.press(PcKey{0, platform::scan::Down});
    r.t.out.write("Hello");
    EXPECT_EQ(r.line.sent(), "Hello");
    EXPECT_FALSE(r.t.input.keyWaiting());
    EXPECT_FALSE(r.t.out.stopKeyPressed());
    r.line.feed("S");
    EXPECT_TRUE(r.t.out.stopKeyPressed());
    EXPECT_EQ(r.t.input.readKey(), 'S');  // pushed back, not triggered
    r.t.out.write("on");
    EXPECT_EQ(r.line.sent(), "Helloon");
}

TEST(StopKeys, EmptyListInterruptsNothing) {
    Rig r;
    r.line.feed("S");
    r.t.out.write("Hello");
    EXPECT_EQ(r.line.sent(), "Hello");
    EXPECT_TRUE(r.t.out.stopKeyPressed());
    EXPECT_EQ(r.t.input.readKey(), 'S');
}

TEST(StopKeys, ABreakAfterThePurgeWhenModemSaysSo) {
    Rig r;
    r.t.fossil.setBreakAfterPurge(true);
    r.t.out.setStopKeys("S");
    r.line.feed("S", r.clock.nowMs() + 1000);
    const auto start = r.clock.nowMs();
    EXPECT_EQ(r.t.out.waitStopKey(), 'S');
    EXPECT_EQ(r.line.breaks(), 1);
    EXPECT_EQ(r.clock.nowMs() - start, 1500);
}

// The terminal kind comes from the two modes with AVATAR winning; the list's
// clear codes are the one place both modes count.
TEST(TerminalKind, AvatarWinsAndTheClearCodesFollowBothModes) {
    struct Case {
        bool ansi, avatar;
        term::TerminalKind kind;
        const char* clearCodes;
    };
    for (const Case& c : {Case{false, false, term::TerminalKind::Plain, ""},
                          Case{true, false, term::TerminalKind::Ansi, "\x1B[2J"},
                          Case{false, true, term::TerminalKind::Avatar, "\x0C"},
                          Case{true, true, term::TerminalKind::Avatar, "\x0C\x1B[2J"}}) {
        term::TermState s;
        s.ansiMode = c.ansi;
        s.avatarMode = c.avatar;
        EXPECT_EQ(c.kind, s.terminalKind()) << c.ansi << c.avatar;
        EXPECT_EQ(c.kind, term::encoderFor(s).kind());
        EXPECT_EQ(c.clearCodes, term::clearScreenCodes(s)) << c.ansi << c.avatar;
    }
}

// The editing commands and the cursor's settling after a full line, per
// kind, in code page 437 and in UTF-8 alike: only AVATAR edits in place
// (chat redraws for the others), only ANSI needs the settling move.
TEST(TerminalKind, EditingCommandsAndTheWrapSettlingPerKind) {
    struct Case {
        term::TerminalKind kind;
        bool positions;
        std::string deleteChar, insertMode, scrollUp, settle;
    };
    const std::vector<Case> cases = {
        {term::TerminalKind::Plain, false, "", "", "", ""},
        {term::TerminalKind::Ansi, true, "", "", "", "\x1B[12;1H"},
        {term::TerminalKind::Avatar, true, "\x16\x0E", "\x16\x09", std::string("\x16\x0A\x01\x03\x01\x0B\x50", 7), ""},
    };
    for (const Case& c : cases) {
        for (const bool utf8 : {false, true}) {
            const term::TerminalEncoder& e = term::encoderFor(c.kind, utf8);
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (utf8 ? " UTF-8" : ""));
            EXPECT_EQ(e.positionsCursor(), c.positions);
            EXPECT_EQ(e.deleteChar(), c.deleteChar);
            EXPECT_EQ(e.insertMode(), c.insertMode);
            EXPECT_EQ(e.scrollUp(1, 3, 1, 11, 80), c.scrollUp);
            EXPECT_EQ(e.settlesWrap(), !c.settle.empty());
            EXPECT_EQ(e.settleWrap(12), c.settle);
        }
    }
}
