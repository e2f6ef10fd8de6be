// The sysop's terminal end to end: the real door and lantra-console drawn
// by tmux, a terminal emulator we did not write, with the TERM values
// sysops have (xterm, screen and linux with 8 colours, xterm-256color with
// more) at 80x25 and at 80x24. Every cell tmux shows is held against the
// door's own screen, read from its console socket: the glyph, and the
// colours as that kind of terminal can show them. Alt-J's shell, and its
// refusal on an attached console, are run there too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "platform/cp437.h"
#include "support/board_fixture.h"
#include "support/child_reaper.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace link = platform::console_link;
using testing::TempBoard;
using testing::TmuxCell;
using testing::TmuxTerminal;

constexpr auto kPatience = std::chrono::seconds(15);
const char* const kConsoleBinary = LANTRA_CONSOLE;

// How a terminal type shows the PC's 16 colours.
enum class Colours { Eight, Sixteen };
struct TermKind {
    const char* term;
    Colours colours;
};
constexpr TermKind kTerms[] = {
    {"xterm", Colours::Eight},
    {"screen", Colours::Eight},
    {"linux", Colours::Eight},
    {"xterm-256color", Colours::Sixteen},
};
constexpr int kSizes[] = {25, 24};

// PC colour number to ANSI (blue is 1 on the PC, 4 in ANSI).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

#define SKIP_WITHOUT_TMUX() \
    if (!TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed"

// The door's local screen as its console socket serves it: the newest
// image on every read.
class ScreenTap {
public:
    explicit ScreenTap(const fs::path& socket) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = socket.string();
        if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
        std::memcpy(addr.sun_path, p.c_str(), p.size());
        // The socket's name appears when it is bound, a moment before the
        // door listens on it: a refused connection is tried again.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
            const int cause = errno;
            ::close(fd_);
            fd_ = -1;
            if ((cause != ECONNREFUSED && cause != ENOENT) || std::chrono::steady_clock::now() > deadline) return;
            ::usleep(20'000);
        }
    }
    ~ScreenTap() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // The latest screen the door sent (waiting for the first).
    std::optional<link::ScreenImage> latest() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            char buf[16384];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(buf, static_cast<size_t>(n));
                continue;
            }
            while (auto m = link::takeServerMessage(buffer_))
                if (auto* image = std::get_if<link::ScreenImage>(&*m)) image_ = *image;
            if (image_ || std::chrono::steady_clock::now() > deadline) return image_;
            ::usleep(20000);
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
    std::optional<link::ScreenImage> image_;
};

bool waitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) return true;
        ::usleep(20000);
    }
    return false;
}

// Where a terminal cell differs from what a door cell should look like on
// that kind of terminal; empty when it does not.
std::string cellDiffers(const platform::Cell& door, const TmuxCell& shown, Colours colours) {
    const int fg = door.attr & 0x0F, bg = (door.attr >> 4) & 0x07;
    const bool bright = (fg & 8) != 0;
    // Light grey on light grey is the one pair an 8-colour terminal lacks:
    // a blank on light grey.
    const bool lostPair = colours == Colours::Eight && (fg & 7) == 7 && bg == 7;
    const char32_t ch = door.ch == 0 || lostPair ? U' ' : platform::cp437ToUnicode(door.ch);
    std::string why;
    if (shown.ch != ch) why += " glyph U+" + std::to_string(shown.ch) + " for U+" + std::to_string(ch);
    if (!shown.known) return why;
    if (shown.bg != kAnsi[bg]) why += " background " + std::to_string(shown.bg) + " for " + std::to_string(kAnsi[bg]);
    if (shown.reverse) why += " reversed";
    if (shown.blink != ((door.attr & 0x80) != 0)) why += " blink";
    // A blank's foreground cannot be seen.
    if (ch != U' ') {
        const int wantFg = kAnsi[fg & 7] + (colours == Colours::Sixteen && bright ? 8 : 0);
        const bool wantBold = colours == Colours::Eight && bright;
        if (shown.fg != wantFg) why += " foreground " + std::to_string(shown.fg) + " for " + std::to_string(wantFg);
        if (shown.bold != wantBold) why += wantBold ? " not bold" : " bold";
    }
    return why;
}

