// Sysop chat on a generated board: line chat with its colours, word wrap and
// capture log, the split screen on both screens (mirror check), EMSI chat
// and its handshake against scripted peers, what the chat key changes and
// puts back, and the caller's screen repainted afterwards.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door/repaint_caller.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/line_fd.h"
#include "support/board_fixture.h"
#include "support/door_terminal.h"
#include "support/session.h"
#include "support/vterm_mirror.h"
#include "ui/chat.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace scan = platform::scan;
using testing::Session;
using testing::Snapshot;
using testing::TempBoard;
using testing::trimRight;

// Tests append a term= word to this description to choose the caller's terminal, so it must not
// end in a line break.
constexpr const char* kCaller = "1 busy name=\"Tess Tester\" city=Lund speed=38400";
// The byte in front of the chat's notes to the sysop and of the opening lines of a capture log.
const std::string kSquare = "\xFE";

// The search resumes one byte after each match, so overlapping matches count: "aa" is found twice
// in "aaa".
int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The door kit on node 1 of a fresh board with the chat on the chat key,
// started as the door starts; the sysop presses the key at once (with Shift
// when asked).
struct ChatRig {
    explicit ChatRig(const std::string& description = kCaller, std::map<std::string, std::string> env = {})
        : board(description), s(options(board, std::move(env))), chat(s.kit->term(), s.kit->session(), s.kit->sysopKeys(), s.kit->board(), s.speaker) {}

    static testing::SessionOptions options(const TempBoard& board, std::map<std::string, std::string> env) {
        testing::SessionOptions o = board.options();
        o.env = std::move(env);
        return o;
    }

    // Runs the session: start-up, then setup, then the chat key.
    int run(const std::function<void()>& setup = {}) {
        // Keys, line input and snapshots are queued by time, so a test calls local(), remote() and
        // shotAt() before run(). setup comes after doorStart(), so what it changes in the terminal
        // or the exit info is not overwritten by the start-up.
        return s.kit->run([&] {
            s.kit->doorStart();
            if (setup) setup();
            auto& input = s.terminal->input;
            bool done = false;
            // The handler can run again inside its own sysopChat() call, when the key is pressed
            // during a chat. The inner call then sets done early, which does no harm: the loop
            // below looks at it after the outer call has returned.
            input.bindHotKey(scan::AltC, [&] {
                ++chatKeys;
                chat.sysopChat();
                done = true;
            });
            s.keyboard.press(platform::PcKey{0, scan::AltC}, s.clock.nowMs(), shift);
            // Goes on until sysopChat() has returned, so a test that queues nothing to end its
            // chat would wait here.
            while (!done)
                if (!input.keyWaiting()) input.idleWait(platform::kNever);
        });
    }

    void local(double at, const std::string& text) { s.keyboard.type(text, s.at(at)); }
    void localKey(double at, uint8_t scanCode) { s.keyboard.press(platform::PcKey{0, scanCode}, s.at(at)); }
    void remote(double at, const std::string& text) { s.line.feed(text, s.at(at)); }
    void shotAt(double at) { testing::snapshotAt(s, s.at(at), shots); }

    // Rows count from 1, snapshots from 0 in the order taken. at() throws for a snapshot that the
    // session ended too early to take.
    std::string row(int n, size_t shot = 0) const { return trimRight(shots.at(shot).row(n)); }
    // The first row of a snapshot that holds text, 0 when none does.
    int rowWith(const std::string& text, size_t shot = 0) const {
        // Finds text anywhere in a row and does not trim the row, so "abc" is also found in
        // "abcdef" and trailing blanks can be matched.
        for (int r = 1; r <= platform::CellScreen::kRows; ++r)
            if (shots.at(shot).row(r).find(text) != std::string::npos) return r;
        return 0;
    }
    // Replays the bytes sent to the caller up to the snapshot on a second terminal and compares
    // the result with the local screen; empty when they agree. Row 23 is the default end because
    // the status line below it is not the caller's.
    std::string mirrorDiff(size_t shot, int lastRow = 23) const {
        testing::VtermMirror mirror;
        mirror.feed(shots.at(shot).sent);
        return mirror.compare(shots.at(shot).screen, 1, lastRow);
    }
    fs::path nodeDir() const { return board.board.nodeDir(1); }

    // Members are built in this order: s takes its options from board, and chat takes its parts
    // from s. Moving one of the three would hand out something not built yet.
    TempBoard board;
    Session s;
    ui::SysopChat chat;
    std::vector<Snapshot> shots;
    bool shift = false;
    // Counts the runs of the handler, those during a chat included, not the chats held.
    int chatKeys = 0;
};

// A plain terminal cannot show the split screen, so the chat on this board is line chat from the
// start.
std::string plainBoard() { return std::string(kCaller) + " term=ascii"; }

// ---------------------------------------------------------------------------
// Line chat

