// Remote sysop actions between two real doors on one generated board: the
// sysop on node 1 kicks off two nodes and sends node 3 a new level and a
// comment; the door on node 3 shows its messages, runs the lines through
// the node-action utility, and hands the BBS back the changed record.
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
using testing::TempBoard;

constexpr const char* kBoard =
    "system sysop=\"Sam Sysop\"\n"
    "1 busy name=\"Sam Sysop\" city=Lund speed=38400 security=255\n"
    "2 busy name=\"Anna Berg\" city=Malmo speed=2400\n"
    "3 busy name=\"Cleo Caller\" city=Ystad speed=9600 security=20 timeleft=25 elapsed=5\n"
    "4 busy name=\"Dag Dahl\" city=Kalmar speed=14400\n";

door::ExitInfoRecord recordOf(const std::string& bytes) {
    door::ExitInfoRecord record;
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.kSize), reinterpret_cast<char*>(record.data()));
    return record;
}

// Sends keys and waits until text arrives after them.
void keysUntil(DoorProcess& door, const std::string& keys, const std::string& text) {
    const size_t from = door.received().size();
    door.send(keys);
    ASSERT_TRUE(door.readUntil([&](const std::string& got) { return got.find(text, from) != std::string::npos; }))
        << "waiting for " << text << " after " << keys;
}

TEST(EndToEndSysop, KickOffLevelAndCommentReachTheOtherNodes) {
    TempBoard temp(kBoard, 4);
    const auto& board = temp.board;
    {
        // This board lets display texts run command lines.
        const fs::path file = board.raDir / "CONFIG.RA";
        door::ConfigImage config;
        const std::string bytes = testing::readFile(file);
        std::copy_n(bytes.begin(), std::min(bytes.size(), config.kSize), reinterpret_cast<char*>(config.data()));
        config.setCommandCodesAllowed(true);
        testing::writeFile(file, std::string(reinterpret_cast<const char*>(config.data()), config.kSize));
    }
    const fs::path node3Record = board.nodeDir(3) / "EXITINFO.BBS";
    const std::string before = testing::readFile(node3Record);

    {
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
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT2.0"));
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT4.0"));
    EXPECT_FALSE(fs::exists(board.semDir / "RAXIT3.0"));
    // The door's own directory, as the system names the running program.
    const std::string programDir = fs::canonical(LANTRA_BINARY).parent_path().string() + "/";
    EXPECT_EQ(testing::readFile(board.messageFile(3)), "\x18" + programDir + "HERON.EXE S 50|\r\n" + "\x18" +
                                                           programDir + "HERON.EXE C Nice_caller_today|\r\n");

    {
        DoorProcess caller(temp, 3);
        ASSERT_TRUE(caller.screenShows(25, "ESC Quit")) << caller.received();
        caller.send("\x1B");
        EXPECT_EQ(0, caller.exitCode());
    }
    EXPECT_FALSE(fs::exists(board.messageFile(3)));
    const std::string after = testing::readFile(node3Record);
    ASSERT_EQ(after.size(), door::ExitInfoRecord::kSize);
    // What the utility changed, and what the door writes at every end (the
    // record's time of writing); every other byte is the BBS's.
    door::ExitInfoRecord expected = recordOf(before);
    const door::ExitInfoRecord got = recordOf(after);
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
