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
    // Among the noise, escape sequences that lost their ESC.
    const std::string noise = testing::listNoise(4u << 20, 20261223, {"[[[1;2;3;4;5;6;7;8;9;0"}, 4096);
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

}  // namespace
}  // namespace lantra