TEST(LineChat, EachChangeOfSideWritesItsColourOnceAndPromptsFrameTheChat) {
    // An ANSI caller, but the split screen only for AVATAR ones: line chat.
    ChatRig rig(kCaller, {{"TaviChat", "AVT"}});
    rig.local(1.0, "ab");
    rig.remote(1.2, "cd");
    rig.local(1.4, "ef");
    rig.shotAt(1.8);
    rig.local(2.0, "\x1B");
    // With ansiMode set, colour changes reach the line as escape sequences, which are counted
    // below.
    ASSERT_EQ(0, rig.run([&] { rig.s.terminal->state.ansiMode = true; }));
    const int r = rig.rowWith("abcdef");
    ASSERT_NE(0, r);
    const Snapshot& shot = rig.shots[0];
    const int col = static_cast<int>(shot.row(r).find("abcdef")) + 1;
    // Two letters a turn: the sysop's "ab" in 12, the caller's "cd" in 3, the sysop's "ef" in 12
    // again.
    const uint8_t expected[] = {12, 12, 3, 3, 12, 12};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], shot.attr(col + i, r)) << i;
    // The sysop's note is on the local screen only.
    EXPECT_NE(0, rig.rowWith(kSquare + " Press ^A for capture, or ^S for splitscreen chat."));
    EXPECT_EQ(std::string::npos, shot.sent.find("Press ^A"));
    const std::string& sent = shot.sent;
    // Each search starts where the one before matched, and a search from npos finds nothing, so
    // checking e covers all three.
    const size_t b = sent.find("ab"), c = sent.find("cd", b), e = sent.find("ef", c);
    ASSERT_NE(std::string::npos, e);
    // One sequence between the start of "ab" and "cd" is the change of side itself; a second would
    // mean that the colour is sent again for a letter of the same side.
    EXPECT_EQ(1, count(sent.substr(b, c - b), "\x1B["));
    EXPECT_EQ(1, count(sent.substr(c, e - c), "\x1B["));
    EXPECT_NE(0, rig.rowWith(term::visibleText(rig.s.kit->session().chatStartPrompt())));
    // Searched in everything sent, not in the snapshot: that was taken at 1.8 s, before the Escape
    // at 2.0 s brought the end prompt.
    EXPECT_NE(std::string::npos, testing::trimRight(rig.s.line.sent()).find(term::visibleText(rig.s.kit->session().chatEndPrompt())));
}

TEST(LineChat, OnlyTheSysopEndsOrSwitchesAndAPlainCallerCannotSplit) {
    ChatRig rig(plainBoard());
    rig.remote(1.0, "\x1B");
    rig.remote(1.3, "\x13");
    rig.remote(1.6, "z");
    // By now the caller has sent Escape and ^S and then a z. If either had worked, the z and the
    // sysop's y would not stand side by side in one line chat.
    rig.local(2.0, "\x13");
    rig.local(2.2, "y");
    rig.shotAt(2.5);
    rig.local(3.0, "\x1B");
    ASSERT_EQ(0, rig.run());
    // The caller's Escape and ^S did nothing; the sysop's ^S neither, on a
    // plain terminal: one line chat, started and ended once.
    EXPECT_NE(0, rig.rowWith("zy"));
    const std::string sent = rig.s.line.sent();
    EXPECT_EQ(1, count(sent, term::visibleText(rig.s.kit->session().chatStartPrompt())));
    EXPECT_EQ(1, count(sent, term::visibleText(rig.s.kit->session().chatEndPrompt())));
    // The sysop's name is written to the caller by the split screen's bar, so its absence shows
    // that the split screen was not drawn even for a moment.
    EXPECT_EQ(std::string::npos, sent.find("Sam Sysop"));
}

TEST(LineChat, CallersBackspaceAsBackspaceOrDel) {
    ChatRig rig(plainBoard());
    // Traced: "abcd" less one is "abc", the x makes "abcx", two DELs leave "ab", and yz makes
    // "abyz". The sysop's backspace then takes the z, leaving "aby".
    rig.remote(1.0, "abcd\x08x\x7F\x7Fyz");
    rig.local(1.5, "\x08");  // the sysop's rubs out the caller's last too
    rig.shotAt(2.0);
    rig.local(2.5, "\x1B");
    ASSERT_EQ(0, rig.run());
    EXPECT_NE(0, rig.rowWith("aby"));
    EXPECT_EQ(0, rig.rowWith("abyz"));
    // Had the rubbed out letters stayed on the screen, "abc" would still be found.
    EXPECT_EQ(0, rig.rowWith("abc"));
}

TEST(LineChat, BackticksAndControlCodesAreNotTyped) {
    ChatRig rig(plainBoard());
    // (The split screen runs here: a DEL after the text would rub it out.)
    rig.remote(1.0, "`A79:x\x06" "A\x0C" "y");
    rig.shotAt(2.0);
    rig.local(2.5, "\x1B");
    ASSERT_EQ(0, rig.run([&] { rig.s.terminal->state.ansiMode = true; }));
    // The backtick, ^F and ^L are gone, while the rest of the would-be colour code stays as plain
    // text.
    const int r = rig.rowWith("A79:xAy");
    ASSERT_NE(0, r);
    // The x is at offset 4 of "A79:xAy", right after the colon that would have ended a colour
    // code. It must still have the caller's colour 3, not 79.
    const int col = static_cast<int>(rig.shots[0].row(r).find("A79:xAy")) + 1;
    EXPECT_EQ(3, rig.shots[0].attr(col + 4, r));  // no colour code ran
}

