// Display files on the real program, as a caller on a socket meets them:
// shown from an online message through ^K!, with the default stop keys
// and the more prompt; and the sysop's console on a terminal meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/door_terminal.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::MirrorMode;
using testing::TempBoard;

// fork() with the child on a new 80x25 pseudo-terminal, whose other end
// comes back in terminal.
pid_t forkTerminal(int& terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    return ::forkpty(&terminal, nullptr, nullptr, &size);
}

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


// The door with its local console on a terminal (a pseudo-terminal, read
// here through libvterm as xterm would show it) while a display streams
// to the caller: the console is painted at a frame rate, and once the
// display has ended it shows the last screen, cell for cell the caller's
// (the rows above the sysop's status line), though nothing else happens.
TEST(EndToEndDisplay, TheLocalConsoleEndsOnTheCallersLastScreen) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path file = board.board.dir / "LONG.ANS";
    std::string text;
    for (int n = 0; text.size() < (128u << 10); ++n)
        text += "\x1B[" + std::to_string(n % 2) + ";3" + std::to_string(n % 8) + "mLine " + std::to_string(n) + "\r\n";
    text += "\x1B[2J\x1B[12;30H\x1B[1;33;44m<<THE END>>\x1B[0m";
    testing::writeFile(file, text);
    testing::writeFile(board.board.messageFile(1), "\x0B!" + file.string() + "|\r\n");

    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    const int caller = fds[0], doorEnd = fds[1];
    std::vector<std::string> args = {LANTRA_BINARY, "/COMM:FD=" + std::to_string(doorEnd)};
    std::vector<std::string> env = testing::boardEnvironment(board.board, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    const std::string dir = board.board.nodeDir(1).string();
    int terminal = -1;
    const pid_t pid = forkTerminal(terminal);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0 || ::fcntl(doorEnd, F_SETFD, 0) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(doorEnd);
    struct Reap {
        pid_t pid;
        int fds[2];
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(fds[0]);
            ::close(fds[1]);
        }
    } reap{pid, {caller, terminal}};

    testing::VtermMirror callerScreen, consoleScreen(MirrorMode::Xterm);
    std::string fromCaller, fromConsole;
    bool answeredProbe = false, answeredMore = false;
    size_t fromCallerBytes = 0;
    size_t consoleBytes = 0;
    // Reads both sides until done() or the patience is used up.
    const auto readBoth = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p[2] = {{caller, POLLIN, 0}, {terminal, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            char buf[65536];
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(caller, buf, sizeof buf);
                if (n <= 0) return false;
                fromCaller.append(buf, static_cast<size_t>(n));
                fromCallerBytes += static_cast<size_t>(n);
                callerScreen.feed(std::string_view(buf, static_cast<size_t>(n)));
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(terminal, buf, sizeof buf);
                if (n <= 0) return false;
                consoleBytes += static_cast<size_t>(n);
                consoleScreen.feedUtf8(std::string_view(buf, static_cast<size_t>(n)));
            }
            if (!answeredProbe && fromCaller.find("\x1B[6n") != std::string::npos)
                answeredProbe = ::write(caller, "\x1B[1;1R", 6) == 6;
            if (!answeredMore && fromCaller.find("Continue? [Yes/no/=]") != std::string::npos)
                answeredMore = ::write(caller, "=", 1) == 1;
            if (fromCaller.size() > 4096) fromCaller.erase(0, fromCaller.size() - 64);
        }
        return true;
    };
    ASSERT_TRUE(readBoth([&] { return callerScreen.rowText(12).find("<<THE END>>") != std::string::npos; }))
        << fromCallerBytes << " bytes to the caller, " << consoleBytes << " to the console";
    // The door now waits for the key that ends the message: the console
    // comes to the same screen without anything else happening.
    const auto same = [&] {
        for (int row = 1; row <= 23; ++row)
            for (int col = 1; col <= 80; ++col)
                if (consoleScreen.charAt(col, row) != callerScreen.charAt(col, row) ||
                    (!callerScreen.blankAt(col, row) && consoleScreen.attrAt(col, row) != callerScreen.attrAt(col, row)))
                    return false;
        return true;
    };
    EXPECT_TRUE(readBoth(same)) << "console row 12: " << consoleScreen.rowText(12);
}