// Rows firstRow..lastRow of the terminal against door rows from doorRow on;
// the first difference, or empty.
std::string screenDiffers(const link::ScreenImage& door, const std::vector<std::vector<TmuxCell>>& shown,
                          Colours colours, int firstRow, int lastRow, int doorRow) {
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const std::string why = cellDiffers(door.cells[doorRow + r - firstRow - 1][c - 1],
                                                shown[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)], colours);
            if (!why.empty())
                return "terminal row " + std::to_string(r) + " column " + std::to_string(c) + " (door row " +
                       std::to_string(doorRow + r - firstRow) + "):" + why;
        }
    }
    return {};
}

// Waits until the terminal shows the door's screen: at 80x25 all of it, at
// 80x24 rows 2 to 25 below the notice line (or, once a key went, on
// every row).
std::string waitUntilShown(ScreenTap& tap, const TmuxTerminal& terminal, Colours colours, bool noticeLine) {
    std::string differs = "no screen from the door";
    terminal.waitFor([&] {
        const auto image = tap.latest();
        if (!image) return false;
        const auto shown = terminal.cells();
        if (terminal.rows() >= 25)
            differs = screenDiffers(*image, shown, colours, 1, 25, 1);
        else
            differs = screenDiffers(*image, shown, colours, noticeLine ? 2 : 1, 24, noticeLine ? 3 : 2);
        return differs.empty();
    }, kPatience);
    return differs;
}

std::vector<std::string> doorEnvironment(const TempBoard& board, const std::string& term) {
    return testing::boardEnvironment(board.board, {"TERM=" + term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                                   "HOME=/nonexistent", "COMSPEC=/bin/sh", "PS1=shell> "});
}

const char* const kLocalCaller = "1 busy name=\"Tess Tester\" city=Lund speed=0 timeleft=60";

constexpr std::string_view kNoticeStart = "80x24: rows 2-25 of the door's 80x25 screen are shown";
constexpr std::string_view kF10 = "\x1b[21~";  // hides a hidden status line again: a key that changes nothing