TEST(LineChat, WordWrapAtTheSeventyNinthCharacterAndTheCaptureLog) {
    // rows is what the screen shows, with trailing blanks trimmed; logged is what the file holds,
    // where the blank at a wrap is kept.
    struct Case {
        std::string typed;
        std::vector<std::string> rows;  // the chat's rows on the screen
        std::vector<std::string> logged;
    };
    const std::string word = "abcdefgh ";
    // Eight times nine characters is 72, so a further "abcdefgh" makes 80, one more than a row
    // takes, and that word moves down whole.
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += word;
    // 70 x's, the hyphen and eight letters fill the 79 columns exactly; the "ij" typed after them
    // forces the wrap. The hyphen stays on the upper row and the letters move down.
    const std::string hyphened = std::string(70, 'x') + "-abcdefgh";
    const std::vector<Case> cases = {
        // The unfinished last word moves to the next line; the part up to
        // the last blank goes to the log.
        {eight + "abcdefgh\r", {trimRight(eight), "abcdefgh"}, {eight, "abcdefgh"}},
        {hyphened + "ij\r", {std::string(70, 'x') + "-", "abcdefghij"}, {std::string(70, 'x') + "-", "abcdefghij"}},
        // A word without a blank or hyphen is broken where it is.
        {std::string(79, 'w') + "v\r", {std::string(79, 'w'), "v"}, {std::string(79, 'w'), "v"}},
        {"short\r", {"short"}, {"short"}},
    };
    for (const Case& c : cases) {
        ChatRig rig(plainBoard());
        // ^A asks for the log's name, which must be complete before the text is typed, or the text
        // would become part of the name. The second ^A, at 2.5 s, closes the log.
        rig.local(1.0, "\x01");
        rig.local(1.1, "chat.log\r");
        rig.local(1.5, c.typed);
        rig.shotAt(2.0);
        rig.local(2.5, "\x01");
        rig.shotAt(2.7);
        rig.local(3.0, "\x1B");
        ASSERT_EQ(0, rig.run());
        // Snapshot 1, at 2.7 s, is the one taken after the log was closed.
        EXPECT_NE(0, rig.rowWith(kSquare + " Logfile closed.", 1));
        const int first = rig.rowWith(c.rows[0]);
        // On failure the whole screen is printed, one row a line with its end marked, since a
        // missing first row tells nothing about where the text went.
        ASSERT_NE(0, first) << c.typed << "\n" << [&] { std::string t; for (int r = 1; r <= 25; ++r) t += rig.row(r) + "|\n"; return t; }();
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(c.rows[i], rig.row(first + static_cast<int>(i))) << c.typed << " row " << i;
        const std::string log = testing::readFile(rig.nodeDir() / "chat.log");
        // The time comes from the session's scripted clock: the name is entered at 1.1 s, which is
        // stamped 14:00:01.
        std::string expected = "\r\n" + kSquare + " Logfile opened at 14:00:01 on 23-Dec-26\r\n" + kSquare +
                               " Chatting with user: Tess Tester\r\n" + std::string(79, '\xC4') + "\r\n";
        for (const auto& l : c.logged) expected += l + "\r\n";
        expected += "\r\n";  // the unfinished line at closing: empty
        EXPECT_EQ(expected, log) << c.typed;
    }
}

TEST(LineChat, CaptureLogNamesTypedAtTheConsole) {
    // writes tells whether a log must result; message is the note the sysop sees after the name,
    // without the square.
    struct Case {
        std::string name;
        std::string message;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"new.log", " Logfile created.", true},
        {"old.log", " Appending to existing logfile.", true},
        {"   ", " CANCELED", false},
        {"nodir/x.log", " Error creating file.", false},
        {"adir", " Error creating file.", false},
        {"fifo", " Error creating file.", false},
    };
    for (const Case& c : cases) {
        ChatRig rig(plainBoard());
        testing::writeFile(rig.nodeDir() / "old.log", "before\r\n");
        fs::create_directory(rig.nodeDir() / "adir");
        // A plain open of a FIFO for writing blocks until there is a reader, and here there is
        // none. The chat has to refuse it, or the session would hang.
        ASSERT_EQ(0, ::mkfifo((rig.nodeDir() / "fifo").c_str(), 0600));
        rig.local(1.0, "\x01");
        // The caller's keys wait while the sysop types the name.
        rig.remote(1.05, "qq");
        rig.local(1.2, c.name + "\r");
        rig.local(1.5, "ok\r");
        rig.shotAt(2.0);
        rig.local(3.0, "\x1B");
        ASSERT_EQ(0, rig.run());
        // For the name of three blanks this match relies on rowWith() not trimming the row.
        EXPECT_NE(0, rig.rowWith(kSquare + " Logfilename: " + c.name)) << c.name;
        EXPECT_NE(0, rig.rowWith(kSquare + c.message)) << c.name;
        // The chat goes on either way, the caller's keys first.
        EXPECT_NE(0, rig.rowWith("qqok")) << c.name;
        const std::string name = c.name;
        if (c.writes) {
            const std::string log = testing::readFile(rig.nodeDir() / name);
            EXPECT_NE(std::string::npos, log.find("qqok\r\n")) << c.name;
            if (name == "old.log") {
                // The old text must still be at offset 0: the log is appended to, not written
                // anew.
                EXPECT_EQ(0u, log.find("before\r\n"));
            }
        }
    }
}

TEST(LineChat, CallerFloodWhileTheSysopTypesTheLogName) {
    ChatRig rig(plainBoard());
    rig.local(1.0, "\x01");
    // The flood arrives while the name is being asked for, from 1.0 to 5.0 s, so its bytes can
    // only wait in the key buffer.
    rig.remote(1.05, std::string(1000, 'f'));
    rig.local(5.0, "flood.log\r");
    // The first Enter ends the row of f's; the "!" on a row of its own shows that the chat still
    // takes keys after the flood.
    rig.local(6.0, "\r!\r");
    rig.local(7.0, "\x01");
    rig.local(8.0, "\x1B");
    ASSERT_EQ(0, rig.run());
    // The wait for the name neither hung nor lost the caller's first keys;
    // what the key buffer could not hold is gone (it stops taking bytes a
    // few short of its limit, so that no byte can push it past).
    const std::string log = testing::readFile(rig.nodeDir() / "flood.log");
    const size_t rule = log.find(std::string(79, '\xC4'));
    ASSERT_NE(std::string::npos, rule);
    // Skips the rule of 79 characters and its line end, 81 bytes in all. The heading before it has
    // an f of its own in "Logfile", which would spoil the count below.
    const std::string chat = log.substr(rule + 81);
    EXPECT_EQ(0u, chat.find(std::string(79, 'f') + "\r\n"));
    const int fs = count(chat, "f");
    EXPECT_GE(fs, static_cast<int>(term::Input::kBufferLimit) - 6);
    EXPECT_LT(fs, 1000);
    EXPECT_NE(std::string::npos, chat.find("\r\n!\r\n"));
}

