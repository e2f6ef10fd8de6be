// Callers on the paths they really take, on the real door program and a
// real socket: a node message as another node writes it, answered once;
// the session ending while one waits on the screen; the keys PuTTY and
// xterm send for Backspace; a raw telnet client's bursts and storms; a
// caller on TCP who stops reading; the screens on a VT terminal whose own
// colours are black on white.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "lib/board.h"
#include "lib/home_template.h"
#include "platform/screen.h"
#include "platform/telnet_line.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/vterm_mirror.h"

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

namespace {

// Writes a message to node 3 as the caller: Ctrl-S, node typed as given,
// the text typed, Enter; the text must be found stored in NODE3's file.
void sendsToNodeThree(const std::string& node, const std::string& typed, const std::string& stored) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    fs::remove(board.board.messageFile(3));
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
    door.send("\x13");
    ASSERT_TRUE(door.screenShows(25, "Node(s):"));
    door.send(node);
    ASSERT_TRUE(door.screenShows(10, "(Online Message)")) << door.received().substr(door.received().size() - 200);
    door.send(typed);
    door.send("\r");
    ASSERT_TRUE(door.screenShows(25, "Sending message to node: 3"));
    EXPECT_NE(testing::readFile(board.board.messageFile(3)).find("\x0B[0B" + stored), std::string::npos)
        << testing::readFile(board.board.messageFile(3));
    door.send("\x1B");
    EXPECT_TRUE(door.screenShows(1, kGoodbye));
    EXPECT_EQ(0, door.exitCode());
}

}  // namespace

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
        sendsToNodeThree("34\x7F\r", c.typed, c.stored);  // a typo in the node number, rubbed out
    }
}

