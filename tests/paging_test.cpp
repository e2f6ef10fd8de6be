// Paging the sysop and the chat key in whole sessions of the program on a
// generated board with a remote ANSI caller: the page tune and its answers,
// paging off, and a chat over the list that gives the caller the list back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/session.h"
#include "support/vterm_mirror.h"
#include "term/output.h"

namespace lantra {
namespace {

namespace scan = platform::scan;
using testing::Session;
using testing::Snapshot;
using testing::TempBoard;
using testing::trimRight;

constexpr const char* kCaller = "1 busy name=\"Tess Tester\" city=Lund speed=38400\n";
constexpr const char* kPagingText = "Paging SysOp";
constexpr const char* kNotAvailable = "Sorry, the sysop is not available now.";
constexpr const char* kNotAnswered = "Sorry, the SysOp is not available now.";

// The tones the speaker played (the session's end switches it off once more).
std::vector<platform::RecordingSpeaker::Event> tones(const Session& s) {
    std::vector<platform::RecordingSpeaker::Event> out;
    for (const auto& e : s.speaker.events())
        if (e.hertz != 0) out.push_back(e);
    return out;
}

bool shows(const Snapshot& shot, const std::string& text) {
    for (int r = 1; r <= platform::CellScreen::kRows; ++r)
        if (shot.row(r).find(text) != std::string::npos) return true;
    return false;
}

// The caller opens the menu and picks Multiline, Page Sysop.
void pageFromMenu(Session& s, double at) {
    s.line.feed("M", s.at(at));
    s.line.feed("M", s.at(at + 0.3));
    s.line.feed("P", s.at(at + 0.6));
}

TEST(PageSysop, PagingOffRefusesAtOnceWithoutATune) {
    for (const char* hours : {"paging=2", "paging=1 hours=08:00-09:00"}) {
        TempBoard board(std::string("system ") + hours + "\n" + kCaller);
        Session s(board.options());
        std::vector<Snapshot> shots;
        pageFromMenu(s, 1.0);
        testing::snapshotAt(s, s.at(2.0), shots);
        s.line.feed("\x1B", s.at(8.0));
        ASSERT_EQ(0, s.run()) << hours;
        EXPECT_TRUE(shows(shots[0], kNotAvailable)) << hours;
        EXPECT_FALSE(shows(shots[0], kPagingText)) << hours;
        EXPECT_TRUE(tones(s).empty()) << hours;
        EXPECT_FALSE(s.kit->exitInfo().wantsChat()) << hours;
    }
}

TEST(PageSysop, TheTunePlaysUntilTheSysopAnswers) {
    struct Case {
        std::string name;
        bool local;       // the answer comes from the sysop's keyboard
        platform::PcKey key;
        bool chat;        // a chat follows
        bool wantsChat;   // the page stays on record
    };
    const std::vector<Case> cases = {
        {"sysop's c", true, {'c', 0}, true, false},
        {"sysop's C", true, {'C', 0}, true, false},
        {"sysop's a", true, {'a', 0}, false, true},
        {"sysop's Escape", true, {27, 0}, false, true},
        {"caller's space", false, {' ', 0}, false, true},
        {"sysop's chat key", true, {0, scan::AltC}, true, false},
    };
    for (const Case& c : cases) {
        TempBoard board(std::string("system paging=3\n") + kCaller);
        Session s(board.options());
        std::vector<Snapshot> shots;
        bool wantedWhilePaging = false;
        pageFromMenu(s, 1.0);
        testing::snapshotAt(s, s.at(2.5), shots);
        s.when(s.at(2.5), [&] { wantedWhilePaging = s.kit->exitInfo().wantsChat(); });
        // The caller's keys that are not the tune's own do not stop it.
        s.line.feed("c", s.at(2.6));
        if (c.local) {
            s.keyboard.press(c.key, s.at(3.0));
        } else {
            s.line.feed(std::string(1, static_cast<char>(c.key.ch)), s.at(3.0));
        }
        testing::snapshotAt(s, s.at(3.5), shots);
        if (c.chat) s.keyboard.type("\x1B", s.at(4.0));
        testing::snapshotAt(s, s.at(4.5), shots);
        s.line.feed("\x1B", s.at(9.0));
        ASSERT_EQ(0, s.run()) << c.name;

        EXPECT_TRUE(shows(shots[0], kPagingText)) << c.name;
        EXPECT_TRUE(wantedWhilePaging) << c.name;
        const auto played = tones(s);
        ASSERT_FALSE(played.empty()) << c.name;
        // SONG.RA of the board: its first tone is A (440 Hz).
        EXPECT_EQ(440, played.front().hertz) << c.name;
        // Nothing played after the answer; the speaker was left off.
        EXPECT_LE(played.back().at, s.at(3.0)) << c.name;
        const auto& events = s.speaker.events();
        const auto afterAnswer = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.at > s.at(3.0); });
        ASSERT_NE(events.begin(), afterAnswer) << c.name;
        EXPECT_EQ(0, std::prev(afterAnswer)->hertz) << c.name;
        EXPECT_EQ(c.chat, trimRight(shots[1].row(1)) == "Sam Sysop") << c.name;
        EXPECT_EQ(!c.chat, shows(shots[1], kNotAnswered)) << c.name;
        if (c.chat) {
            EXPECT_FALSE(shows(shots[2], kNotAnswered)) << c.name;  // none after a chat either
        }
        EXPECT_EQ(c.wantsChat, s.kit->exitInfo().wantsChat()) << c.name;
    }
}