TEST(LineChat, CallerHangingUpEndsTheSessionWithTheLogClosedWhole) {
    ChatRig rig(plainBoard());
    rig.local(1.0, "\x01");
    rig.local(1.1, "hangup.log\r");
    rig.remote(1.5, "first line\runfinished");
    // No Escape is queued: the lost carrier alone has to end the chat and the session.
    rig.s.line.dropCarrierAt(rig.s.at(2.0));
    ASSERT_EQ(0, rig.run());
    const std::string log = testing::readFile(rig.nodeDir() / "hangup.log");
    // "unfinished" was typed without Enter, yet it must be in the log with a line end.
    EXPECT_NE(std::string::npos, log.find("first line\r\nunfinished\r\n"));
    // The exit information is written once, even though the session ends from inside the chat.
    EXPECT_EQ(1, rig.s.kit->exitInfoWrites());
    EXPECT_NE(std::string::npos, rig.board.log().find("Carrier lost."));
    EXPECT_FALSE(rig.chat.active());
}

// ---------------------------------------------------------------------------
// Split screen

TEST(SplitChat, BarsHalvesAndBothScreensAgree) {
    ChatRig rig;
    rig.local(1.0, "Hello caller");
    rig.remote(1.5, "Hi sysop");
    // The Enter puts the x's on the second row of the sysop's half, row 3. The sysop's text has
    // rows 2 to 11, the caller's 13 to 23, below the bar on row 12.
    rig.local(2.0, "\r" + std::string(10, 'x'));
    rig.shotAt(2.5);
    rig.local(3.0, "\x1B");
    ASSERT_EQ(0, rig.run());
    EXPECT_EQ("", rig.mirrorDiff(0));
    EXPECT_EQ("Sam Sysop", rig.row(1));
    EXPECT_EQ("Tess Tester", rig.row(12));
    // The first, a middle and the last column show that the bars span the whole width, beyond the
    // names.
    for (int col : {1, 40, 80}) {
        EXPECT_EQ(0x70, rig.shots[0].attr(col, 1));
        EXPECT_EQ(0x70, rig.shots[0].attr(col, 12));
    }
    EXPECT_EQ("Hello caller", rig.row(2));
    EXPECT_EQ(std::string(10, 'x'), rig.row(3));
    EXPECT_EQ("Hi sysop", rig.row(13));
    EXPECT_EQ(3, rig.shots[0].attr(1, 13));
}

TEST(SplitChat, EditingKeysWrapAndScroll) {
    // Ends in a blank at 70 characters. With the eleven letters typed after it in the wrap case
    // the row would need 81, so the last word moves down.
    std::string words;
    while (words.size() < 70) words += "word ";  // 70 characters
    struct Case {
        std::string name;
        std::function<void(ChatRig&)> keys;
        std::vector<std::pair<int, std::string>> rows;
    };
    const std::vector<Case> cases = {
        {"insert and delete",
         [](ChatRig& r) {
             // Traced: two Lefts put the cursor on the c, and b is inserted to make "abcd". End
             // and a backspace take the d, X makes "abcX", and Home with Delete takes the a:
             // "bcX".
             r.local(1.0, "acd");
             r.localKey(1.1, scan::Left);
             r.localKey(1.1, scan::Left);
             r.localKey(1.2, scan::Ins);
             r.local(1.3, "b");
             r.localKey(1.4, scan::End);
             r.local(1.5, "\bX");
             r.localKey(1.6, scan::Home);
             r.localKey(1.7, scan::Del);
         },
         {{2, "bcX"}}},
        {"the caller's DEL rubs out at the end of the text and within it; Delete takes the next",
         [](ChatRig& r) {
             r.remote(1.0, "abcd\x7F\r");
             // Two Lefts put the cursor on the c. DEL takes the b before it, and the Delete
             // sequence takes the c under it, which leaves "ad".
             r.remote(1.1, "abcd\x1B[D\x1B[D\x7F\x1B[3~");
         },
         {{13, "abc"}, {14, "ad"}}},
        {"a word moves to the next line",
         [&words](ChatRig& r) { r.local(1.0, words + "abcdefghijk"); },
         {{2, trimRight(words)}, {3, "abcdefghijk"}}},
        {"no blank: the line breaks where it is",
         [](ChatRig& r) { r.local(1.0, std::string(79, 'y') + "zz"); },
         {{2, std::string(79, 'y')}, {3, "zz"}}},
        {"ten rows then a scroll by five",
         [](ChatRig& r) {
             // Ten lines fill rows 2 to 11, and the tenth Enter needs an eleventh row. The half
             // moves up by five, so line5 comes to row 2, line9 to row 6, and "last" goes to row
             // 7.
             for (int i = 0; i < 10; ++i) r.local(1.0, "line" + std::to_string(i) + "\r");
             r.local(1.5, "last");
         },
         {{2, "line5"}, {6, "line9"}, {7, "last"}, {8, ""}, {11, ""}}},
        {"the caller's half scrolls on its own",
         [](ChatRig& r) {
             // The caller's half has eleven rows, so it is the eleventh Enter that scrolls: row5
             // comes to row 13 and row10 to row 18. The sysop's half must not move with it.
             for (int i = 0; i < 11; ++i) r.remote(1.0 + i * 0.01, "row" + std::to_string(i) + "\r");
             r.local(1.5, "sysop");
         },
         {{2, "sysop"}, {13, "row5"}, {18, "row10"}, {19, ""}}},
    };
    for (const Case& c : cases) {
        ChatRig rig;
        c.keys(rig);
        rig.shotAt(2.5);
        rig.local(3.0, "\x1B");
        ASSERT_EQ(0, rig.run());
        EXPECT_EQ("", rig.mirrorDiff(0)) << c.name;
        for (const auto& [row, text] : c.rows) EXPECT_EQ(text, rig.row(row)) << c.name << " row " << row;
    }
}