// Two door cells that look the same: a blank's foreground cannot be seen.
bool looksAlike(const platform::Cell& a, const platform::Cell& b) {
    const bool blank = (a.ch == ' ' || a.ch == 0) && (b.ch == ' ' || b.ch == 0);
    return blank ? (a.attr & 0xF0) == (b.attr & 0xF0) : a == b;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

// The door in its own terminal, and lantra-console attached from another,
// each on every kind of terminal at both sizes: every cell as the door has
// it, in 16 colours or in 8 with bright as bold; at 80x24 the door's rows
// 2 to 25 under a notice line that the first key takes away.
TEST(SysopTerminal, EveryCellInColourAt80x25And80x24) {
    SKIP_WITHOUT_TMUX();
    for (const bool attached : {false, true}) {
        for (const TermKind& kind : kTerms) {
            for (const int rows : kSizes) {
                SCOPED_TRACE(std::string(attached ? "lantra-console" : "door") + " TERM=" + kind.term + " 80x" +
                             std::to_string(rows));
                TempBoard board(kLocalCaller, 3);
                const fs::path node = board.board.nodeDir(1);
                // The door at 80x25 when the console is the one under test.
                TmuxTerminal door({LANTRA_BINARY}, doorEnvironment(board, attached ? "xterm-256color" : kind.term),
                                  node, 80, attached ? 25 : rows);
                ASSERT_TRUE(waitForFile(node / link::kSocketName));
                std::optional<TmuxTerminal> console;
                if (attached)
                    console.emplace(std::vector<std::string>{kConsoleBinary, node.string()},
                                    std::vector<std::string>{std::string("TERM=") + kind.term, "LANG=C.UTF-8",
                                                             "PATH=/usr/bin:/bin"},
                                    node, 80, rows);
                const TmuxTerminal& sysop = attached ? *console : door;
                ScreenTap tap(node / link::kSocketName);
                ASSERT_TRUE(tap.connected());
                ASSERT_TRUE(sysop.shows(rows == 25 ? 5 : 1, rows == 25 ? "Tess Tester" : std::string(kNoticeStart)))
                    << sysop.row(1) << "\n" << sysop.row(5);
                EXPECT_EQ(waitUntilShown(tap, sysop, kind.colours, rows == 24), "");
                if (rows == 24) {
                    EXPECT_EQ(trimRight(sysop.row(1)),
                              "80x24: rows 2-25 of the door's 80x25 screen are shown; this line goes at a key.");
                    sysop.type(kF10);
                    EXPECT_EQ(waitUntilShown(tap, sysop, kind.colours, false), "");
                }
                // Alt-Q from whichever terminal ends the door; the record goes back.
                sysop.type("\x1bq");
                int code = -1;
                ASSERT_TRUE(door.waitExit(code));
                EXPECT_EQ(code, 0);
                if (attached) {
                    ASSERT_TRUE(console->waitExit(code));
                    EXPECT_EQ(code, 0);
                }
            }
        }
    }
}

// Alt-J at the door's own terminal: a shell that scrolls the terminal, then
// the door's screen back on every row, as it was before, at both sizes and
// on every kind of terminal.
TEST(SysopTerminal, ShellAndTheScreenBackAsItWas) {
    SKIP_WITHOUT_TMUX();
    for (const TermKind& kind : kTerms) {
        for (const int rows : kSizes) {
            SCOPED_TRACE(std::string("TERM=") + kind.term + " 80x" + std::to_string(rows));
            TempBoard board(kLocalCaller, 3);
            const fs::path node = board.board.nodeDir(1);
            TmuxTerminal door({LANTRA_BINARY}, doorEnvironment(board, kind.term), node, 80, rows);
            ASSERT_TRUE(waitForFile(node / link::kSocketName));
            ScreenTap tap(node / link::kSocketName);
            ASSERT_TRUE(tap.connected());
            ASSERT_TRUE(door.shows(rows == 25 ? 5 : 4, "Tess Tester")) << door.row(4);
            if (rows == 24) door.type(kF10);
            ASSERT_EQ(waitUntilShown(tap, door, kind.colours, false), "");
            const auto before = tap.latest();
            ASSERT_TRUE(before.has_value());

            door.type("\x1bj");
            ASSERT_TRUE(door.waitFor([&] {
                for (const std::string& r : door.allRows())
                    if (r.find("shell> ") != std::string::npos) return true;
                return false;
            })) << door.row(rows);
            // More lines than the terminal has: the shell scrolls it all.
            door.type("seq 1 60\r");
            ASSERT_TRUE(door.waitFor([&] { return door.row(rows - 1).find("60") == 0; })) << door.row(rows - 1);
            door.type("exit\r");
            // The terminal shows the door's screen again, every cell of it,
            // nothing of the shell left ...
            EXPECT_EQ(waitUntilShown(tap, door, kind.colours, rows == 24), "");
            // ... and that screen is the one from before: rows 1 to 23 (the
            // list; below it the ticker and the clock may move on).
            const auto after = tap.latest();
            ASSERT_TRUE(after.has_value());
            for (int r = 1; r <= 23; ++r)
                for (int c = 1; c <= 80; ++c)
                    ASSERT_TRUE(looksAlike(after->cells[r - 1][c - 1], before->cells[r - 1][c - 1]))
                        << "row " << r << " column " << c;
            door.type("\x1bq");
            int code = -1;
            ASSERT_TRUE(door.waitExit(code));
            EXPECT_EQ(code, 0);
        }
    }
}

// Alt-J from an attached console is refused on its row 25, the whole text
// within the 80 columns.
TEST(SysopTerminal, ShellRefusedOnAnAttachedConsoleInFull) {
    SKIP_WITHOUT_TMUX();
    TempBoard board(kLocalCaller, 3);
    const fs::path node = board.board.nodeDir(1);
    TmuxTerminal door({LANTRA_BINARY}, doorEnvironment(board, "xterm"), node, 80, 25);
    ASSERT_TRUE(waitForFile(node / link::kSocketName));
    TmuxTerminal console({kConsoleBinary, node.string()}, {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, node,
                         80, 25);
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    console.type("\x1bj");
    ASSERT_TRUE(console.shows(25, "Alt-J:")) << console.row(25);
    EXPECT_EQ(trimRight(console.row(25)),
              "Alt-J: the shell runs in the door's own terminal, not on an attached console.");
    console.type("\x1bq");
    int code = -1;
    ASSERT_TRUE(door.waitExit(code));
    EXPECT_EQ(code, 0);
}

// lantra-console at a socket that another user serves (planted where a
// door would be): refused with exit code 3 before anything is drawn, so
// the planted screen never shows and no key of the sysop's goes there.
TEST(SysopTerminal, ConsoleRefusesAServerOfAnotherUser) {
    SKIP_WITHOUT_TMUX();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    testing::TempDir dir("lantra-planted");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const fs::path socket = dir.path() / link::kSocketName;
    int ready[2], keys[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    const pid_t planter = ::fork();
    if (planter == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(120);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socket.c_str(), socket.string().size());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socket.c_str(), 0666) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(121);
        [[maybe_unused]] ssize_t w = ::write(ready[1], "r", 1);
        platform::CellScreen planted;
        for (const char c : std::string("PLANTED SCREEN")) planted.writeChar(static_cast<uint8_t>(c));
        const std::string image = link::encodeScreen(planted);
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            w = ::send(fd, image.data(), image.size(), MSG_NOSIGNAL);
            char buf[64];
            // Whatever the console sends is a key taken from the sysop.
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) w = ::write(keys[1], buf, static_cast<size_t>(n));
            ::close(fd);
        }
    }
    const testing::ChildReaper reaper{planter};
    ::close(keys[1]);
    ::close(ready[1]);  // a planter that fails ends the read below
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    TmuxTerminal console({kConsoleBinary, dir.root()}, {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, dir.path(),
                         80, 25);
    console.type("\x1bq");
    int code = -1;
    EXPECT_TRUE(console.waitExit(code));
    EXPECT_EQ(code, 3);
    // The shell records the exit code as soon as the console ends, which can
    // be before tmux has drawn the console's last words: wait for them.
    const std::string refusal = "is served by user " + std::to_string(nobody->pw_uid) + ", neither you";
    EXPECT_TRUE(console.waitFor([&] {
        for (const std::string& row : console.allRows())
            if (row.find(refusal) != std::string::npos) return true;
        return false;
    })) << ::testing::PrintToString(console.allRows());
    for (const std::string& row : console.allRows()) EXPECT_EQ(row.find("PLANTED"), std::string::npos) << row;
    ::kill(planter, SIGKILL);
    ::waitpid(planter, nullptr, 0);
    std::string taken;
    char buf[64];
    for (ssize_t n; (n = ::read(keys[0], buf, sizeof buf)) > 0;) taken.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(taken, "") << "keys reached the planted socket";
    ::close(keys[0]);
}