// Keys a caller's terminal sends that the door once dropped or that took
// the next key with them: the keypad in application mode, rxvt's shifted
// keys (ESC[2$ ends there), rxvt's Ctrl forms of every key. Each case
// types its node number and its message, and must find the text stored.
TEST(CallerPaths, KeypadAndRxvtKeysInTheLineEditor) {
    const struct {
        const char* terminal;
        std::string node, typed;
        const char* stored;
    } cases[] = {
        {"keypad digits and Enter", "\x1BOs\x1BOM", "ab\x1BOq\x1BOp", "  ab10\r\n"},
        {"rxvt Shift-Ins, then a letter", "3\r", "ab\x1B[2$c", "  abc\r\n"},
        {"rxvt Ctrl-Del", "3\r", "abc\x1B[D\x1B[3^", "  ab\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        sendsToNodeThree(c.node, c.typed, c.stored);
    }
}

// A raw telnet session stays a session whatever the client sends: what it
// pastes never costs a command its end, however much arrives at once.
TEST(CallerPaths, TelnetNeverGoesDeaf) {
    // Text the list has no use for (no command key among it).
    std::string text;
    while (text.size() < 3000) text += "abcdefgijklnopqrstuvwxyz0123456789.,;-_";
    // Pastes that put a command across the line's 1 KB receive buffer's end,
    // and one far past it.
    const std::string paste = text.substr(0, 1020), shortPaste = text.substr(0, 1000), longPaste = text;
    using namespace std::string_literals;
    std::string environment = "\xFF\xFA\x27\x00"s;  // NEW-ENVIRON IS, 3000 bytes of variables
    while (environment.size() < 3000) environment += "\x00VAR\x01value"s;
    environment += "\xFF\xF0";
    const struct {
        const char* what;
        std::string burst;
    } cases[] = {
        {"a paste and a window-size report", paste + "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s},
        {"a long paste and a window-size report", longPaste + "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s},
        {"a 3000-byte subnegotiation", environment},
        {"a paste, then the subnegotiation", shortPaste + environment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        DoorProcess door(board, 1, {"/TELNET"});
        ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
        door.send(c.burst);  // in one write: it arrives at once
        // Keys that arrive while the paste fills the receive buffer are
        // lost, as on a serial port; the door hears the caller again once
        // it has caught up.
        bool heard = false;
        for (int attempt = 0; attempt < 30 && !heard; ++attempt) {
            door.send("\x1B[K");  // End
            door.flood("", 300);
            testing::VtermMirror screen;
            screen.feed(door.received());
            heard = screen.rowText(5).find("  4 Running the nightly maintenance") != std::string::npos;
        }
        EXPECT_TRUE(heard);
        door.send("\x1B");
        EXPECT_TRUE(door.screenShows(1, kGoodbye));
        EXPECT_EQ(0, door.exitCode());
    }
}

// 100,000 option requests of every kind: each option is answered once, and
// the door answers the caller's next key at once.
TEST(CallerPaths, ATelnetOptionStormIsCheap) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1, {"/TELNET"});
    ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
    std::string storm;
    uint32_t state = 1143;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1664525u + 1013904223u;
        storm += '\xFF';
        storm += static_cast<char>(0xFB + (state >> 30));  // WILL, WONT, DO, DONT
        storm += static_cast<char>(state >> 16);
    }
    const size_t before = door.received().size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(door.flood(storm, 20000), storm.size());
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(0, door.exitCode());
    // The door's answers among what it sent (a doubled 0xFF is text).
    const std::string& sent = door.received();
    size_t answers = 0;
    for (size_t i = before; i + 1 < sent.size(); ++i) {
        if (sent[i] != '\xFF') continue;
        const auto command = static_cast<uint8_t>(sent[i + 1]);
        if (command >= 0xFB && command <= 0xFE) ++answers;
        i += command == 0xFF ? 1 : 2;
    }
    std::printf("telnet option storm: %zu requests, Escape answered after %.3f s, %zu answers\n", storm.size() / 3,
                took, answers);
    EXPECT_LT(took, 5.0);
    // At most one refusal for each option either way, and a few changes of
    // the options the door takes part in.
    EXPECT_LE(answers, 2u * 256 + 3u * platform::TelnetLine::kMaxAnswers);
}

// A TCP connection on the loopback, as a BBS hands the door a caller: the
// caller's end with a receive buffer of receiveBuffer bytes (0: the
// system's own), the door's end for it.
struct TcpPair {
    explicit TcpPair(int receiveBuffer) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (listener < 0 || caller < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            ::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("loopback connection");
        door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        if (door < 0) throw std::runtime_error("accept");
    }
    int door = -1, caller = -1;
};

// A caller who stops reading but keeps pressing keys, on TCP: the kernel
// goes on taking a little more into its own queue, so no one send waits
// long, yet nothing reaches the caller. The line is judged by whether its
// queue drains, and the session ends as for a lost carrier; a caller who
// reads, however slowly, is kept. (The limit is shortened for the test.)
TEST(CallerPaths, ACallerWhoStopsReadingIsNoticedOnTcp) {
    const struct {
        const char* what;
        size_t readsPerTurn;  // bytes the caller reads every quarter second
        bool ends;
    } cases[] = {
        {"never reads", 0, true},
        {"reads 2 KB every quarter second", 2048, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        TcpPair tcp(16384);
        DoorProcess door(board, 1, {}, tcp.door, tcp.caller, testing::DoorLine::Fd, {}, {"LANTRA_STUCK_LINE=8"});
        const auto start = std::chrono::steady_clock::now();
        int exit = -1;
        std::string keys[] = {" ", "\x1B[B", "\x1B[A"};
        // Long past the limit for one who reads; for one who does not, the
        // time the queues take to fill on top.
        const auto patience = std::chrono::seconds(c.ends ? 45 : 14);
        for (int turn = 0; exit < 0 && std::chrono::steady_clock::now() - start < patience; ++turn) {
            if (c.readsPerTurn > 0) door.readAvailable(c.readsPerTurn);
            if (::send(tcp.caller, keys[turn % 3].data(), keys[turn % 3].size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN)
                break;
            exit = door.exitCodeUnread(std::chrono::milliseconds(250));
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.ends) {
            EXPECT_EQ(exit, 0) << "still running after " << took << " s";
            EXPECT_NE(board.log().find("Caller stopped reading. User disconnected.\r\n"), std::string::npos)
                << board.log();
            std::printf("a caller who stopped reading on TCP: the session ended after %.1f s (limit 8 s)\n", took);
        } else {
            EXPECT_EQ(exit, -1) << board.log();
            EXPECT_EQ(board.log().find("Caller stopped reading"), std::string::npos) << board.log();
            door.send("\x1B");
            EXPECT_EQ(0, door.exitCode());
            EXPECT_NE(board.log().find("Finished: Lantra"), std::string::npos) << board.log();
        }
    }
}

// The caller's screen on a PuTTY or xterm (its own colours black on white,
// a code page 437 line, C0 glyphs not drawn) against a BBS terminal's:
// empty when every cell agrees, glyphs the VT terminal cannot draw aside,
// and the cursor is in the same place.
std::string lightTerminalDiff(const std::string& received) {
    testing::VtermMirror pc(testing::MirrorMode::Pc), xterm(testing::MirrorMode::Xterm);
    pc.feed(received);
    xterm.feed(received);
    platform::CellScreen meant;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) meant.setCell(col, row, platform::Cell{pc.charAt(col, row), pc.attrAt(col, row)});
    std::string diff = xterm.compare(meant);
    if (pc.cursorCol() != xterm.cursorCol() || pc.cursorRow() != xterm.cursorRow())
        diff += "cursor " + std::to_string(xterm.cursorCol()) + "," + std::to_string(xterm.cursorRow()) + ", meant " +
                std::to_string(pc.cursorCol()) + "," + std::to_string(pc.cursorRow()) + "\n";
    return diff;
}

// The list, the help viewer and the hand-back, as a PuTTY or xterm caller
// without /UTF8 sees them: the colours the screen means (never the
// terminal's own), everything after the scroll marks where it belongs,
// and the terminal in its own colours again when the BBS takes over.
TEST(CallerPaths, ScreensLookTheSameOnALightVtTerminal) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    for (const tools::EmbeddedFile& file : tools::homeTemplate())
        if (file.name == "MAINUSER.HLP") testing::writeFile(board.board.lantraDir / "MAINUSER.HLP", std::string(file.bytes));
    DoorProcess door(board, 1);
    // The active footer, whole.
    ASSERT_TRUE(door.readUntil([](const std::string& r) {
        testing::VtermMirror pc;
        pc.feed(r);
        const std::string footer = pc.rowText(25);
        return footer.find(kFooter) != std::string::npos && footer.find("(Time left:  1:00)") != std::string::npos;
    })) << door.received();
    EXPECT_EQ(lightTerminalDiff(door.received()), "");
    {
        testing::VtermMirror xterm(testing::MirrorMode::Xterm);
        xterm.feed(door.received());
        EXPECT_EQ(xterm.rowText(25).find("(Time left:"), 61u) << xterm.rowText(25);
    }
    door.send("h");
    ASSERT_TRUE(door.readUntil([](const std::string& r) {
        testing::VtermMirror pc;
        pc.feed(r);
        for (int row = 1; row < 25; ++row)
            if (pc.rowText(row).find("Keys of the list") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(lightTerminalDiff(door.received()), "");
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(25, kFooter));
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, kGoodbye));
    EXPECT_EQ(0, door.exitCode());
    testing::VtermMirror xterm(testing::MirrorMode::Xterm);
    xterm.feed(door.received());
    const int col = xterm.cursorCol(), row = xterm.cursorRow();
    xterm.feed("B");  // the BBS's next text
    EXPECT_EQ(xterm.attrAt(col, row), 0x70) << "the terminal's own black on white";
}

// A display file that asks for the terminal's default colours (SGR 39
// and 49, alone and among other parameters) shows, on the light xterm,
// the colours the door's screen has there: never the terminal's own black
// on white.
TEST(CallerPaths, ADisplayFilesDefaultColoursAreTheScreensOnALightVtTerminal) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path file = board.board.dir / "COLOURS.ANS";
    testing::writeFile(file,
                       "\x1B[0m\x1B[39mplain fg \x1B[49mplain bg\r\n"
                       "\x1B[31mred \x1B[39mfg after red\r\n"
                       "\x1B[44mon blue \x1B[49mbg after blue\r\n"
                       "\x1B[32;41mgreen on red \x1B[1;39;49mboth in one\r\n"
                       "\x1B[0;35;39;46;49mreset among them <<END>>\x1B[0m\r\n");
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, kFooter)) << door.received();
    testing::writeFile(board.board.messageFile(1), "\x0B!" + file.string() + "|\r\n");
    door.send(" ");
    // A key typed before the display has ended is thrown away with the rest
    // typed ahead; the message's own line end after its code comes once it
    // has, so the answer below is typed at the message's wait.
    ASSERT_TRUE(door.readUntil([](const std::string& r) {
        const size_t end = r.find("<<END>>");
        return end != std::string::npos && r.find("\r\n", r.find("\r\n", end) + 2) != std::string::npos;
    })) << door.received();
    EXPECT_EQ(lightTerminalDiff(door.received()), "");
    testing::VtermMirror xterm(testing::MirrorMode::Xterm);
    xterm.feed(door.received());
    int row = 1;
    while (row < 25 && xterm.rowText(row).find("plain fg") == std::string::npos) ++row;
    ASSERT_LT(row, 25) << "the file's first line";
    const size_t at = xterm.rowText(row).find("plain bg");
    EXPECT_EQ(xterm.attrAt(static_cast<int>(at) + 1, row), 0x07) << "grey on black after ESC[39m and ESC[49m";
    door.send("x");
    ASSERT_TRUE(door.screenShows(25, kFooter));
    door.send("\x1B");
    EXPECT_EQ(0, door.exitCode());
}

}  // namespace
}  // namespace lantra