// A console attached to a headless door after a long display (the local
// screen drawn only when someone looks) sees the local screen as it would
// have been drawn as the display went: cell for cell and colour for colour,
// a screen scrolled in colours and drawn over by cursor moves, inserted
// lines and a saved cursor, not one cleared last.
TEST(EndToEndDisplay, AConsoleAttachedAfterALongDisplaySeesTheExactScreen) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path file = board.board.dir / "LONG.ANS";
    std::string text, sinceClear;
    for (int n = 0; text.size() < (1u << 20); ++n) {
        std::string line = "\x1B[" + std::to_string(n % 2) + ";3" + std::to_string(n % 8) + ";4" +
                           std::to_string(n / 8 % 8) + "mLine " + std::to_string(n) +
                           std::string(static_cast<size_t>(n % 90), '=') + "\r\n";
        if (n % 500 == 499) line += "\x1B[2J";
        text += line;
        sinceClear = line.ends_with("\x1B[2J") ? "\x1B[2J" : sinceClear + line;
    }
    const std::string last =
        "\x1B[5;10H\x1B[1;33;44mplaced\x1B[s\x1B[12;1H\x1B[2L\x1B[0;35minserted\x1B[u\x1B[7m back\x1B[0m"
        "\x1B[20;60H\x1B[K<<THE END>>";
    text += last;
    sinceClear += last;
    testing::writeFile(file, text);
    testing::writeFile(board.board.messageFile(1), "\x0B!" + file.string() + "|\r\n");
    // The local screen the display leaves: above the sysop's status line,
    // drawn as it goes.
    testing::DoorTerminal local(testing::CallerMode::Ansi);
    local.screen.deferTo(nullptr);
    local.screen.setWindow(1, 23);
    local.t.state.statusLineShown = true;
    local.t.out.write(sinceClear);

    DoorProcess door(board, 1);
    const auto shows = [&door](std::string_view what) {
        return door.readUntil([&](const std::string& got) { return got.find(what) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Continue? [Yes/no/=]")) << door.received().size();
    door.send("=");
    ASSERT_TRUE(shows("<<THE END>>")) << door.received().size();

    // The door now waits for the key that ends the message; a console
    // attaches from a terminal of its own.
    const fs::path node = board.board.nodeDir(1);
    std::vector<std::string> args = {LANTRA_CONSOLE, node.string()};
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    int terminal = -1;
    const pid_t console = forkTerminal(terminal);
    ASSERT_GE(console, 0);
    if (console == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    struct Reap {
        pid_t pid;
        int fd;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(fd);
        }
    } reap{console, terminal};
    testing::VtermMirror consoleScreen(MirrorMode::Xterm);
    // Where the console differs from the local screen: a character, its
    // colour, or a blank's background.
    const auto difference = [&]() -> std::string {
        for (int row = 1; row <= 23; ++row)
            for (int col = 1; col <= 80; ++col) {
                const platform::Cell want = local.screen.cell(col, row);
                const bool blank = want.ch == ' ' && consoleScreen.blankAt(col, row);
                if (blank ? (consoleScreen.attrAt(col, row) & 0x70) == (want.attr & 0x70)
                          : consoleScreen.charAt(col, row) == want.ch && consoleScreen.attrAt(col, row) == want.attr)
                    continue;
                std::string mine;
                for (int c = 1; c <= 80; ++c) mine += static_cast<char>(local.screen.cell(c, row).ch);
                return "row " + std::to_string(row) + " column " + std::to_string(col) + ": console '" +
                       consoleScreen.rowText(row) + "', local '" + mine + "'";
            }
        return "";
    };
    std::string differs = "nothing painted";
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (!differs.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{terminal, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(terminal, buf, sizeof buf);
        if (n <= 0) break;
        consoleScreen.feedUtf8(std::string_view(buf, static_cast<size_t>(n)));
        differs = difference();
    }
    EXPECT_EQ(differs, "");
    EXPECT_NE(consoleScreen.rowText(20).find("<<THE END>>"), std::string::npos);
}

}  // namespace
}  // namespace lantra
