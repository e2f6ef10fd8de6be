// Callers as they really come in, on the real door program: the keys
// their terminals send, a real telnet client on a loopback socket, and a
// UTF-8 terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/utf8_check.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

using testing::DoorProcess;
using testing::MirrorMode;
using testing::TempBoard;

constexpr const char* kFooter = "ESC Quit";
constexpr const char* kGoodbye = "Thank you for using Marblecrest Lantra/Pro 1.0G1";
// Row 5 of the list with its top at node 1, at node 4 (the end of twelve
// nodes), at node 10 (a page down) and at node 2.
constexpr const char* kTopAt1 = "  1 Tess Tester";
constexpr const char* kTopAt4 = "  4 Running the nightly maintenance";
constexpr const char* kTopAt10 = " 10 ";
constexpr const char* kTopAt2 = "  2 ";

// The current line of the help viewer, from its status line.
int viewerLine(const std::string& received) {
    testing::VtermMirror mirror;
    mirror.feed(received);
    return std::atoi(mirror.rowText(25).substr(0, 4).c_str());
}

TEST(EndToEnd, EveryTerminalsKeysScrollTheListAndTheViewer) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    std::string help;
    for (int i = 1; i <= 60; ++i) help += "Help line " + std::to_string(i) + "\r\n";
    testing::writeFile(board.board.lantraDir / "MAINUSER.HLP", help);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
    ASSERT_TRUE(door.screenShows(5, kTopAt1));

    // Each key, one after the other, as each family of terminals sends it.
    const struct {
        const char* terminal;
        std::string key;
        const char* row5;
    } keys[] = {
        {"VT220 End", "\x1B[4~", kTopAt4},        {"VT220 Home", "\x1B[1~", kTopAt1},
        {"xterm End", "\x1B[F", kTopAt4},         {"xterm Home", "\x1B[H", kTopAt1},
        {"xterm SS3 End", "\x1BOF", kTopAt4},     {"xterm SS3 Home", "\x1BOH", kTopAt1},
        {"VT220 PgDn", "\x1B[6~", kTopAt10},      {"VT220 PgUp", "\x1B[5~", kTopAt1},
        {"ANSI-BBS PgDn", "\x1B[U", kTopAt10},    {"ANSI-BBS PgUp", "\x1B[V", kTopAt1},
        {"ANSI-BBS End", "\x1B[K", kTopAt4},      {"rxvt Home", "\x1B[7~", kTopAt1},
        {"rxvt End", "\x1B[8~", kTopAt4},         {"Ctrl-R PgUp", "\x12", kTopAt1},
        {"SS3 Down", "\x1BOB", kTopAt2},          {"SS3 Up", "\x1BOA", kTopAt1},
        {"Shift-Down", "\x1B[1;2B", kTopAt2},     {"Ctrl-C PgDn", "\x03", " 11 "},
    };
    for (const auto& k : keys) {
        door.send(k.key);
        ASSERT_TRUE(door.screenShows(5, k.row5)) << k.terminal << "\n" << door.received();
    }
    door.send("\x1B[1~");
    ASSERT_TRUE(door.screenShows(5, kTopAt1));

    // Keys the list has no use for leave it as it is, and none of them is
    // taken for Escape: function keys of every family, Ins, Del, Shift-Tab,
    // Ctrl-Right, unknown and private sequences, a pasted bracket.
    door.send("\x1BOP\x1B[11~\x1B[21~\x1B[[A\x1B[2~\x1B[3~\x1B[Z\x1B[1;5C\x1B[G\x1B[200~\x1B[?1;2c\x1B[99;99X");
    door.send("\x1B[4~");  // End: the list answers the next key at once
    ASSERT_TRUE(door.screenShows(5, kTopAt4)) << door.received();
    EXPECT_EQ(door.received().find(kGoodbye), std::string::npos);

    // The help viewer pages with the same keys.
    door.send("h");
    ASSERT_TRUE(door.screenShows(3, "Help line 1 "));
    ASSERT_EQ(viewerLine(door.received()), 1);
    door.send("\x1B[6~");
    ASSERT_TRUE(door.readUntil([](const std::string& r) { return viewerLine(r) > 1; })) << door.received();
    const int pageDown = viewerLine(door.received());
    door.send("\x1BOF");  // End
    ASSERT_TRUE(door.readUntil([&](const std::string& r) { return viewerLine(r) > pageDown; }));
    const int end = viewerLine(door.received());
    door.send("\x1B[V");  // PgUp
    ASSERT_TRUE(door.readUntil([&](const std::string& r) { return viewerLine(r) < end; }));
    door.send("\x1B[1~\x1BOP\x1B[15~");  // Home, and function keys the viewer ignores
    ASSERT_TRUE(door.readUntil([](const std::string& r) { return viewerLine(r) == 1; }));
    door.send("\x1B");  // back to the list
    ASSERT_TRUE(door.screenShows(25, kFooter));
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye));
    EXPECT_EQ(0, door.exitCode());
}

