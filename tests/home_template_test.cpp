// The door's home template as the door reads it: help files that fit the
// help viewer and show on H, a ticker script whose comments stay comments,
// settings that point home, semaphore rules for the board's semaphore
// directory. Also the node a session runs as, and the demo player's pace.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "nodes/semaphore.h"
#include "app/settings.h"
#include "lib/board.h"
#include "lib/home_template.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/screen_probe.h"
#include "support/session.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ticker/script.h"
#include "ui/viewer.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace lt = lantra::testing;
using platform::PcKey;

const PcKey kEscape{27, 0};

std::vector<std::string> linesOf(std::string_view bytes) { return platform::lfLines(bytes); }

std::string_view templateFile(std::string_view name) {
    for (const tools::EmbeddedFile& file : tools::homeTemplate())
        if (file.name == name) return file.bytes;
    ADD_FAILURE() << name << " is not in the home template";
    return {};
}

// True when the bytes hold non-ASCII text that is valid UTF-8: an editor
// saved the file as UTF-8, and the caller's code page 437 terminal would
// show each such character as two or three others.
bool looksLikeUtf8(std::string_view bytes) {
    bool multiByte = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) continue;
        int follow = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (follow < 0 || i + follow >= bytes.size()) return false;
        for (int k = 1; k <= follow; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if (d < 0x80 || d > 0xBF) return false;
        }
        multiByte = true;
        i += follow;
    }
    return multiByte;
}

TEST(HomeTemplate, HelpFilesFitTheViewerAndUseOnlyWholeColourCodes) {
    constexpr std::string_view kCodeLetters = "AFBHLESCXYGD";
    for (const char* name : {"MAINUSER.HLP", "MAINSYS.HLP", "USER.HLP", "SYSOP.HLP", "ABOUT.HLP"}) {
        SCOPED_TRACE(name);
        const std::string_view bytes = templateFile(name);
        EXPECT_FALSE(looksLikeUtf8(bytes));
        const auto lines = linesOf(bytes);
        ASSERT_GT(lines.size(), 10u);
        EXPECT_LE(lines.size(), 1024u);
        for (size_t n = 0; n < lines.size(); ++n) {
            SCOPED_TRACE("line " + std::to_string(n + 1));
            const std::string& line = lines[n];
            size_t visible = 0;
            for (size_t i = 0; i < line.size(); ++i) {
                const auto c = static_cast<unsigned char>(line[i]);
                // A control byte is one of the BBS's text control codes
                // (a wait for a key, a program call): never in help text.
                EXPECT_GE(c, 32) << "control byte " << int(c);
                if (c != '`') {
                    ++visible;
                    continue;
                }
                ASSERT_LT(i + 1, line.size());
                EXPECT_NE(std::string_view::npos, kCodeLetters.find(line[i + 1])) << line;
                const size_t colon = line.find(':', i);
                ASSERT_NE(std::string::npos, colon) << "a colour code runs to the end of: " << line;
                EXPECT_LE(colon - i, 8u) << "a colour code swallows text: " << line;
                i = colon;
            }
            // Column 80 would wrap on the caller's terminal.
            EXPECT_LE(visible, 79u) << line;
        }
    }
}

TEST(HomeTemplate, TickerScriptCommentsStayCommentsAndEveryEffectPlays) {
    std::set<ticker::Effect> effects;
    int commands = 0;
    for (const std::string& line : linesOf(templateFile("JOES.QX"))) {
        SCOPED_TRACE(line);
        const auto taken = ticker::parseScriptLine(line);
        if (line.empty() || line[0] == ';') {
            EXPECT_FALSE(taken.has_value()) << "a comment the ticker would play";
            continue;
        }
        ASSERT_TRUE(taken.has_value()) << "a command the ticker skips";
        ASSERT_TRUE(taken->effect.has_value()) << "a code that is no effect";
        effects.insert(*taken->effect);
        ++commands;
    }
    EXPECT_EQ(13u, effects.size()) << "the template shows every effect";
    EXPECT_GE(commands, 13);
}

TEST(HomeTemplate, SettingsPointAtTheHomeDirectory) {
    lt::TempBoard board(tools::defaultDescriptionText());
    const fs::path home = board.board.lantraDir;
    lt::writeFile(home / "QX-CFG.ALL", templateFile("QX-CFG.ALL"));
    fs::create_directories(home / "elsewhere");
    platform::DosFiles files;
    const std::string homeDir = home.string() + "/";
    const app::ProgramPaths paths = app::loadSettings(files, homeDir, "ENGLISH.RAL", (home / "elsewhere").string() + "/");
    EXPECT_EQ(homeDir, paths.joePath);
    EXPECT_EQ(homeDir, paths.helpPath);
}

// A board whose home holds the template, as bbsgen makes the demo.
tools::Board templateBoard(lt::TempBoard& temp, bool dosPaths = false) {
    tools::MakeOptions options;
    options.homeTemplate = true;
    options.dosPaths = dosPaths;
    temp.board = tools::makeBoard(temp.board.dir, tools::defaultDescriptionText(), options);
    return temp.board;
}