// The capture decoder keeps attributes across rows, as tmux writes them
// only where they change, and tells bright colours from bold ones.
TEST(SysopTerminal, CaptureDecoderKeepsWhatTmuxReports) {
    const std::string capture = "\x1b[1m\x1b[33m\x1b[44mA\x1b[0m\x1b[93m\x1b[49mB\n\x1b[40mC\x1b[7m\xe2\x94\x80";
    const auto cells = TmuxTerminal::decodeCapture(capture, 3, 2);
    EXPECT_EQ(cells[0][0].ch, U'A');
    EXPECT_TRUE(cells[0][0].bold);
    EXPECT_EQ(cells[0][0].fg, 3);
    EXPECT_EQ(cells[0][0].bg, 4);
    EXPECT_FALSE(cells[0][1].bold);
    EXPECT_EQ(cells[0][1].fg, 11);
    EXPECT_EQ(cells[0][1].bg, -1);
    EXPECT_EQ(cells[0][2].ch, U' ');  // beyond the row's text: not known
    EXPECT_FALSE(cells[0][2].known);
    EXPECT_TRUE(cells[0][1].known);
    EXPECT_EQ(cells[1][0].fg, 11);    // carried over from the row above
    EXPECT_EQ(cells[1][0].bg, 0);
    EXPECT_EQ(cells[1][1].ch, U'\u2500');
    EXPECT_TRUE(cells[1][1].reverse);
}

}  // namespace lantra