TEST(SplitChat, CallerFloodingKeysAndCodesKeepsBothScreensAlike) {
    std::string flood;
    // A fixed seed makes the same flood on each run, so that a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        // Bits 16 to 23 of the state. The tests below are made in order: 37 becomes a backtick, 58
        // an Enter, 62 a backspace and 100 a "w", while 203, a multiple of both 7 and 29, becomes
        // a blank.
        const uint8_t b = static_cast<uint8_t>(seed >> 16);
        // Mostly text, with blanks, line ends, backspaces, backticks and
        // every control character among it.
        flood.push_back(static_cast<char>(b % 7 == 0 ? ' ' : b % 29 == 0 ? '\r' : b % 31 == 0 ? '\b' : b % 37 == 0 ? '`' : b < 32 ? b : 'a' + b % 26));
    }
    ChatRig rig;
    rig.remote(1.0, flood);
    rig.local(1.2, "sysop side");
    rig.shotAt(20.0);
    rig.local(21.0, "\x1B");
    ASSERT_EQ(0, rig.run());
    EXPECT_EQ("", rig.mirrorDiff(0));
    EXPECT_EQ("Sam Sysop", rig.row(1));
    EXPECT_EQ("Tess Tester", rig.row(12));
    EXPECT_EQ("sysop side", rig.row(2));
    // No colour code got through: the caller's half is all in cyan.
    for (int r = 13; r <= 23; ++r)
        for (int c = 1; c <= 80; ++c)
            if (rig.shots[0].screen.cell(c, r).ch != ' ') {
                // Blank cells are passed over above, as their colour cannot be seen.
                EXPECT_EQ(3, rig.shots[0].attr(c, r)) << c << "," << r;
            }
}

TEST(SplitChat, InsertMarkOnTheBarAndArrowHotKeysPutBack) {
    ChatRig rig;
    int upCalls = 0;
    rig.localKey(1.0, scan::Ins);
    rig.shotAt(1.5);
    // Pressed while the chat is on, when the test's own action for the key must not run.
    rig.localKey(2.0, scan::Up);
    rig.localKey(2.1, scan::Ins);
    rig.shotAt(2.5);
    rig.local(3.0, "\x1B");
    // The hot key is bound in setup, before the chat starts, so the chat has something to take
    // over and put back.
    ASSERT_EQ(0, rig.run([&] { rig.s.terminal->input.bindHotKey(scan::Up, [&upCalls] { ++upCalls; }); }));
    EXPECT_EQ('I', rig.shots[0].screen.cell(75, 1).ch);
    EXPECT_EQ(0x70, rig.shots[0].attr(75, 1));
    EXPECT_EQ(' ', rig.shots[1].screen.cell(75, 1).ch);
    EXPECT_EQ(0, upCalls);  // the arrow moved the cursor instead
    ASSERT_TRUE(rig.s.terminal->input.hotKey(scan::Up));
    // Called by hand: that some action is bound again would not show that it is the one from
    // before the chat, but the count does.
    rig.s.terminal->input.hotKey(scan::Up)();
    EXPECT_EQ(1, upCalls);
}

TEST(SplitChat, ShortScreensGetTwelveRowsAndAvatarCallersTheirOwnCodes) {
    {
        ChatRig rig;
        rig.local(1.0, "top");
        rig.remote(1.2, "bottom");
        rig.shotAt(1.5);
        rig.local(2.0, "\x1B");
        // A screen length of 10 is too short for two halves, so twelve rows are used: bars on rows
        // 1 and 7, with the text starting on rows 2 and 8.
        ASSERT_EQ(0, rig.run([&] { rig.s.kit->exitInfo().user().setScreenLength(10); }));
        EXPECT_EQ("Sam Sysop", rig.row(1));
        EXPECT_EQ("Tess Tester", rig.row(7));
        EXPECT_EQ("top", rig.row(2));
        EXPECT_EQ("bottom", rig.row(8));
        EXPECT_EQ("", rig.mirrorDiff(0));
    }
    {
        ChatRig rig(std::string(kCaller) + " term=avatar");
        rig.local(1.0, "acd");
        rig.localKey(1.1, scan::Left);
        rig.localKey(1.1, scan::Left);
        rig.localKey(1.2, scan::Ins);
        rig.local(1.3, "b");
        for (int i = 0; i < 10; ++i) rig.remote(1.5, "r" + std::to_string(i) + "\r");
        // With r0 to r9 this makes twelve lines for the eleven rows 13 to 23. One line is scrolled
        // away, not five as for the ANSI caller, so r1 is on top.
        rig.remote(1.6, "r10\rr11");
        rig.shotAt(2.0);
        rig.local(2.5, "\x1B");
        ASSERT_EQ(0, rig.run());
        EXPECT_EQ("abcd", rig.row(2));
        // AVATAR scrolls the caller's half by one line.
        EXPECT_EQ("r1", rig.row(13));
        EXPECT_EQ("r11", rig.row(23));
        const std::string& sent = rig.shots[0].sent;
        // The literal is in two parts because b is a hex digit and would otherwise be read as part
        // of the escape before it.
        EXPECT_NE(std::string::npos, sent.find("\x16\x09" "b"));
        // After the two lead bytes come 1 line, row 13, column 1, row 23 and column 80: the
        // caller's half and nothing of the sysop's.
        EXPECT_NE(std::string::npos, sent.find(std::string("\x16\x0A\x01\x0D\x01\x17\x50", 7)));
    }
}

// ---------------------------------------------------------------------------
// The chat key