TEST(HomeTemplate, SemaphoreRulesNameTheBoardsSemaphoreDirectory) {
    for (const bool dosPaths : {false, true}) {
        SCOPED_TRACE(dosPaths ? "DOS paths" : "host paths");
        lt::TempBoard temp(tools::defaultDescriptionText());
        const tools::Board board = templateBoard(temp, dosPaths);
        platform::DosFiles files =
            dosPaths ? platform::DosFiles::fromSetting("C=" + board.dir.string()) : platform::DosFiles();
        platform::VirtualClock clock(platform::localToMs(2026, 12, 23, 14, 0, 0));
        nodes::SemaphoreRules rules(files, clock);
        ASSERT_EQ(0, rules.load((board.lantraDir / "SEMAFORE.QX").string()));
        size_t used = 0;
        for (const auto& rule : rules.rules()) {
            if (rule.filePart.empty()) continue;
            ++used;
            // A bare name would be looked for in the node's own directory.
            EXPECT_NE(std::string::npos, rule.filePart.find_first_of("/\\")) << rule.filePart;
            EXPECT_FALSE(rule.description.empty()) << rule.filePart;
        }
        EXPECT_GE(used, 3u);
        // Node 9 of the board keeps the mailer's semaphore.
        EXPECT_EQ("The mailer is waiting for calls on node 9", rules.description(9));
        lt::writeFile(board.semDir / "EVENT.10", "");
        EXPECT_EQ("Node 10 is running an event", rules.description(10));
        // A hidden caller's node is shown as idle: busy, but not who.
        EXPECT_EQ("Node 8 is busy", rules.description(8));
        EXPECT_EQ("", rules.description(4));
    }
}

TEST(HomeTemplate, HelpKeyShowsTheTemplatesHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string title;
        std::string file;
    };
    const Case cases[] = {
        {{}, " \xF0 General User help", "MAINUSER.HLP"},
        {{"/SYSOP:0"}, " \xF0 General SysOp help", "MAINSYS.HLP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lt::TempBoard temp(tools::defaultDescriptionText());
        const tools::Board board = templateBoard(temp);
        lt::SessionOptions options = temp.options();
        options.args = c.args;
        lt::Session s(options);
        lt::ScreenProbe probe(s);
        s.keyboard.type("h", s.at(2));
        probe.at(s.at(3));
        s.keyboard.press(kEscape, s.at(4));
        s.keyboard.press(kEscape, s.at(5));
        ASSERT_EQ(0, s.run());
        const auto& shot = probe[s.at(3)];
        EXPECT_EQ("", shot.mirrorDiff);
        EXPECT_EQ(c.title, shot.row(1));
        // The file's first line without its colour codes.
        const std::string first = linesOf(templateFile(c.file)).front();
        EXPECT_EQ(lt::trimRight(ui::stripColourCodes(first)), shot.row(3));
        EXPECT_NE(std::string::npos, shot.row(25).find("Press ESC to return"));
    }
}

// The node a session runs as: the caller's record in the node status file,
// else node 1 with a line in the log; /N: names it outright.
TEST(NodeNumber, MissingRecordIsLoggedAndTheSwitchNamesTheNode) {
    {
        lt::TempBoard board(tools::defaultDescriptionText(), 12);
        auto record = tools::readNodeRecord(board.board, 1);
        ASSERT_TRUE(record.has_value());
        record->setName("Somebody Else");
        ASSERT_TRUE(tools::writeNodeRecord(board.board, 1, *record));
        lt::Session s(board.options());
        s.keyboard.press(kEscape, s.at(2));
        ASSERT_EQ(0, s.run());
        EXPECT_NE(std::string::npos, board.log(1).find("No record of Tess Tester in LANTRA.BBS, running as node 1 "
                                                       "(name the node with /N:<number>).\r\n"))
            << board.log(1);
    }
    {
        lt::TempBoard board(tools::defaultDescriptionText(), 12);
        lt::SessionOptions options = board.options();
        options.args = {"/N:3"};
        lt::Session s(options);
        bool ownActivity = false, nodeOnesActivity = true;
        s.when(s.at(2), [&] {
            ownActivity = fs::exists(board.sem("UserDoes.3"));
            nodeOnesActivity = fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1"));
        });
        // Node 3's waiting message stays on the screen until a key.
        s.keyboard.type(" ", s.at(2.5));
        s.keyboard.press(kEscape, s.at(3));
        ASSERT_EQ(0, s.run());
        EXPECT_TRUE(ownActivity);
        EXPECT_FALSE(nodeOnesActivity);
        EXPECT_NE(std::string::npos, board.log(3).find("Finished: Lantra")) << board.log(3);
        EXPECT_EQ(std::string::npos, board.log(3).find("No record"));
    }
}

// The demo's own node gets a message now and then, not every few steps.
TEST(DemoPlayer, MessagesForTheDoorsNodeKeepTheirGap) {
    auto messageSteps = [](int gap) {
        lt::TempBoard board(tools::defaultDescriptionText(), 12);
        tools::Player player(board.board, 7, 1, gap);
        std::vector<int> steps;
        for (int step = 1; step <= 3000; ++step) {
            if (player.step().what.find("sends node 1 a message") != std::string::npos) steps.push_back(step);
        }
        return steps;
    };
    auto smallestGap = [](const std::vector<int>& steps) {
        int smallest = steps.empty() ? 0 : steps.front();
        for (size_t i = 1; i < steps.size(); ++i) smallest = std::min(smallest, steps[i] - steps[i - 1]);
        return smallest;
    };
    const std::vector<int> free = messageSteps(0);
    ASSERT_GE(free.size(), 20u);
    EXPECT_LT(smallestGap(free), 120) << "without a gap messages come close together";
    const std::vector<int> paced = messageSteps(120);
    EXPECT_GE(paced.size(), 5u);
    EXPECT_GE(smallestGap(paced), 120);
}

}  // namespace
}  // namespace lantra
