// The SysOp menu's actions on other nodes: the command lines in their
// message files, the kick-off semaphores, the prompts, what Escape and bad
// numbers do, and files that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sysop_actions.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/screen_probe.h"
#include "support/session.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;

namespace {

const platform::PcKey kEscape{27, 0};

// Nodes 2, 3, 4 and 7 are the busy callers the tests aim at, each with a name of its own, because
// flagsOf finds a row by that name. Node 1 is the sysop running the session, node 8 is idle, and 5
// and 6 have no line at all.
constexpr const char* kBoard =
    "system sysop=\"Sam Sysop\"\n"
    "1 busy name=\"Sam Sysop\" city=Lund speed=38400 security=255\n"
    "2 busy name=\"Anna Berg\" city=Malmo speed=2400\n"
    "3 busy name=\"Cleo Caller\" city=Ystad speed=9600 security=20\n"
    "4 busy name=\"Dag Dahl\" city=Kalmar speed=14400\n"
    "7 busy name=\"Gus Grey\" city=Visby speed=19200\n"
    "8 idle\n";

// The line another node runs, as its message file holds it.
std::string heronLine(const std::string& command) { return "\x18/nonexistent/lantra/HERON.EXE " + command + "|\r\n"; }

// temp_ lives for a whole test, so the sessions of a test that runs several share one set of
// files; whatever one session writes is still there for the next unless the test removes it.
class SysopActionsTest : public ::testing::Test {
protected:
    lt::SessionOptions options(std::vector<std::string> args = {}) const {
        lt::SessionOptions o = temp_.options();
        o.args = std::move(args);
        return o;
    }
    fs::path messageFile(int node) const { return temp_.board.messageFile(node); }
    fs::path raxit(int node) const { return temp_.sem("RAXIT" + std::to_string(node) + ".0"); }
    std::string log() const { return temp_.log(); }
    // Every file in the semaphore directory whose name starts with prefix.
    std::vector<std::string> semFiles(const std::string& prefix) const {
        // Looks at the directory itself rather than at expected paths, so a file written for a
        // wrong node is seen too.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp_.board.semDir)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start of the name, which makes it a
            // prefix test.
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
    }

    lt::TempBoard temp_{kBoard, 8};
};

// Opens the SysOp menu and picks item key at second t.
void sysopItem(lt::Session& s, char key, double t) {
    // The three keys go at t, t + 0.5 and t + 1. With t = 2 the item is picked at second 3, so
    // answers to its prompts must be timed after that; the tests type them at t + 2.
    s.keyboard.type("m", s.at(t));
    s.keyboard.type("s", s.at(t + 0.5));
    s.keyboard.type(std::string(1, key), s.at(t + 1));
}

// The list row of the node whose caller is name, from its sysop flags on.
std::string flagsOf(const lt::ScreenProbe::Snapshot& shot, const std::string& name) {
    // The row is taken by copy because it is padded to 80 below; without the padding substr could
    // throw on a short row.
    for (std::string row : shot.rows) {
        row.resize(80, ' ');  // the snapshot cuts trailing blanks
        // Offset 75 is screen column 76, and four columns are read from there. The tests expect
        // "+" in the third of them after a message and "!" in the fourth after a kick-off.
        if (row.find(name) != std::string::npos) return row.substr(75, 4);
    }
    // Longer than four characters, so it can't equal any expected flags, and the failed comparison
    // tells what went wrong.
    return "(row not found)";
}

}  // namespace

TEST(SysopActionLines, ByteForByte) {
    // The literal is split after \x18 because a hex escape takes every hex digit that follows, and
    // the C of the path would be one.
    EXPECT_EQ(app::SysopActions::commandLine("C:\\LANTRA\\", "S 50"), "\x18" "C:\\LANTRA\\HERON.EXE S 50|");
    // Leading, doubled and trailing spaces each give their own underscore; nothing is trimmed or
    // merged.
    EXPECT_EQ(app::SysopActions::commentWord(" Nice  caller today "), "_Nice__caller_today_");
    // The counter is an int since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        const bool allowed = c >= ' ' && c != '|' && c != '*';
        EXPECT_EQ(app::SysopActions::commentCharAllowed(static_cast<uint8_t>(c)), allowed) << c;
    }
}