TEST(SysopChat, ChoosesTheWayFromTheTerminalShiftAndTaviChat) {
    struct Case {
        std::string name;
        std::string term;
        std::string taviChat;
        bool shift;
        bool split;  // the split screen comes first
    };
    const std::vector<Case> cases = {
        {"ANSI", "ansi", "", false, true},
        {"AVATAR", "avatar", "", false, true},
        {"plain", "ascii", "", false, false},
        {"Shift held", "ansi", "", true, false},
        {"TaviChat=AVT, ANSI caller", "ansi", "AVT", false, false},
        {"TaviChat=ans, ANSI caller", "ansi", "ans", false, true},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> env;
        // An empty entry in the table means that the variable is not set at all, not that it is
        // set to an empty text.
        if (!c.taviChat.empty()) env["TaviChat"] = c.taviChat;
        ChatRig rig(std::string(kCaller) + " term=" + c.term, env);
        rig.shift = c.shift;
        rig.shotAt(1.0);
        rig.local(1.5, "\x13");  // ^S: to the other way
        rig.shotAt(2.0);
        rig.local(2.5, "\x1B");
        ASSERT_EQ(0, rig.run()) << c.name;
        // The sysop's name on row 1 is the mark of the split screen; line chat has no bar there.
        const bool splitFirst = rig.row(1) == "Sam Sysop";
        const bool splitSecond = rig.row(1, 1) == "Sam Sysop";
        EXPECT_EQ(c.split, splitFirst) << c.name;
        // ^S goes to the other way, unless a plain caller cannot split.
        EXPECT_EQ(c.term != "ascii" && !c.split, splitSecond) << c.name;
    }
}

TEST(SysopChat, TimeStandsStillWantsChatIsAnsweredAndTheExternalProgramRuns) {
    {
        ChatRig rig;
        uint16_t before = 0;
        // The chat lasts over three minutes, long enough for a running clock to show in the time
        // left.
        rig.local(200.0, "\x1B");
        ASSERT_EQ(0, rig.run([&] {
            before = rig.s.kit->exitInfo().timeLeft();
            rig.s.kit->exitInfo().setWantsChat(true);
        }));
        EXPECT_EQ(before, rig.s.kit->exitInfo().timeLeft());
        EXPECT_FALSE(rig.s.kit->session().timeFrozen());
        EXPECT_FALSE(rig.s.kit->exitInfo().wantsChat());
    }
    {
        ChatRig rig;
        std::vector<std::vector<std::string>> ran;
        // Notes the command instead of starting a program. No Escape is queued here, since the
        // chat must end by itself once the external program has returned.
        testing::FakeRunner runner(*rig.s.kit, [&ran](const std::vector<std::string>& argv, const std::string&) {
            ran.push_back(argv);
        });
        ASSERT_EQ(0, rig.run([&] { rig.s.kit->config().setExternalChat("chatprog *N"); }));
        ASSERT_EQ(1u, ran.size());
        // The *N of the configured command has become the node number, as an argument of its own.
        EXPECT_EQ((std::vector<std::string>{"chatprog", "1"}), ran[0]);
    }
}

// A terminal tells Shift only with a letter: Alt with a capital is Alt-Shift.
TEST(SysopChat, ConsoleReportsAltShiftLettersAsShiftHeld) {
    platform::KeyDecoder decoder;
    // Escape before a letter stands for Alt held, so this is Alt-Shift-C, Alt-C and a plain
    // capital C. The last must not be reported as Shift, since it is a character and not an Alt
    // key.
    for (char32_t ch : {U'\x1B', U'C', U'\x1B', U'c', U'C'}) decoder.character(ch);
    const std::vector<std::pair<platform::PcKey, bool>> expected = {
        {{0, scan::AltC}, true}, {{0, scan::AltC}, false}, {{'C', 0}, false}};
    for (const auto& [key, shifted] : expected) {
        ASSERT_TRUE(decoder.ready());
        EXPECT_EQ(key, decoder.take());
        // Tells of the key just taken, so it is asked after take().
        EXPECT_EQ(shifted, decoder.lastShifted());
    }
}

TEST(SysopChat, ChatKeyDuringAChatDoesNothing) {
    ChatRig rig;
    rig.localKey(1.0, scan::AltC);
    rig.local(1.5, "\x1B");
    ASSERT_EQ(0, rig.run());
    // The first press, made by run(), started the chat; the second reached the handler while the
    // chat was on, and sysopChat() returned without starting another.
    EXPECT_EQ(2, rig.chatKeys);
    // The second press was used up during the chat, not kept to start a new one afterwards.
    EXPECT_TRUE(rig.s.keyboard.empty());
    // The bar with the sysop's name went to the caller once, so the split screen was not drawn
    // again either.
    EXPECT_EQ(1, count(rig.s.line.sent(), "Sam Sysop"));
}

// ---------------------------------------------------------------------------
// EMSI

