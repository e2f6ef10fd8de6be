// Callers on the paths they really take, on the real door program and a
// real socket: a node message as another node writes it, answered once;
// the session ending while one waits on the screen; the keys PuTTY and
// xterm send for Backspace.
#include <gtest/gtest.h>

#include <signal.h>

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

constexpr const char* kFooter = "ESC Quit";
constexpr const char* kGoodbye = "Thank you for using Marblecrest Lantra/Pro 1.0G1";

// A message as another node's BBS writes it, with and without its own
// wait for Enter (^A) at the end.
const std::string kWaitsForEnter = "\x0C * Message from Other One\r\n\r\n  Lunch?\x01\r\n";
const std::string kPlain = "\x0C * Message from Other One\r\n\r\n  Lunch?\r\n";

// Puts a message in this node's file while the list is up and has the
// list pass over it (Space); true once the caller's screen shows it.
bool showMessage(const TempBoard& board, DoorProcess& door, const std::string& message) {
    if (!door.screenShows(25, kFooter)) return false;
    testing::writeFile(board.board.messageFile(1), message);
    door.send(" ");
    return door.screenShows(3, "Lunch?");
}

// One answer lets go of the message: the Enter its ^A waits for, or, for
// a message without one, any key at all (Escape too, which then does not
// end the session).
TEST(CallerPaths, ANodeMessageLetsGoWithOneAnswer) {
    const struct {
        const char* what;
        const std::string& message;
        const char* key;
    } cases[] = {
        {"^A at its end, Enter", kWaitsForEnter, "\r"},
        {"no ^A, a letter", kPlain, "x"},
        {"no ^A, Escape", kPlain, "\x1B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        DoorProcess door(board, 1);
        ASSERT_TRUE(showMessage(board, door, c.message)) << door.received();
        door.send(c.key);
        EXPECT_TRUE(door.screenShows(25, kFooter)) << door.received().substr(door.received().size() - 300);
        EXPECT_TRUE(door.screenShows(5, "  1 Tess Tester"));
        EXPECT_FALSE(fs::exists(board.board.messageFile(1)));
        EXPECT_FALSE(fs::exists(board.board.messageFile(1).string() + ".SHOWN"));
        door.send("\x1B");
        EXPECT_TRUE(door.screenShows(1, kGoodbye));
        EXPECT_EQ(0, door.exitCode());
    }
}

// A session that ends while a message waits for its answer gives the
// message back to the BBS, in front of one that arrived meanwhile, and
// says why it ended.
TEST(CallerPaths, AMessageWaitingForItsAnswerGoesBackWhenTheSessionEnds) {
    enum class End { HangUp, Sigterm };
    const struct {
        const char* what;
        const std::string& message;
        End end;
        const char* logged;
    } cases[] = {
        {"hang-up at the ^A", kWaitsForEnter, End::HangUp, "Carrier lost.\r\n"},
        {"hang-up at the key wait", kPlain, End::HangUp, "Carrier lost.\r\n"},
        {"SIGTERM at the ^A", kWaitsForEnter, End::Sigterm, "Ended by the system (SIGTERM).\r\n"},
        {"SIGTERM at the key wait", kPlain, End::Sigterm, "Ended by the system (SIGTERM).\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        DoorProcess door(board, 1);
        ASSERT_TRUE(showMessage(board, door, c.message)) << door.received();
        const std::string newer = "A newer one\r\n";
        testing::writeFile(board.board.messageFile(1), newer);
        if (c.end == End::HangUp) {
            door.hangUp();
        } else {
            ::kill(door.pid(), SIGTERM);
        }
        EXPECT_EQ(0, door.exitCode());
        EXPECT_EQ(testing::readFile(board.board.messageFile(1)), c.message + newer);
        EXPECT_FALSE(fs::exists(board.board.messageFile(1).string() + ".SHOWN"));
        EXPECT_NE(board.log().find(c.logged), std::string::npos) << board.log();
    }
}


// What PuTTY and xterm send for Backspace (DEL, 7Fh) rubs out in every
// field the caller types in, as a BBS terminal's BS does; the VT Delete key
// (ESC[3~) still deletes under the cursor. The Node(s) prompt and the
// message text, on the caller's own keys.
TEST(CallerPaths, BackspaceFromEveryTerminalInTheLineEditor) {
    const struct {
        const char* terminal;
        std::string typed;
        const char* stored;
    } cases[] = {
        {"PuTTY/xterm Backspace at the end", "abcX\x7F", "  abc\r\n"},
        {"PuTTY/xterm Backspace after Left", "abXc\x1B[D\x7F", "  abc\r\n"},
        {"SyncTERM Backspace", "abcX\x08", "  abc\r\n"},
        {"VT Delete under the cursor", "abcX\x1B[D\x1B[D\x1B[3~", "  abX\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        TempBoard board(tools::defaultDescriptionText(), 12);
        fs::remove(board.board.messageFile(3));
        DoorProcess door(board, 1);
        ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
        door.send("\x13");
        ASSERT_TRUE(door.screenShows(25, "Node(s):"));
        door.send("34\x7F\r");  // a typo in the node number, rubbed out
        ASSERT_TRUE(door.screenShows(10, "(Online Message)")) << door.received().substr(door.received().size() - 200);
        door.send(c.typed);
        door.send("\r");
        ASSERT_TRUE(door.screenShows(25, "Sending message to node: 3"));
        EXPECT_NE(testing::readFile(board.board.messageFile(3)).find(std::string("\x0B[0B") + c.stored),
                  std::string::npos)
            << testing::readFile(board.board.messageFile(3));
        door.send("\x1B");
        EXPECT_TRUE(door.screenShows(1, kGoodbye));
        EXPECT_EQ(0, door.exitCode());
    }
}

}  // namespace
}  // namespace lantra