// A loopback listener and a real telnet client connected to it in a
// pseudo-terminal, the way a caller runs one; the door gets the
// connection as the BBS would hand it over.
class TelnetCaller {
public:
    TelnetCaller() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback listener");
        const std::string port = std::to_string(ntohs(addr.sin_port));
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        client_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
        if (client_ < 0) throw std::runtime_error("forkpty");
        if (client_ == 0) {
            ::execl("/usr/bin/telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) throw std::runtime_error("telnet did not connect");
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0) throw std::runtime_error("accept");
    }
    ~TelnetCaller() {
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
        ::close(listener_);
    }
    // The door's end of the connection and the caller's keyboard and screen,
    // both handed over.
    int connection() { return std::exchange(connection_, -1); }
    int terminal() { return std::exchange(terminal_, -1); }
    // The client's exit status once it has gone; -1 if it does not.
    int waitForExit() {
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(client_, &status, WNOHANG) == client_) {
                client_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(50000);
        }
        return -1;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    int terminal_ = -1;
    pid_t client_ = -1;
};

TEST(EndToEnd, ARealTelnetClientInCharacterMode) {
    if (::access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client installed";
    TempBoard board(tools::defaultDescriptionText(), 12);
    TelnetCaller caller;
    DoorProcess door(board, 1, {"/TELNET"}, caller.connection(), caller.terminal());
    ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
    ASSERT_TRUE(door.screenShows(5, kTopAt1));
    // Keys reach the door as they are typed, without Enter: the client was
    // talked into character mode. Its negotiation was no key either.
    door.send("\x1B[6~");
    ASSERT_TRUE(door.screenShows(5, kTopAt10)) << door.received();
    door.send("\x1B[H");
    ASSERT_TRUE(door.screenShows(5, kTopAt1));
    // The door echoes nothing it did not mean to show, and neither does the
    // client: typed text appears nowhere on the caller's screen.
    door.send("zq");
    door.send("\x1B[K");
    ASSERT_TRUE(door.screenShows(5, kTopAt4));
    {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(mirror.rowText(row).find("zq"), std::string::npos) << row;
    }
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye));
    EXPECT_EQ(0, door.exitCode());
    EXPECT_EQ(0, caller.waitForExit());  // the client saw the connection closed
    EXPECT_NE(board.log().find("Finished: Lantra"), std::string::npos);
}

TEST(EndToEnd, AUtf8CallerGetsUtf8AndTypesCodePage437) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const auto messages = board.board.messageFile(3);
    std::filesystem::remove(messages);
    DoorProcess door(board, 1, {"/UTF8"});
    ASSERT_TRUE(door.screenShows(25, kFooter, MirrorMode::Xterm)) << door.received();
    ASSERT_TRUE(door.screenShows(5, kTopAt1, MirrorMode::Xterm));
    {
        testing::VtermMirror xterm(MirrorMode::Xterm);
        xterm.feedUtf8(door.received());
        EXPECT_NE(xterm.rowText(1).find('\xB3'), std::string::npos);  // box drawing
        EXPECT_EQ('\x1F', xterm.charAt(2, 25));                       // the scroll mark
    }
    EXPECT_NE(door.received().find("\u25BC"), std::string::npos);
    // An online message typed on the UTF-8 terminal is stored in code page 437.
    door.send("\x13");
    ASSERT_TRUE(door.screenShows(25, "Node(s):", MirrorMode::Xterm));
    door.send("3\r");
    ASSERT_TRUE(door.screenShows(10, "(Online Message)", MirrorMode::Xterm));
    door.send("Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e \u20AC5\r");
    ASSERT_TRUE(door.screenShows(25, "Sending message to node: 3", MirrorMode::Xterm)) << door.received();
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye, MirrorMode::Xterm));
    EXPECT_EQ(0, door.exitCode());
    EXPECT_TRUE(testing::validUtf8(door.received()));
    EXPECT_NE(testing::readFile(messages).find("Caf\x82 cr\x8Ame br\x96l\x82" "e ?5"), std::string::npos)
        << testing::readFile(messages);
}

// Megabytes of junk through both stages at once: telnet commands cut
// anywhere, invalid UTF-8, broken sequences. The door keeps reading with
// bounded buffers and still answers Escape at once.
TEST(EndToEnd, AFloodThroughTelnetAndUtf8LeavesTheDoorResponsive) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1, {"/TELNET", "/UTF8"});
    ASSERT_TRUE(door.screenShows(25, kFooter, MirrorMode::Xterm)) << door.received();
    // Among the noise, subnegotiations left open for a while, and broken
    // sequences.
    const std::string noise = testing::listNoise(2u << 20, 1224, {"\xFF\xFA\x18", "[1;2;3;4;5;6;7;8;9;0"}, 2048);
    const size_t taken = door.flood(noise, 8000);
    EXPECT_EQ(taken, noise.size());
    door.flood("", 300);
    // The noise itself may end inside a command it opened (a subnegotiation,
    // an IAC inside one, a lone IAC): this closes whatever is open, as the
    // client's next command would. (An overrun loses keys, never a
    // command's end: the telnet stage sees every byte first.)
    door.send("\xFF\xF0\xFF\xF0");
    const auto escAt = std::chrono::steady_clock::now();
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye, MirrorMode::Xterm));
    const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - escAt).count();
    std::printf("telnet and UTF-8 flood: %zu bytes taken; Escape answered after %.3f s\n", taken, answered);
    EXPECT_LT(answered, 2.0);
    EXPECT_EQ(0, door.exitCode());
}

}  // namespace
}  // namespace lantra