TEST_F(SysopActionsTest, EachActionWritesItsLineToEveryNodeTyped) {
    struct Case {
        const char* what;
        char item;
        std::string keys;  // everything typed after the menu item
        // The first entry also chooses whose row is checked for the flag, so its place in the list
        // matters.
        std::vector<int> nodes;
        // What follows "HERON.EXE " in the line, without the closing bar.
        std::string command;
    } cases[] = {
        {"lock out", 'l', "2 4 7\r", {2, 4, 7}, "L"},
        {"security", 's', "50\r3\r", {3}, "S 50"},
        {"comment", 'c', "Nice caller today\r3\r", {3}, "C Nice_caller_today"},
        {"give time", 'g', "15\r2  4\r", {2, 4}, "T 15"},
        {"Escape at the level is level 0", 's', "\x1B" "3\r", {3}, "S 0"},
        {"a level above 32767 is asked again", 's', "40000\r32767\r4\r", {4}, "S 32767"},
        {"minutes above 32767 are asked again", 'g', "99999\r7\r2\r", {2}, "T 7"},
        {"words are no numbers: the prompts take digits only", 's', "5x0\r3y\r", {3}, "S 50"},
    };
    // The keys answer the prompts in turn. In "40000\r32767\r4\r" the first number is refused, the
    // second becomes the level and 4 is the node; in "5x0\r3y\r" the letters are dropped, leaving
    // 50 and 3. Escape at the level prompt does not cancel: it counts as 0 and the node prompt
    // still follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages are added to the end of a node's file, so one left by the case before would
        // break the exact comparison below.
        for (int n = 1; n <= 8; ++n) fs::remove(messageFile(n));
        lt::Session s(options());
        lt::ScreenProbe probe(s);
        sysopItem(s, c.item, 2);
        s.keyboard.type(c.keys, s.at(4));
        // Keys and snapshots are only scheduled here; they happen inside run(). Second 6 lies
        // after the answers of second 4 and before the Escape of second 8.
        probe.at(s.at(6));  // the list again, with its flags
        s.keyboard.press(kEscape, s.at(8));
        ASSERT_EQ(s.run(), 0);
        for (int n = 1; n <= 8; ++n) {
            // All eight nodes are checked, so a message that strays to a node nobody typed fails
            // as well.
            const bool sent = std::find(c.nodes.begin(), c.nodes.end(), n) != c.nodes.end();
            SCOPED_TRACE("node " + std::to_string(n));
            if (sent) {
                EXPECT_EQ(lt::readFile(messageFile(n)), heronLine(c.command));
            } else {
                EXPECT_FALSE(fs::exists(messageFile(n)));
            }
        }
        // Knows the callers of nodes 2, 3 and 4 only. A new case whose list starts with another
        // node needs its caller's name added here.
        EXPECT_EQ(flagsOf(probe[s.at(6)], c.nodes[0] == 2 ? "Anna Berg" : c.nodes[0] == 3 ? "Cleo Caller" : "Dag Dahl"),
                  "  + ");
        EXPECT_EQ(flagsOf(probe[s.at(6)], "Sam Sysop"), "    ");
        EXPECT_EQ(probe[s.at(6)].mirrorDiff, "");
    }
}

TEST_F(SysopActionsTest, PromptsAreShownOnceForAllNodes) {
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    sysopItem(s, 's', 2);
    // Each snapshot falls between two inputs: the item key comes at second 3 and the level at 4,
    // so 3.5 shows the level prompt still unanswered.
    probe.at(s.at(3.5));
    s.keyboard.type("50\r", s.at(4));
    probe.at(s.at(4.5));
    s.keyboard.type("3 4\r", s.at(5));
    // Starts at second 7, when the first action is over, because its letters would otherwise be
    // typed into an open prompt.
    sysopItem(s, 'c', 7);
    probe.at(s.at(8.5));
    s.keyboard.type("x\r", s.at(9));
    probe.at(s.at(9.5));
    // The first Escape gives up the open node prompt, the second leaves the list behind it.
    s.keyboard.press(kEscape, s.at(10));
    s.keyboard.press(kEscape, s.at(12));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(3.5)].row(25).substr(0, 20), " New SecurityLevel: ");
    EXPECT_EQ(probe[s.at(4.5)].row(25).substr(0, 10), " Node(S): ");
    EXPECT_EQ(probe[s.at(8.5)].row(24).substr(0, 10), " Comment: ");
    // The empty field begins right after the ten characters of the prompt and is 68 wide, the
    // length the comment test further down cuts its chunks to.
    EXPECT_EQ(probe[s.at(8.5)].row(24).substr(10, 68), std::string(68, '\xB0'));
    EXPECT_EQ(probe[s.at(9.5)].row(25).substr(0, 10), " Node(S): ");
    // Tenths of a second keep the loop in integers; 35 / 10.0 is exactly 3.5, so the lookup asks
    // for the very moment that was recorded.
    for (int t : {35, 45, 85, 95}) EXPECT_EQ(probe[s.at(t / 10.0)].mirrorDiff, "") << t;
    // The level was typed once, yet both nodes get it.
    EXPECT_EQ(lt::readFile(messageFile(3)), heronLine("S 50"));
    EXPECT_EQ(lt::readFile(messageFile(4)), heronLine("S 50"));
}