TEST(PageSysop, UnansweredTuneEndsAtTheLongestTuneTime) {
    TempBoard board(std::string("system paging=3\n") + kCaller);
    Session s(board.options());
    std::vector<Snapshot> shots;
    pageFromMenu(s, 1.0);
    // The board's longest tune is 20 seconds.
    testing::snapshotAt(s, s.at(23.0), shots);
    s.line.feed("\x1B", s.at(30.0));
    ASSERT_EQ(0, s.run());
    EXPECT_TRUE(shows(shots[0], kNotAnswered));
    const auto played = tones(s);
    ASSERT_FALSE(played.empty());
    EXPECT_GE(played.back().at, s.at(19.0));
    EXPECT_LE(played.back().at, s.at(22.5));
}

// Alt-C over the list: the split screen on both screens, ^S to line chat,
// Escape back to the list as the caller had it.
TEST(ChatKey, SplitScreenLineChatAndTheListBack) {
    TempBoard board(kCaller);
    Session s(board.options());
    std::vector<Snapshot> shots;
    uint16_t timeLeft = 0;
    testing::snapshotAt(s, s.at(2.0), shots);  // the list
    s.when(s.at(2.0), [&] { timeLeft = s.kit->exitInfo().timeLeft(); });
    s.keyboard.press(platform::PcKey{0, scan::AltC}, s.at(2.5));
    s.keyboard.type("Hello caller", s.at(3.0));
    s.line.feed("Hi sysop", s.at(3.5));
    testing::snapshotAt(s, s.at(4.0), shots);  // the split screen
    s.keyboard.type("\x13", s.at(5.0));
    testing::snapshotAt(s, s.at(5.5), shots);  // line chat
    // Long enough for the caller's minutes to be counted, were they.
    s.keyboard.type("\x1B", s.at(125.0));
    testing::snapshotAt(s, s.at(126.0), shots);  // the list again
    s.when(s.at(126.0), [&] { EXPECT_EQ(timeLeft, s.kit->exitInfo().timeLeft()); });
    s.line.feed("\x1B", s.at(127.0));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(4u, shots.size());

    const auto mirror = [](const Snapshot& shot) {
        testing::VtermMirror m;
        m.feed(shot.sent);
        return m.compare(shot.screen, 1, 23);
    };
    const Snapshot& split = shots[1];
    EXPECT_EQ("", mirror(split));
    EXPECT_EQ("Sam Sysop", trimRight(split.row(1)));
    EXPECT_EQ("Tess Tester", trimRight(split.row(12)));
    EXPECT_EQ(0x70, split.attr(1, 1));
    EXPECT_EQ(0x70, split.attr(1, 12));
    EXPECT_EQ("Hello caller", trimRight(split.row(2)));
    EXPECT_EQ("Hi sysop", trimRight(split.row(13)));

    const std::string lineChatSent = shots[2].sent.substr(split.sent.size());
    EXPECT_NE(std::string::npos, lineChatSent.find(term::visibleText(s.kit->session().chatStartPrompt())));

    // The caller's terminal shows the list again, rows 1 to 23 as the
    // sysop's screen has them and as they were before the chat.
    const Snapshot& after = shots[3];
    EXPECT_EQ("", mirror(after));
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(shots[0].row(r), after.row(r)) << r;
}

}  // namespace
}  // namespace lantra
