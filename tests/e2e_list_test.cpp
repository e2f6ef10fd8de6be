// The real door program on a generated board: started in the node's
// directory as the BBS would, the caller on a socket passed with /COMM:FD=,
// driven by keys, ended by Escape, by the caller hanging up and by SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/records.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::DoorProcess;
using testing::readExitInfo;
using testing::TempBoard;

TEST(EndToEnd, ListScrollsAndEscapeEnds) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    // The active footer clears the rest of its line before the time comes.
    ASSERT_TRUE(door.screenShows(25, "(Time left:  1:00)"));
    {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        EXPECT_NE(std::string::npos, mirror.rowText(1).find("Lantra Test BBS"));
        EXPECT_EQ("  1 Tess Tester", mirror.rowText(5).substr(0, 15));
        EXPECT_EQ("  9 The mailer is waiting for calls on node 9", mirror.rowText(21).substr(0, 45));
        EXPECT_EQ(0x1F, mirror.attrAt(1, 1));
        EXPECT_EQ(0x0F, mirror.attrAt(5, 5));
        EXPECT_EQ(0x08, mirror.attrAt(5, 11));
        EXPECT_EQ('\x1F', mirror.charAt(2, 25));
    }
    door.send("\x1B[K");  // End
    ASSERT_TRUE(door.screenShows(5, "  4 Running the nightly maintenance")) << door.received();
    ASSERT_TRUE(door.screenShows(21, " 12 Per Holm"));
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, "Thank you for using Marblecrest Lantra/Pro 1.0G1"));
    EXPECT_EQ(0, door.exitCode());
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Started: Lantra/Pro 1.0G1"));
    EXPECT_NE(std::string::npos, log.find("Finished: Lantra"));
}

TEST(EndToEnd, CallerHangingUpEndsSession) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    door.hangUp();
    EXPECT_EQ(0, door.exitCode());
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Carrier lost.\r\n"));
    EXPECT_EQ(std::string::npos, log.find("Finished: Lantra"));
}

TEST(EndToEnd, SigtermEndsAndWritesSessionBack) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    {
        // A creation time the door cannot leave as it is.
        door::ExitInfoRecord record = readExitInfo(exitInfo);
        record.setCreationTime("xx:xx");
        testing::writeFile(exitInfo, std::string(reinterpret_cast<const char*>(record.data()), record.kSize));
    }
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    EXPECT_TRUE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
    ASSERT_EQ(0, ::kill(door.pid(), SIGTERM));
    EXPECT_EQ(0, door.exitCode());
    const door::ExitInfoRecord after = readExitInfo(exitInfo);
    EXPECT_EQ(door::ExitInfoRecord::kSize, fs::file_size(exitInfo));
    EXPECT_NE("xx:xx", after.creationTime());
    EXPECT_EQ("Tess Tester", after.user().name());
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
}

// A caller flooding the line with megabytes of bytes that are no command of
// the list (broken escape sequences among them): the door keeps reading with
// bounded buffers and still ends at once on Escape.
TEST(EndToEnd, AFloodOfBytesLeavesTheDoorResponsive) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    std::string noise;
    uint32_t state = 20261223;
    const std::string commands = std::string("\x00\x1B\x13\x0F MmHh", 10);
    while (noise.size() < (4u << 20)) {
        state = state * 1664525u + 1013904223u;
        const char c = static_cast<char>(state >> 24);
        if (commands.find(c) == std::string::npos) noise += c;
        if (state % 4096 == 0) noise += "[[[1;2;3;4;5;6;7;8;9;0";  // an escape sequence that lost its ESC
    }
    const size_t taken = door.flood(noise, 8000);
    EXPECT_EQ(taken, noise.size());  // read on all the time, never stalled
    // What overran the receive buffer is lost; the little that was buffered
    // is worked off at once, and the next key is answered.
    door.flood("", 300);
    const auto escAt = Clock::now();
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, "Thank you for using Marblecrest Lantra/Pro 1.0G1"));
    const double answered = std::chrono::duration<double>(Clock::now() - escAt).count();
    std::printf("flood: %zu bytes taken; Escape answered after %.3f s\n", taken, answered);
    EXPECT_LT(answered, 2.0);
    EXPECT_EQ(0, door.exitCode());
}

// Remote sysop actions between two real doors on one board: the sysop on
// node 1 kicks off two nodes and sends node 3 a new level and a comment;
// the door on node 3 shows its messages, runs the lines through the
// node-action utility, and hands the BBS back the changed record.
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
        << "waiting for " << text << " after " << keys;
}

TEST(EndToEndSysop, KickOffLevelAndCommentReachTheOtherNodes) {
    TempBoard temp(kSysopBoard, 4);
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
    const door::ExitInfoRecord before = readExitInfo(node3Record);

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
        // The messages are shown as the door clears its screen at the
        // start; the command lines in them show nothing, and Enter goes on
        // (pressed until the list comes: keys typed while the utility runs
        // may be lost with the line's buffer).
        for (int i = 0; i < 40 && caller.received().find("(Time left:") == std::string::npos; ++i) {
            caller.flood("\r", 250);  // never a SIGPIPE here should the door have gone
            caller.flood("", 250);
        }
        ASSERT_TRUE(caller.screenShows(25, "ESC Quit")) << caller.received();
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