TEST_F(SysopActionsTest, KickOffCreatesTheExitSemaphores) {
    // A semaphore with contents is already there for node 4; the size check below shows that the
    // kick-off leaves it empty.
    lt::writeFile(raxit(4), "left over");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    sysopItem(s, 'k', 2);
    s.keyboard.type("2 4 7\r", s.at(4));
    probe.at(s.at(5));
    s.keyboard.press(kEscape, s.at(7));
    ASSERT_EQ(s.run(), 0);
    for (int n : {2, 4, 7}) {
        ASSERT_TRUE(fs::exists(raxit(n))) << n;
        EXPECT_EQ(fs::file_size(raxit(n)), 0u) << n;
    }
    // The whole list is compared, so an extra semaphore for another node fails too.
    EXPECT_EQ(semFiles("RAXIT"), (std::vector<std::string>{"RAXIT2.0", "RAXIT4.0", "RAXIT7.0"}));
    EXPECT_EQ(flagsOf(probe[s.at(5)], "Anna Berg"), "   !");
    EXPECT_EQ(flagsOf(probe[s.at(5)], "Gus Grey"), "   !");
    EXPECT_EQ(flagsOf(probe[s.at(5)], "Cleo Caller"), "    ");
    // A kick-off works through the semaphore alone and sends no message.
    EXPECT_EQ(semFiles("NODE"), std::vector<std::string>{});
    EXPECT_EQ(log().find("Couldn't"), std::string::npos);
}

TEST_F(SysopActionsTest, EscapeWritesNothing) {
    struct Case {
        const char* what;
        char item;
        std::string keys;  // Escape ends each
    } cases[] = {
        {"lock out, node prompt", 'l', "\x1B"},
        {"kick off, node prompt", 'k', "2 4\x1B"},
        {"security, node prompt", 's', "50\r\x1B"},
        {"comment, comment prompt", 'c', "half a comm\x1B"},
        {"comment, node prompt", 'c', "whole\r\x1B"},
        {"give time, node prompt", 'g', "15\r3\x1B"},
    };
    // The files need no clearing between cases, since none may leave any. The keys cover Escape at
    // a first prompt, at a second prompt after a complete answer, and after node numbers typed but
    // not entered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lt::Session s(options());
        sysopItem(s, c.item, 2);
        s.keyboard.type(c.keys, s.at(4));
        // The Escape inside the keys ends the prompt; this one, three seconds later, leaves the
        // list.
        s.keyboard.press(kEscape, s.at(7));
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(semFiles("NODE"), std::vector<std::string>{});
        EXPECT_EQ(semFiles("RAXIT"), std::vector<std::string>{});
    }
}

TEST_F(SysopActionsTest, ANodeThatCannotBeServedIsSkipped) {
    // A message file and a kick-off file that cannot be made (directories
    // in their place), and a number no node can have.
    fs::create_directories(messageFile(3));
    // A directory in the file's place makes opening it for writing fail for every user, root
    // included, which taking away permissions would not.
    fs::create_directories(raxit(3));
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    sysopItem(s, 'l', 2);
    // The good node comes last, so it is served only if neither the failed write for 3 nor the
    // refused 300 ends the loop.
    s.keyboard.type("3 300 4\r", s.at(4));
    probe.at(s.at(4.5));  // the refusal of 300 stands two seconds
    // Waits until second 8 so that the refusal message is gone before the menu keys arrive.
    sysopItem(s, 'k', 8);
    s.keyboard.type("3 4\r", s.at(10));
    s.keyboard.press(kEscape, s.at(13));
    ASSERT_EQ(s.run(), 0);
    EXPECT_NE(probe[s.at(4.5)].row(25).find(" ERROR: Illegal nodenumber (Node:300)"), std::string::npos);
    EXPECT_EQ(lt::readFile(messageFile(4)), heronLine("L"));
    EXPECT_FALSE(fs::exists(temp_.sem("NODE300.RA")));
    // 300 cut to eight bits is 300 - 256 = 44, so this file would show that the number was
    // narrowed before its range was checked.
    EXPECT_FALSE(fs::exists(temp_.sem("NODE44.RA")));
    EXPECT_TRUE(fs::exists(raxit(4)));
    const std::string logText = log();
    EXPECT_NE(logText.find("Couldn't write internode message.\r\n"), std::string::npos);
    const size_t kick = logText.find("Couldn't kick off user..;(\r\n");
    // Has to stop the test: with npos, kick + 1 would wrap to 0 and the next search would begin at
    // the start of the log.
    ASSERT_NE(kick, std::string::npos);
    EXPECT_EQ(logText.find("Couldn't kick off user", kick + 1), std::string::npos);  // once for four attempts
}

