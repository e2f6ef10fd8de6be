#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/list_screen.h"
#include "app/door_nodes.h"
#include "nodes/node_data.h"
#include "app/overview.h"
#include "door/node_files.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/session.h"
#include "support/vterm_mirror.h"
#include "platform/paths.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;

namespace {

// The built-in board grown to 40 nodes (the rest idle) with a few more
// callers of the kinds the grid tells apart.
std::string fortyNodeBoard() {
    return std::string(tools::defaultDescriptionText()) +
           "20 busy name=\"Quiet Quinn\" city=\"Lund\" speed=2400 status=5 flags=quiet\n"
           "33 busy name=\"Rita Rtc\" city=\"Lund\" speed=2400 status=6\n"
           "40 logon speed=1200\n";
}

class OverviewTest : public ::testing::Test {
protected:
    lt::SessionOptions options(std::vector<std::string> args) const {
        lt::SessionOptions o = temp_.options();
        o.args = std::move(args);
        return o;
    }

    lt::TempBoard temp_{fortyNodeBoard(), 40};
    const tools::Board& board_ = temp_.board;
};

struct Cell {
    int node;
    char ch;
    uint8_t attr;
};

int cellCol(int node) { return 6 + 2 * ((node - 1) % 16); }
int cellRow(int node) { return 6 + (node - 1) / 16; }

// Draws and refreshes the grid once in a started session.
struct GridView {
    explicit GridView(lt::Session& s)
        : rules(s.kit->files(), s.kit->clock()),
          host(s.kit->session()),
          nodes(s.kit->files(), s.kit->nodeFiles(), app, rules, host),
          list(s.kit->term(), s.kit->session(), s.kit->board(), app, nodes),
          grid(s.kit->out(), s.kit->board(), app, nodes, list) {
        s.kit->doorStart();
        s.kit->showStatusLine(10);
        nodes.readNodeStatus(1);
        list.clearScreenCodes();
        grid.drawOverview();
        grid.refreshOverview();
    }
    app::AppState app;
    nodes::SemaphoreRules rules;
    app::DoorNodeHost host;
    nodes::NodeData nodes;
    app::ListScreen list;
    app::Overview grid;
};

}  // namespace

TEST_F(OverviewTest, EachNodeShowsItsStateForCallerAndSysop) {
    const uint8_t idle = 0x08, yellow = 0x0E, red = 0x0C, white = 0x0F;
    const char box = '\xFE';
    struct Viewer {
        const char* who;
        std::vector<std::string> args;
        char hiddenNode;  // node 8 holds a hidden sysop, browsing
        uint8_t hiddenAttr;
    } viewers[] = {
        {"caller", {}, 'B', yellow},
        {"sysop", {"/SYSOP:100"}, box, idle},
        {"sysop with SHOWSYS", {"/SYSOP:100", "/SHOWSYS"}, 'B', yellow},
    };
    for (const auto& v : viewers) {
        SCOPED_TRACE(v.who);
        lt::Session s(options(v.args));
        GridView view(s);
        view.app.isSysop = !v.args.empty();
        view.app.showSysSwitch = v.args.size() > 1;
        view.grid.refreshOverview();

        const Cell expected[] = {
            {1, 'E', yellow}, {2, 'M', yellow}, {3, 'F', yellow}, {4, box, idle},  {5, '?', red},
            {6, 'E', yellow},  // status 255 counts as a door
            {7, '+', white},  {8, v.hiddenNode, v.hiddenAttr}, {9, box, idle}, {10, box, idle},
            {11, 'C', yellow}, {20, 'Q', yellow}, {33, 'R', yellow}, {40, '?', red}, {39, box, idle},
            {41, '\xFA', 0x08}, {256, '\xFA', 0x08},  // beyond the node count: unused
        };
        for (const auto& c : expected) {
            SCOPED_TRACE("node " + std::to_string(c.node));
            EXPECT_EQ(s.screen.cell(cellCol(c.node), cellRow(c.node)).ch, static_cast<uint8_t>(c.ch));
            EXPECT_EQ(s.screen.cell(cellCol(c.node), cellRow(c.node)).attr, c.attr);
        }
        EXPECT_EQ(lt::mirrorDiffs(s.line.sent(), s.screen), "");
    }
}

