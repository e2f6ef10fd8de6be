// Display files on the real program, as a caller on a socket meets them:
// shown from an online message through ^K!, with the default stop keys
// and the more prompt.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::TempBoard;

// A stop key typed in the middle of a long display stops it: the caller
// gets no more of the file than was on its way when the key went out (the
// door's socket buffer kept small, so that is little) and one block, and
// the door goes on with the session.
TEST(EndToEndDisplay, AStopKeyStopsALongDisplayWithinOneBlock) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path file = board.board.dir / "LONG.ANS";
    std::string text;
    for (int n = 1; n <= 30; ++n) text += "Line " + std::to_string(n) + "\r\n";
    text += "<<MIDDLE>>";
    const size_t middle = text.size();
    while (text.size() < middle + (4u << 20)) text += "\x1B[1;3" + std::to_string(text.size() % 7) + "mLantra \r\n";
    text += "<<END>>";
    testing::writeFile(file, text);
    testing::writeFile(board.board.messageFile(1), "\x0B!" + file.string() + "|\r\n");

    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    const int small = 4096;
    ASSERT_EQ(0, ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    ASSERT_EQ(0, ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
    DoorProcess door(board, 1, {}, fds[1], fds[0]);
    const auto shows = [&door](std::string_view what, size_t from = 0) {
        return door.readUntil([&](const std::string& got) { return got.find(what, from) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Continue? [Yes/no/=]")) << door.received();
    door.send("=");  // no more prompts: the rest of the file at once
    ASSERT_TRUE(shows("<<MIDDLE>>")) << door.received().size();
    door.send("s");
    const size_t typedAt = door.received().size();
    // Everything the door sends until it waits for the key that ends the
    // message (a quiet line; a door held up meanwhile only makes less).
    for (size_t before = 0; before != door.received().size();) {
        before = door.received().size();
        door.flood("", 700);
    }
    const std::string got = door.received();
    EXPECT_EQ(got.find("<<END>>"), std::string::npos);
    // What was on its way: the socket's small buffers and the door's
    // transmit buffer (a stop purges it, but part may have gone meanwhile).
    constexpr size_t kOnItsWay = 96u << 10;
    EXPECT_LT(got.size() - typedAt, kOnItsWay + 4096) << "bytes of the file after the stop key";
    // The session goes on: a key ends the message, the list comes back (a
    // key typed while the display was still ending is thrown away).
    bool listed = false;
    for (int tries = 0; tries < 3 && !listed; ++tries) {
        door.send("x");
        listed = door.screenShows(25, "ESC Quit");
    }
    ASSERT_TRUE(listed) << door.received().size();
    door.send("\x1B");
    EXPECT_EQ(0, door.exitCode());
}

}  // namespace
}  // namespace lantra