TEST(EmsiChat, HandshakeWithScriptedPeers) {
    // requests is how often the chat request must have been sent. A refusal brings a second one;
    // with no answer at all there are three before the handshake gives up after about 30 s.
    struct Case {
        std::string name;
        std::vector<std::pair<double, std::string>> peer;
        bool acknowledged;
        int requests;
        double lasts;  // seconds, at least
    };
    const std::vector<Case> cases = {
        {"acknowledges", {{1.5, "**EMSI_ACKA490\r"}}, true, 1, 1.5},
        {"lower case after noise", {{1.0, "xyz**emsi_acka490\r"}}, true, 1, 1.0},
        {"refuses once, then acknowledges", {{1.0, "**EMSI_NAKEEC3\r"}, {2.0, "**EMSI_ACKA490\r"}}, true, 2, 2.0},
        {"never answers", {}, false, 3, 30.0},
        {"answers too late", {{31.0, "**EMSI_ACKA490\r"}}, false, 3, 30.0},
    };
    for (const Case& c : cases) {
        ChatRig rig;
        for (const auto& [at, bytes] : c.peer) rig.remote(at, bytes);
        // Starts as the opposite of what is expected, so that a handshake which did not return
        // cannot pass.
        bool result = !c.acknowledged;
        platform::TimeMs took = 0;
        const int code = rig.s.kit->run([&] {
            rig.s.kit->doorStart();
            const platform::TimeMs started = rig.s.clock.nowMs();
            result = rig.chat.emsiChatHandshake(true);
            took = rig.s.clock.nowMs() - started;
        });
        ASSERT_EQ(0, code) << c.name;
        EXPECT_EQ(c.acknowledged, result) << c.name;
        EXPECT_EQ(c.requests, count(rig.s.line.sent(), "**EMSI_CHTF5D4\r")) << c.name;
        // The peer's times are set before the session runs, while took starts after doorStart();
        // the 100 ms allow for that difference.
        EXPECT_GE(took, static_cast<platform::TimeMs>(c.lasts * 1000) - 100) << c.name;
        EXPECT_LT(took, 31000) << c.name;
    }
}

