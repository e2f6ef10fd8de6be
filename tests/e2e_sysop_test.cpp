// Remote sysop actions between two real doors on one board: the sysop on
// node 1 kicks off two nodes and sends node 3 a new level and a comment;
// the door on node 3 shows its messages, runs the lines through the
// node-action utility, and hands the BBS back the changed record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/records.h"
#include "support/board_fixture.h"
#include "support/door_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::readExitInfo;
using testing::TempBoard;

constexpr const char* kSysopBoard =
    "system sysop=\"Sam Sysop\"\n"
    "1 busy name=\"Sam Sysop\" city=Lund speed=38400 security=255\n"
    "2 busy name=\"Anna Berg\" city=Malmo speed=2400\n"
    "3 busy name=\"Cleo Caller\" city=Ystad speed=9600 security=20 timeleft=25 elapsed=5\n"
    "4 busy name=\"Dag Dahl\" city=Kalmar speed=14400\n";

// Sends keys and waits until text arrives after them.
void keysUntil(DoorProcess& door, const std::string& keys, const std::string& text) {
    const size_t from = door.received().size();
    door.send(keys);
    ASSERT_TRUE(door.readUntil([&](const std::string& got) { return got.find(text, from) != std::string::npos; }))
        << "waiting for " << text << " after " << keys << ", got after them: " << door.received().substr(from);
}

// Node 1's sysop kicks off nodes 2 and 4 and sends node 3 security 50 and
// a comment, through the SysOp menu of a real door.
void sysopActsOnOtherNodes(const TempBoard& temp) {
    DoorProcess sysop(temp, 1);
    ASSERT_TRUE(sysop.screenShows(25, "ESC Quit")) << sysop.received();
    keysUntil(sysop, "m", "(Main)");
    keysUntil(sysop, "s", "(SysOp)");
    keysUntil(sysop, "k", "Node(s): ");
    keysUntil(sysop, "2 4\r", "(Time left:");
    keysUntil(sysop, "m", "(Main)");
    keysUntil(sysop, "s", "(SysOp)");
    keysUntil(sysop, "s", "New SecurityLevel: ");
    keysUntil(sysop, "50\r", "Node(S): ");
    keysUntil(sysop, "3\r", "(Time left:");
    keysUntil(sysop, "m", "(Main)");
    keysUntil(sysop, "s", "(SysOp)");
    keysUntil(sysop, "c", "Comment: ");
    keysUntil(sysop, "Nice caller today\r", "Node(S): ");
    keysUntil(sysop, "3\r", "(Time left:");
    sysop.send("\x1B");
    EXPECT_EQ(0, sysop.exitCode());
}

TEST(EndToEndSysop, KickOffsAndCommandLinesReachTheOtherNodes) {
    TempBoard temp(kSysopBoard, 4);
    const auto& board = temp.board;
    ASSERT_NO_FATAL_FAILURE(sysopActsOnOtherNodes(temp));
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT2.0"));
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT4.0"));
    EXPECT_FALSE(fs::exists(board.semDir / "RAXIT3.0"));
    // The door's own directory, as the system names the running program.
    const std::string programDir = fs::canonical(LANTRA_BINARY).parent_path().string() + "/";
    EXPECT_EQ(testing::readFile(board.messageFile(3)), "\x18" + programDir + "HERON.EXE S 50|\r\n" + "\x18" +
                                                           programDir + "HERON.EXE C Nice_caller_today|\r\n");
}

TEST(EndToEndSysop, TheOtherNodeRunsTheLinesThroughTheUtility) {
    TempBoard temp(kSysopBoard, 4);
    const auto& board = temp.board;
    testing::allowCommandCodes(board);
    const fs::path node3Record = board.nodeDir(3) / "EXITINFO.BBS";
    const door::ExitInfoRecord before = readExitInfo(node3Record);
    ASSERT_NO_FATAL_FAILURE(sysopActsOnOtherNodes(temp));
    ASSERT_TRUE(fs::exists(board.messageFile(3)));

    {
        DoorProcess caller(temp, 3);
        // The messages are shown as the door clears its screen at the
        // start; the command lines in them show nothing, and Enter goes on
        // (pressed until the list comes: keys typed while the utility runs
        // may be lost with the line's buffer).
        for (int i = 0; i < 40 && caller.received().find("(Time left:") == std::string::npos; ++i) {
            caller.flood("\r", 250);  // never a SIGPIPE here should the door have gone
            caller.flood("", 250);
        }
        ASSERT_TRUE(caller.screenShows(25, "ESC Quit"))
            << caller.received() << testing::readFile(board.dir / "door3.out");
        caller.send("\x1B");
        EXPECT_EQ(0, caller.exitCode());
    }
    EXPECT_FALSE(fs::exists(board.messageFile(3)));
    ASSERT_EQ(fs::file_size(node3Record), door::ExitInfoRecord::kSize);
    // What the utility changed, and what the door writes at every end (the
    // record's time of writing); every other byte is the BBS's.
    door::ExitInfoRecord expected = before;
    const door::ExitInfoRecord got = readExitInfo(node3Record);
    expected.user().setSecurity(50);
    expected.user().setComment("Nice caller today");
    expected.setTimeLeft(40);  // LIMITS.RA: 45 minutes for level 50, 5 used
    expected.setDownloadLimit(500);
    expected.setCreationTime(got.creationTime());
    for (size_t i = 0; i < door::ExitInfoRecord::kSize; ++i) {
        EXPECT_EQ(expected.u8(i), got.u8(i)) << "offset " << i;
    }
    const std::string log = temp.log(3);
    EXPECT_NE(log.find("RA03 HERON: security set to 50\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RA03 HERON: comment set\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace lantra