// Every byte a sysop can type from space to 255, 68 at a time: what the
// field takes arrives in the line, spaces as "_"; the two characters the
// command line cannot carry are not taken, nor the backtick that starts a
// colour code (no field takes it while colour codes are on).
TEST_F(SysopActionsTest, CommentsCarryEveryCharacterTheFieldTakes) {
    std::vector<std::string> typed;
    // The chunks start at 32, 100, 168 and 236. The first three hold 68 characters and fill the
    // field exactly, the last holds the remaining 20.
    for (int from = 32; from < 256; from += 68) {
        std::string chunk;
        for (int c = from; c < std::min(from + 68, 256); ++c) chunk += static_cast<char>(c);
        typed.push_back(chunk);
    }
    lt::Session s(options());
    double t = 2;
    // One round takes five seconds: the menu keys at t to t + 1, the comment at t + 2, the node at
    // t + 3. Shorter steps would let rounds run into each other.
    for (const auto& chunk : typed) {
        sysopItem(s, 'c', t);
        s.keyboard.type(chunk + "\r", s.at(t + 2));
        s.keyboard.type("3\r", s.at(t + 3));
        t += 5;
    }
    s.keyboard.press(kEscape, s.at(t + 1));
    ASSERT_EQ(s.run(), 0);
    std::string expected;
    for (const auto& chunk : typed) {
        std::string word;
        for (char c : chunk) {
            if (c == '|' || c == '*' || c == '`') continue;
            word += c == ' ' ? '_' : c;
        }
        // No node reads the file during the test, so the four lines pile up in the order they were
        // sent.
        expected += heronLine("C " + word);
    }
    EXPECT_EQ(lt::readFile(messageFile(3)), expected);
}

TEST_F(SysopActionsTest, HelpShowsTheSysopHelpFile) {
    // Has to be there before the session opens the help, and goes in the program's directory, not
    // among the semaphores.
    lt::writeFile(temp_.board.lantraDir / "SYSOP.HLP", "How the sysop functions work\r\n");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    sysopItem(s, 'h', 2);
    probe.at(s.at(4));
    s.keyboard.press(kEscape, s.at(5));
    probe.at(s.at(6));
    s.keyboard.press(kEscape, s.at(7));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(lt::trimRight(probe[s.at(4)].row(1)), " \xF0 SysOp functions");
    EXPECT_NE(probe[s.at(4)].row(3).find("How the sysop functions work"), std::string::npos);
    EXPECT_EQ(probe[s.at(4)].mirrorDiff, "");
    // The heading of the node list is back on row 3, so the first Escape closed only the help.
    EXPECT_EQ(probe[s.at(6)].row(3).substr(0, 8), "No. Name");
}

// Without sysop rights there is no SysOp menu, and the actions refuse to
// run even when reached.
TEST(SysopActionsRights, CallersWithoutSysopRightsCannotAct) {
    // The fixture's node 1 has security 255; this test needs a caller without sysop rights there,
    // so it builds its own board.
    lt::TempBoard temp("1 busy name=\"Tess Tester\" security=20\n2 busy name=\"Anna Berg\"\n", 2);
    lt::Session s(temp.options());
    s.keyboard.type("ms", s.at(2));
    s.keyboard.type("k2\r", s.at(3));
    // Runs inside the session at second 5, while s.program exists, and calls the action directly
    // instead of going through the menu.
    s.when(s.at(5), [&] { s.program->sysopActions().run(app::sysop_code::kKickOff); });
    s.keyboard.press(kEscape, s.at(6));
    s.keyboard.press(kEscape, s.at(7));
    ASSERT_EQ(s.run(), 0);
    EXPECT_FALSE(fs::exists(temp.sem("RAXIT2.0")));
}