// The handshake on a real socket, with a peer that answers what it reads:
// first a refusal, then an acknowledgement of the repeated request.
TEST(EmsiChat, HandshakeOnARealSocket) {
    int sv[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    std::string peerSaw;
    // peerSaw belongs to this thread until the join below; the test reads it after that.
    std::thread peer([&peerSaw, fd = sv[1]] {
        int requests = 0;
        char buf[256];
        // Reads until the door's side is done, answering each new request.
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            peerSaw.append(buf, static_cast<size_t>(n));
            // Counted over everything read so far, because a request may arrive split between two
            // reads.
            const int seen = count(peerSaw, "**EMSI_CHTF5D4\r");
            if (seen > requests && requests < 2) {
                requests = seen;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The first request is refused and the second acknowledged, with noise in front
                // that the door has to skip.
                const std::string answer = requests == 1 ? "**EMSI_NAKEEC3\r" : "noise**EMSI_ACKA490\r";
                if (::write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
            }
        }
        ::shutdown(fd, SHUT_WR);
    });
    platform::SystemClock clock;
    platform::PollWaiter waiter(clock);
    platform::CellScreen screen;
    platform::NullKeyboard keyboard;
    platform::FdLine line(sv[0], true);
    waiter.add(&line);
    waiter.add(&keyboard);
    term::Terminal t(clock, waiter, screen, keyboard, &line);
    platform::DosFiles files;
    platform::SilentSpeaker speaker;
    platform::ExitChain exitChain;
    door::DoorKit kit(t, files, speaker, exitChain, door::ProcessContext{});
    t.fossil.selectPort(0);
    ASSERT_TRUE(t.fossil.initFossil());
    // doorStart() is not called in this test, so the state of a door with a remote caller is set
    // by hand.
    t.state.doorActive = true;
    t.state.localLogon = false;
    ui::SysopChat chat(t, kit.session(), kit.sysopKeys(), kit.board(), speaker);
    const auto started = std::chrono::steady_clock::now();
    bool acknowledged = false;
    // The session ends by throwing ProgramExit. Letting it out of the test would destroy a peer
    // thread not yet joined, which ends the whole test program.
    try {
        acknowledged = chat.emsiChatHandshake(true);
    } catch (const platform::ProgramExit&) {
        ADD_FAILURE() << "the session ended";
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // What is still queued must leave before the sending side is shut down. The shutdown is what
    // ends the peer's read loop; without it the join would not return.
    t.fossil.drainOutput();
    ::shutdown(sv[0], SHUT_WR);
    peer.join();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(2, count(peerSaw, "**EMSI_CHTF5D4\r"));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(EmsiChat, CallerSoftwareShowsItsOwnTypingAndNoAckFallsBackToTheSplitScreen) {
    const auto emsi = [](ChatRig& rig) {
        rig.s.kit->exitInfo().setEmsiSession(true);
        // The chat capability is in lower case and in the middle of the list, so it has to be
        // found whatever its case and place.
        rig.s.kit->exitInfo().setEmsiCapabilities("ZAP,cht,TMO");
    };
    {
        ChatRig rig;
        rig.remote(1.0, "**EMSI_ACKA490\r");
        rig.local(1.5, "hi");
        rig.remote(2.0, "yo");
        rig.shotAt(2.5);
        rig.local(3.0, "\x1B");
        // Comes after the Escape at 3.0 s and answers the message that ends the EMSI chat.
        rig.remote(3.5, "**EMSI_ACKA490\r");
        ASSERT_EQ(0, rig.run([&] { emsi(rig); }));
        EXPECT_EQ("Sam Sysop", rig.row(1));
        EXPECT_EQ(0x70, rig.shots[0].attr(1, 1));
        EXPECT_EQ("hi", rig.row(2));
        EXPECT_EQ("Tess Tester", rig.row(12));
        EXPECT_EQ("yo", rig.row(13));
        const std::string& sent = rig.shots[0].sent;
        // The checks below look from the request on, so that what the start-up sent earlier cannot
        // disturb them.
        const size_t request = sent.find("**EMSI_CHTF5D4\r");
        ASSERT_NE(std::string::npos, request);
        // The names are the sysop's screen only; the sysop's typing goes to
        // the caller, the caller's is not echoed back.
        EXPECT_EQ(std::string::npos, sent.find("Tess Tester", request));
        EXPECT_NE(std::string::npos, sent.find("hi", request));
        EXPECT_EQ(std::string::npos, sent.find("yo", request));
        EXPECT_NE(std::string::npos, rig.s.line.sent().find("**EMSI_TCH3C60\r"));
    }
    {
        ChatRig rig;
        // Taken just after the handshake has given up, at about 30 s; by then the split screen
        // must be up on both sides.
        rig.shotAt(31.0);
        rig.local(31.5, "\x1B");
        ASSERT_EQ(0, rig.run([&] { emsi(rig); }));
        EXPECT_EQ("Sam Sysop", rig.row(1));
        EXPECT_EQ("Tess Tester", rig.row(12));
        EXPECT_EQ("", rig.mirrorDiff(0));
    }
}

// ---------------------------------------------------------------------------
// The caller's screen afterwards

TEST(RepaintCaller, RunsOfCellsAsColourCodes) {
    struct Case {
        std::string name;
        std::function<void(platform::CellScreen&)> draw;
        std::string start;  // what the text starts with
    };
    const auto put = [](platform::CellScreen& s, int col, int row, const std::string& text, uint8_t attr) {
        // Writes cells straight to the screen, from col to the right and without wrapping, so the
        // text has to fit in the row.
        for (size_t i = 0; i < text.size(); ++i) s.setCell(col + static_cast<int>(i), row, {static_cast<uint8_t>(text[i]), attr});
    };
    // The run case shows the limit: four b's are written out, while five c's become one code with
    // the character 99 and the count 5. Backticks are doubled instead of becoming a run, as a
    // single one would start a code.
    const std::vector<Case> cases = {
        {"blank screen: one skip per row", [](platform::CellScreen&) {}, "`g1,2:`g1,1:`y2:`g1,3:`g1,1:`y3:"},
        {"single cells, short and long runs",
         [&](platform::CellScreen& s) { put(s, 1, 1, "abbbbccccc", 7); },
         "abbbb`d99,5:`g1,2:`g1,1:`y2:"},
        {"colours change once per run",
         [&](platform::CellScreen& s) {
             // 0x1F is the 31 of the expected text. The blanks have the same colour, so no second
             // code may come between them and the letters.
             put(s, 1, 1, "xx", 0x1F);
             put(s, 3, 1, "    ", 0x1F);
         },
         "`a31:xx    `a7:`g1,2:"},
        {"a backtick prints as itself",
         [&](platform::CellScreen& s) { put(s, 1, 1, "`````````", 7); },
         "``````````````````"},
        {"three blanks are written",
         [&](platform::CellScreen& s) { put(s, 1, 1, "a   b", 7); },
         "a   b`g1,2:"},
    };
    for (const Case& c : cases) {
        platform::CellScreen screen;
        c.draw(screen);
        std::string text;
        for (const auto& piece : door::repaintText(screen)) {
            EXPECT_LE(piece.size(), 100u + 40u) << c.name;
            text += piece;
        }
        // Position 0 means that the text starts with the expected codes; what follows for the
        // other rows is left open.
        EXPECT_EQ(0u, text.find(c.start)) << c.name << ": " << text.substr(0, 80);
    }
    // Row 23's last cell is never written: the caller's screen would scroll.
    platform::CellScreen full;
    for (int r = 1; r <= 23; ++r) put(full, 1, r, std::string(80, 'Q'), 7);
    std::string text;
    for (const auto& piece : door::repaintText(full)) text += piece;
    EXPECT_NE(std::string::npos, text.find("`y23:`d81,79:"));
    // The last code is eight characters long and must end the text: 79 times Q (81) on row 23, and
    // nothing for column 80.
    EXPECT_EQ(text.size(), text.find("`d81,79:", text.find("`y23:")) + 8);
}

// The caller's rows are the window's: 1 to 23 beside the status line, all
// 25 while it is hidden (the last cell, which cannot be written without a
// scroll, cleared to in its colour).
TEST(RepaintCaller, CallerGetsTheLocalScreenBackByteForByte) {
    for (auto mode : {testing::CallerMode::Ansi, testing::CallerMode::Avatar})
    for (int rows : {23, 25}) {
        SCOPED_TRACE(rows);
        testing::DoorTerminal d(mode);
        auto& out = d.t.out;
        d.screen.setWindow(1, rows);
        out.clrScr();
        out.write("`A31:Title bar`E:`A7:\r\n\r\n  `A14:yellow`A7: and ``backtick``");
        // A full row of one character, which puts a run up to the last column to the test.
        out.write("`G1,10:`A112:" + std::string(80, '\xC4'));
        out.write("`G70,22:`A2:end of row 22....");
        // 79 blocks, so that the last cell of row 23 stays blank.
        out.write("`G1,23:`A4:" + std::string(79, '\xDB'));
        if (rows == 25) out.write("`G1,24:`A14:the ticker`G1,25:`A31:the footer`E:");
        out.write("`G5,6:");
        const platform::CellScreen before = d.screen;
        const uint8_t attr = d.t.state.remoteAttr;
        // The caller's screen is lost (a chat was on it), the local kept.
        d.t.fossil.sendRemote("\x1B[2J junk");
        // Drops the junk too, so the mirror below starts blank and shows what the repaint alone
        // sends.
        d.line.clearSent();
        door::repaintCaller(d.t);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 80; ++c)
                ASSERT_EQ(before.cell(c, r), d.screen.cell(c, r)) << c << "," << r;
        EXPECT_EQ(5, d.screen.cursorCol());
        EXPECT_EQ(6, d.screen.cursorRow());
        EXPECT_EQ(attr, d.t.state.remoteAttr);
        // The mirror is used for the ANSI caller; for the AVATAR caller the test checks the local
        // screen, cursor and colour.
        if (mode == testing::CallerMode::Ansi) {
            testing::VtermMirror mirror;
            mirror.feed(d.line.sent());
            EXPECT_EQ("", mirror.compare(before, 1, rows));
            EXPECT_EQ(5, mirror.cursorCol());
            EXPECT_EQ(6, mirror.cursorRow());
        }
    }
}

}  // namespace
}  // namespace lantra