TEST_F(OverviewTest, GridFrameLegendAndFooter) {
    lt::Session s(options({}));
    GridView view(s);
    EXPECT_EQ(lt::mirrorDiffs(s.line.sent(), s.screen), "");
    lt::VtermMirror mirror;
    mirror.feed(s.line.sent());
    EXPECT_EQ(mirror.rowText(3).substr(0, 36), "                       1 1 1 1 1 1 1");
    EXPECT_EQ(mirror.rowText(6).substr(0, 6), "  0 \xB3" + std::string(1, s.screen.cell(6, 6).ch));
    EXPECT_EQ(mirror.rowText(21).substr(0, 8), "240 \xB3\xFA\xB3\xFA");
    EXPECT_EQ(mirror.rowText(22).substr(0, 8), "    \xC0\xC4\xC1\xC4");
    EXPECT_NE(mirror.rowText(7).find("\xFE = waiting for call."), std::string::npos);
    EXPECT_NE(mirror.rowText(17).find("\xFA = Unused node."), std::string::npos);
    EXPECT_EQ(mirror.rowText(25).substr(0, 15), " ESC Quit \xB3 ( )");
    // The cursor waits inside the brackets.
    EXPECT_EQ(s.screen.cursorCol(), 14);
}

TEST_F(OverviewTest, CtrlORefreshesEveryTenSecondsAndOnKeysUntilEscape) {
    lt::Session s(options({}));
    s.keyboard.press({15, 0}, s.at(2));    // Ctrl-O
    s.keyboard.type("x", s.at(3));         // any key refreshes at once
    s.keyboard.press({27, 0}, s.at(35.5));  // Escape: back to the list
    s.keyboard.press({27, 0}, s.at(40));    // Escape: end
    EXPECT_EQ(s.run(), 0);
    const std::string& sent = s.line.sent();
    size_t refreshes = 0;
    for (size_t at = sent.find("Please wait a moment."); at != std::string::npos;
         at = sent.find("Please wait a moment.", at + 1)) {
        ++refreshes;
    }
    // At 2 s and after the key at 3 s; the time-out's refreshes at 13, 23
    // and 33 s send only what changed, and nothing did.
    EXPECT_EQ(refreshes, 2u);
    EXPECT_NE(sent.find("Overview of whats happing in ALL"), std::string::npos);
    EXPECT_NE(sent.rfind("No. Name"), std::string::npos);
    EXPECT_GT(sent.rfind("No. Name"), sent.rfind("Please wait a moment."));  // the list in full after
}

TEST_F(OverviewTest, IdleNodesOnTheListSayWhatTheSemaphoreRulesSay) {
    // Node 9 has MAILER.9 in the semaphore directory (the board's own
    // rules); node 4 has a SYSDOES file, which comes first; node 13 falls
    // to a rule for missing files added here.
    std::ofstream(board_.lantraDir / "SEMAFORE.QX", std::ios::app)
        << "!" << board_.semDir.string() << "/NODEUP.$ Node $ is switched off\r\n";
    for (int n = 1; n <= 40; ++n) {
        if (n != 13) std::ofstream(board_.semDir / ("NODEUP." + std::to_string(n))) << "";
    }
    lt::Session s(options({}));
    s.keyboard.press({0, platform::scan::Down}, s.at(1));
    for (int i = 0; i < 6; ++i) s.keyboard.press({0, platform::scan::PgDn}, s.at(2 + i));
    s.keyboard.press({27, 0}, s.at(10));
    ASSERT_EQ(s.run(), 0);
    const std::string& sent = s.line.sent();
    EXPECT_NE(sent.find("The mailer is waiting for calls on node 9"), std::string::npos);
    EXPECT_NE(sent.find("Running the nightly maintenance"), std::string::npos);
    EXPECT_NE(sent.find("Node 13 is switched off"), std::string::npos);
    EXPECT_EQ(sent.find("Node 14 is switched off"), std::string::npos);
}

// A refresh looks at every node's files with one read of each directory,
// and the next refresh sees what changed in between: nothing is kept.
TEST_F(OverviewTest, ARefreshReadsEachDirectoryOnceAndKeepsNothing) {
    lt::Session s(options({}));
    GridView view(s);
    const uint64_t before = s.files.directoryReads();
    view.grid.refreshOverview();
    const uint64_t reads = s.files.directoryReads() - before;
    EXPECT_LE(reads, 8u);  // the semaphore directory and its parents, not one per node
    EXPECT_EQ(s.screen.cell(cellCol(1), cellRow(1)).ch, 'E');

    fs::remove(board_.semDir / door::NodeFiles::busyName(1));
    view.grid.refreshOverview();
    EXPECT_EQ(s.screen.cell(cellCol(1), cellRow(1)).ch, static_cast<uint8_t>('\xFE'));
}
