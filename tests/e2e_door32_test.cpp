// The real door program started the way DOOR32.SYS BBSes start a door: no
// /COMM: switch, the caller's socket inherited and named by its handle in
// the drop file beside the RemoteAccess files; and the drop files it must
// refuse, each with its reason and the exit code of a missing session record.
#include <gtest/gtest.h>

#include <string>

#include "door/kit.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::DoorLine;
using testing::DoorProcess;
using testing::TempBoard;

// DOOR32.SYS as Mystic writes it on Linux (lower-case name, CR LF), for the
// caller of node 1 of the built-in board; {fd} is the inherited socket.
std::string door32(const std::string& handle, const std::string& node = "1") {
    return "2\r\n" + handle + "\r\n38400\r\nLantra Test BBS\r\n1\r\nTess Tester\r\nTess\r\n100\r\n60\r\n1\r\n" + node + "\r\n";
}

TEST(EndToEnd, StartsOnTheSocketItsDoor32SysNamesWithoutCommSwitch) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    const std::string before = testing::readFile(exitInfo);
    DoorProcess door(board, 1, {}, -1, -1, DoorLine::Door32Sys, door32("{fd}"));
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    ASSERT_TRUE(door.screenShows(5, "  1 Tess Tester")) << door.received();
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, "Thank you for using")) << door.received();
    EXPECT_EQ(0, door.exitCode());
    EXPECT_NE(std::string::npos, board.log().find("Finished: Lantra"));
    // The session went back to the BBS through its own record.
    EXPECT_NE(before, testing::readFile(exitInfo));
}

// Each refusal says why and touches nothing of the session.
TEST(EndToEnd, RefusesADoor32SysItCannotUse) {
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"a handle that is not open", door32("63"), "handle 63 is not open"},
        {"a handle that is a file", door32("2"), "handle 2 is a file, not a socket or terminal"},
        {"too short", "2\r\n{fd}\r\n38400\r\n", "has 3 lines, at least 9 are needed"},
        {"binary", std::string("2\r\n{fd}\r\n\x00\x01\x02\x03\r\n", 15) + door32("{fd}"), "line 3 holds binary bytes"},
        {"a huge number", door32("99999999999999999999"), "line 2: handle"},
        {"a node past 255", door32("{fd}", "4000"), "line 11: node 4000 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
        const std::string before = testing::readFile(exitInfo);
        DoorProcess door(board, 1, {}, -1, -1, DoorLine::Door32Sys, c.text);
        EXPECT_EQ(static_cast<int>(door::StartFailure::NoSessionRecord), door.exitCode());
        const std::string said = testing::readFile(board.board.dir / "door1.out");
        EXPECT_NE(std::string::npos, said.find("door32.sys: ")) << said;
        EXPECT_NE(std::string::npos, said.find(c.error)) << said;
        EXPECT_EQ(before, testing::readFile(exitInfo));
    }
}

}  // namespace
}  // namespace lantra
