// The attachable console end to end: the real door, headless, with its
// caller on a socket; lantra-console attached to it from a pseudo-terminal
// whose output a reference terminal (libvterm, UTF-8) renders; keys typed
// there acting as the sysop's local keys (the user editor on Alt-E among
// them, its changes reaching the BBS only when kept; the chat, which gives
// the caller back the whole screen it covered); a console of another user
// refused; the socket gone when the door ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/board.h"
#include "platform/console_link.h"
#include "platform/clock.h"
#include "platform/console_server.h"
#include "platform/waiter.h"
#include "support/board_fixture.h"
#include "support/child_reaper.h"
#include "support/door_process.h"
#include "support/exit_info_layout.h"
#include "support/temp_dir.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempBoard;
namespace link = platform::console_link;

constexpr auto kPatience = std::chrono::seconds(10);
const char* const kConsoleBinary = LANTRA_CONSOLE;

int waitExit(pid_t pid) {
    const auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    return -2;
}

// The door binary on a node, headless, the caller on a socket pair.
class Door {
public:
    Door(const TempBoard& board, int node) : dir_(board.board.nodeDir(node)) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        caller_ = fds[0];
        std::vector<std::string> args = {LANTRA_BINARY, "/COMM:FD=" + std::to_string(fds[1])};
        std::vector<std::string> env = testing::boardEnvironment(board.board, {"PATH=/usr/bin:/bin"});
        auto argv = testing::execPointers(args), envp = testing::execPointers(env);
        const std::string dir = dir_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            // No terminal at all: standard input and output are not ttys.
            const int devNull = ::open("/dev/null", O_RDWR);
            if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(devNull, 2) < 0 ||
                ::setsid() < 0 || ::chdir(dir.c_str()) != 0 || ::fcntl(fds[1], F_SETFD, 0) != 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
    }
    ~Door() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(caller_);
    }
    // Bytes from the caller's terminal.
    void send(std::string_view bytes) {
        ASSERT_EQ(::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    fs::path socket() const { return dir_ / link::kSocketName; }
    pid_t pid() const { return pid_; }
    bool waitForSocket() {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (fs::exists(socket())) return true;
            ::usleep(10000);
        }
        return false;
    }
    // Everything the caller has received so far (read without waiting).
    const std::string& received() {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            received_.append(buf, static_cast<size_t>(n));
        }
        return received_;
    }
    int exitCode() {
        // Keep the line drained so the door never waits on a full socket.
        const auto deadline = Clock::now() + kPatience;
        int status = 0;
        while (Clock::now() < deadline) {
            received();
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -2;
    }
    fs::path dir_;
    pid_t pid_ = -1;
    int caller_ = -1;
    std::string received_;
};

// A program in a pseudo-terminal (80x25 unless told), its output rendered
// by libvterm.
class PtyProgram {
public:
    PtyProgram(std::vector<std::string> args, std::vector<std::string> env, const fs::path& dir = {},
               int keepFd = -1, int rows = 25, int cols = 80)
        : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        auto argv = testing::execPointers(args), envp = testing::execPointers(env);
        const std::string where = dir.string();
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if ((!where.empty() && ::chdir(where.c_str()) != 0) || (keepFd >= 0 && ::fcntl(keepFd, F_SETFD, 0) != 0))
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        vterm_free(vt_);
    }
    void signal(int sig) { ::kill(pid_, sig); }
    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        // The reference terminal keeps its 80x25 (libvterm 0.1.4 can crash
        // shrinking under output drawn for the old size); what the program
        // draws for the new size lands in its top left corner.
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    std::string row(int r) {
        std::string out;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
            const uint32_t ch = cell.chars[0];
            out += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        return out;
    }
    // Renders output until row r shows text; false after the patience.
    bool shows(int r, const std::string& text) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (row(r).find(text) != std::string::npos) return true;
            pump(50);
        }
        return false;
    }
    // The same anywhere on the screen.
    bool showsAnywhere(const std::string& text, int rows = 25) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            for (int r = 1; r <= rows; ++r)
                if (row(r).find(text) != std::string::npos) return true;
            pump(50);
        }
        return false;
    }
    void pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buf[8192];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            vterm_input_write(vt_, buf, static_cast<size_t>(n));
            output_.append(buf, static_cast<size_t>(n));
        }
    }
    int exitCode() {
        const auto deadline = Clock::now() + kPatience;
        int status = 0;
        while (Clock::now() < deadline) {
            pump(10);
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -2;
    }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    VTerm* vt_;
    VTermScreen* screen_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

// lantra-console attached to the door in dir.
class AttachedConsole : public PtyProgram {
public:
    explicit AttachedConsole(const fs::path& dir, int rows = 25, int cols = 80)
        : PtyProgram({kConsoleBinary, dir.string()}, {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"},
                     {}, -1, rows, cols) {}
};

// A raw connection on the door's socket, speaking its protocol.
int connectRaw(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, p.c_str(), p.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -errno;
    }
    return fd;
}

}  // namespace

TEST(AttachedConsole, HeadlessDoorIsWatchedAndSteeredFromAnotherTerminal) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
    Door door(board, 1);
    ASSERT_TRUE(door.waitForSocket());
    struct stat st {};
    ASSERT_EQ(::lstat(door.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AttachedConsole console(door.dir_);
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    EXPECT_NE(console.row(1).find("Lantra Test BBS"), std::string::npos);
    // F1 (as xterm sends it) is a local key: the status line shows on the
    // attached console, and the caller receives none of it.
    console.type("\x1bOP");
    ASSERT_TRUE(console.shows(24, "Tess Tester of Lund at 38400")) << console.row(24);
    EXPECT_TRUE(console.shows(25, "Security: 100"));
    // Ctrl-PgUp gives a minute, at once on page 1.
    console.type("\x1b[5;5~");
    EXPECT_TRUE(console.shows(25, "Time: 61 mins")) << console.row(25);
    // A second console watches too.
    {
        AttachedConsole second(door.dir_);
        EXPECT_TRUE(second.shows(24, "Tess Tester of Lund")) << second.row(24);
        second.type("\x1d");  // Ctrl-] detaches
        EXPECT_EQ(second.exitCode(), 0);
    }
    // One whose terminal closes (killed outright) leaves the door running.
    {
        AttachedConsole third(door.dir_);
        EXPECT_TRUE(third.shows(1, "Lantra Test BBS"));
    }
    // Asked to end, a console gives its terminal back and ends; the door runs on.
    {
        AttachedConsole fourth(door.dir_);
        EXPECT_TRUE(fourth.shows(1, "Lantra Test BBS"));
        fourth.signal(SIGTERM);
        EXPECT_EQ(fourth.exitCode(), 0);
    }
    // Alt-J from an attached console is refused on row 25.
    console.type("\x1bj");
    EXPECT_TRUE(console.shows(25, "Alt-J: the shell runs in the door's own terminal, not on an attached console."))
        << console.row(25);
    EXPECT_EQ(door.received().find("Tess Tester of Lund"), std::string::npos);
    EXPECT_EQ(door.received().find("Security:"), std::string::npos);
    // Alt-Q from the console ends the door; the console says so and ends.
    console.type("\x1bq");
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_FALSE(fs::exists(door.socket()));
    const std::string record = testing::readFile(door.dir_ / "EXITINFO.BBS");
    ASSERT_GE(record.size(), testing::exit_info::kTimeLeft + 2);
    EXPECT_EQ(testing::exit_info::u16At(record, testing::exit_info::kTimeLeft), 61);
}

// The user editor on Alt-E from an attached console, the caller on the
// socket: a run answered N, one changing the level answered Y, one turning
// ANSI graphics off; what the BBS gets back afterwards.
TEST(AttachedConsole, UserEditorChangesReachTheBbsOnlyWhenKept) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 security=50 timeleft=20", 3);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    const std::string before = testing::readFile(exitInfo);
    Door door(board, 1);
    ASSERT_TRUE(door.waitForSocket());
    AttachedConsole console(door.dir_);
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    // Keys go in the order typed; an Escape needs a pause after it to
    // stand alone rather than start Alt with the next key.
    const auto settle = [&](int ms) {
        for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) console.pump(20);
    };
    const auto escape = [&] {
        console.type("\x1b");
        settle(300);
    };
    const auto close = [&](const char* answer) {
        escape();
        ASSERT_TRUE(console.shows(11, "Save changes (Y/n) ?")) << console.row(11);
        console.type(answer);
        ASSERT_TRUE(console.shows(1, "Lantra Test BBS")) << console.row(1);
    };

    // A new name, level 999 and flags, answered N; meanwhile the caller gets nothing.
    console.type("\x1b" "e");
    ASSERT_TRUE(console.shows(1, "Edit user")) << console.row(1);
    console.type("Someone Else\t\t\t\t999\r\t\tX-X\t");
    ASSERT_TRUE(console.shows(9, "A flags : X-X")) << console.row(9);
    const size_t receivedOpen = door.received().size();
    settle(1500);
    EXPECT_EQ(door.received().size(), receivedOpen) << "the caller received bytes while the editor was open";
    close("n");

    // Level 100, answered Y.
    console.type("\x1b" "e");
    ASSERT_TRUE(console.shows(1, "Edit user"));
    EXPECT_TRUE(console.shows(2, "Name : Tess Tester")) << "the record as it was: " << console.row(2);
    console.type("\t\t\t\t100\r");
    ASSERT_TRUE(console.shows(6, "Security : 100")) << console.row(6);
    close("y");

    // ANSI graphics off in the flags window (field 40, back from Name).
    console.type("\x1b" "e");
    ASSERT_TRUE(console.shows(1, "Edit user"));
    for (int i = 0; i < 15; ++i) console.type("\x1b[Z");
    console.type("\r");
    ASSERT_TRUE(console.shows(6, "ANSI graphics : Y")) << console.row(6);
    console.type("\x1b[B\x1b[B\x1b[Bn");
    ASSERT_TRUE(console.shows(6, "ANSI graphics : N")) << console.row(6);
    escape();  // the window closes, the form's labels show again
    ASSERT_TRUE(console.shows(6, "DnloadK :")) << console.row(6);
    const size_t receivedBefore = door.received().size();
    close("y");
    // The caller asks for the list again: it comes without a single ANSI sequence.
    ASSERT_EQ(::send(door.caller_, " ", 1, 0), 1);
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline && door.received().find("Tess Tester", receivedBefore) == std::string::npos)
        settle(50);
    const std::string after = door.received().substr(receivedBefore);
    EXPECT_NE(after.find("Tess Tester"), std::string::npos);
    EXPECT_EQ(after.find('\x1b'), std::string::npos) << "ANSI sequences after ANSI graphics was turned off";

    console.type("\x1bq");
    EXPECT_EQ(door.exitCode(), 0);
    const std::string record = testing::readFile(exitInfo);
    ASSERT_EQ(record.size(), before.size());
    using namespace testing::exit_info;
    const auto u16At = [&](size_t off) { return testing::exit_info::u16At(record, off); };
    EXPECT_EQ(u16At(kSecurity), 100);
    // Level 100 has 60 minutes a day and a 1000K download limit; five
    // minutes were used before this call and at most one in it.
    EXPECT_GE(u16At(kTimeLeft), 54);
    EXPECT_LE(u16At(kTimeLeft), 55);
    EXPECT_EQ(u16At(kDownloadLimit), 1000);
    EXPECT_EQ(static_cast<uint8_t>(record[kAttribute]), static_cast<uint8_t>(before[kAttribute]) & ~0x08);
    // Nothing else of the N run or of the others: byte for byte as before.
    const std::pair<size_t, size_t> changed[] = {{kSecurity, 2},     {kAttribute, 1},     {kElapsed, 2},
                                                 {kTimeLeft, 2},     {kDownloadLimit, 2}, {kCreationTime, 6}};
    std::vector<size_t> others;
    for (size_t i = 0; i < record.size(); ++i) {
        bool expected = false;
        for (auto [off, len] : changed) expected = expected || (i >= off && i < off + len);
        if (!expected && record[i] != before[i]) others.push_back(i);
    }
    EXPECT_EQ(others, std::vector<size_t>{});
}

// The chat key from an attached console, on a headless door with an ANSI
// caller on its socket: the split screen on both screens, ^S to line chat,
// Escape back to the list on the caller's terminal as on the sysop's;
// Alt-Shift-C, which a terminal does send, going straight to line chat; and
// the caller's page answered with C at the console.
TEST(AttachedConsole, ChatKeyWithAndWithoutShiftAndThePage) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
    Door door(board, 1);
    ASSERT_TRUE(door.waitForSocket());
    AttachedConsole console(door.dir_);
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);

    // The caller's screen, as a terminal of the kind renders what came.
    const auto callerRow = [&door](int r) {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        std::string text = mirror.rowText(r);
        for (char& c : text)
            if (static_cast<uint8_t>(c) >= 0x80) c = '?';  // as the console's row() has it
        return text;
    };
    // Row r shows text (any row for 0).
    const auto callerShows = [&](int r, const std::string& text) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            for (int row = r == 0 ? 1 : r; row <= (r == 0 ? 25 : r); ++row)
                if (callerRow(row).find(text) != std::string::npos) return true;
            ::usleep(20000);
        }
        return false;
    };
    const auto callerGets = [&door](const std::string& text, size_t from) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (door.received().find(text, from) != std::string::npos) return true;
            ::usleep(20000);
        }
        return false;
    };
    // Rows 1 to 23 the same on both screens; the differing row otherwise.
    const auto screensAgree = [&]() -> std::string {
        const auto deadline = Clock::now() + kPatience;
        std::string differs;
        while (Clock::now() < deadline) {
            differs.clear();
            console.pump(20);
            for (int r = 1; r <= 23 && differs.empty(); ++r)
                if (callerRow(r) != console.row(r))
                    differs = std::to_string(r) + ": caller [" + callerRow(r) + "] console [" + console.row(r) + "]";
            if (differs.empty()) return differs;
        }
        return differs;
    };
    ASSERT_TRUE(callerShows(5, "Tess Tester"));

    console.type("\x1b" "c");  // Alt-C
    ASSERT_TRUE(console.shows(12, "Tess Tester")) << console.row(12);
    EXPECT_NE(console.row(1).find("Sam Sysop"), std::string::npos) << console.row(1);
    console.type("Hello caller");
    door.send("Hi sysop");
    ASSERT_TRUE(console.shows(13, "Hi sysop")) << console.row(13);
    ASSERT_TRUE(callerShows(2, "Hello caller")) << callerRow(2);
    EXPECT_EQ("", screensAgree());
    EXPECT_NE(callerRow(1).find("Sam Sysop"), std::string::npos);
    EXPECT_NE(callerRow(12).find("Tess Tester"), std::string::npos);

    const size_t split = door.received().size();
    console.type("\x13");  // ^S: line chat
    ASSERT_TRUE(callerGets("Sysop breaking in for a chat:", split));
    console.type("\x1b");  // Escape ends it
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    EXPECT_EQ("", screensAgree());

    // With Shift: line chat at once, though the caller has ANSI.
    const size_t before = door.received().size();
    console.type("\x1b" "C");
    ASSERT_TRUE(console.showsAnywhere("Press ^A for capture, or ^S for splitscreen chat."));
    ASSERT_TRUE(callerGets("Sysop breaking in for a chat:", before));
    EXPECT_EQ(door.received().find("Sam Sysop", before), std::string::npos);
    console.type("\x1b");
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    EXPECT_EQ("", screensAgree());

    // The caller pages (Multiline, Page Sysop); the sysop's C at the
    // console answers with the chat.
    door.send("M");
    ASSERT_TRUE(console.showsAnywhere("Multiline"));
    door.send("M");
    ASSERT_TRUE(console.showsAnywhere("Page Sysop"));
    door.send("P");
    ASSERT_TRUE(console.showsAnywhere("Paging SysOp"));
    ASSERT_TRUE(callerShows(0, "Paging SysOp"));
    console.type("C");
    ASSERT_TRUE(console.shows(12, "Tess Tester")) << console.row(12);
    ASSERT_TRUE(callerShows(1, "Sam Sysop")) << callerRow(1);
    console.type("\x1b");
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    EXPECT_EQ("", screensAgree());

    console.type("\x1bq");  // Alt-Q
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(console.exitCode(), 0);
}

// A headless door's status line is hidden, so the caller's screen is all
// 25 rows (the ticker on row 24, the list's footer on row 25): the
// split-screen chat over it gives the caller back every row of it, 24 and
// 25 included, cell for cell and in its colours, as it was before the chat.
TEST(AttachedConsole, ChatGivesTheCallerAllOfTheScreenBackWithTheStatusLineHidden) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
    // A ticker that stands still, so row 24 is the same whenever it is read.
    testing::writeFile(board.board.lantraDir / "JOES.QX", "PT0:`F14:The ticker stands still\r\nPA9000:\r\n");
    Door door(board, 1);
    ASSERT_TRUE(door.waitForSocket());
    AttachedConsole console(door.dir_);
    ASSERT_TRUE(console.shows(5, "Tess Tester")) << console.row(5);
    // Every cell of the caller's screen, with its colour, row by row.
    const auto callerScreen = [&door] {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        std::string rows;
        for (int r = 1; r <= 25; ++r) {
            rows += std::to_string(r) + ": " + mirror.rowText(r) + " |";
            // A blank shows its background only.
            for (int c = 1; c <= 80; ++c)
                rows += " " + std::to_string(mirror.attrAt(c, r) & (mirror.charAt(c, r) == ' ' ? 0x70 : 0xFF));
            rows += "\n";
        }
        return rows;
    };
    const auto callerRow = [&door](int r) {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        return mirror.rowText(r);
    };
    const auto callerShows = [&callerRow](int r, const std::string& text) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (callerRow(r).find(text) != std::string::npos) return true;
            ::usleep(20000);
        }
        return false;
    };
    ASSERT_TRUE(callerShows(24, "The ticker stands still"));
    ASSERT_TRUE(callerShows(25, "ESC Quit"));
    const std::string before = callerScreen();

    console.type("\x1b" "c");  // Alt-C
    ASSERT_TRUE(console.shows(12, "Tess Tester")) << console.row(12);
    ASSERT_TRUE(callerShows(12, "Tess Tester"));
    EXPECT_EQ(callerRow(25).find("ESC Quit"), std::string::npos) << "the chat is on the caller's whole screen";
    console.type("Hello caller");
    ASSERT_TRUE(callerShows(2, "Hello caller"));
    console.type("\x1b");  // Escape ends it
    // The repaint comes in pieces: given time to arrive, it is all of it.
    std::string after;
    for (const auto deadline = Clock::now() + kPatience; (after = callerScreen()) != before && Clock::now() < deadline;)
        ::usleep(20000);
    EXPECT_EQ(after, before);

    console.type("\x1bq");  // Alt-Q
    EXPECT_EQ(door.exitCode(), 0);
}

TEST(AttachedConsole, NoDoorInTheDirectory) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400", 1);
    AttachedConsole console(board.board.nodeDir(1));
    EXPECT_EQ(console.exitCode(), 1);
    // A socket left behind by a door that died counts as none.
    const fs::path stale = board.board.nodeDir(1) / link::kSocketName;
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, stale.c_str(), stale.string().size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    AttachedConsole again(board.board.nodeDir(1));
    EXPECT_EQ(again.exitCode(), 1);
    // and a door starting there takes the place over.
    platform::CellScreen screen;
    platform::ConsoleServer server(screen);
    EXPECT_TRUE(server.start(stale.string())) << server.error();
    // A second door on the same place is turned away, the first keeps it.
    platform::ConsoleServer other(screen);
    EXPECT_FALSE(other.start(stale.string()));
    EXPECT_NE(other.error().find("another door"), std::string::npos);
    server.stop();
    EXPECT_FALSE(fs::exists(stale));
}

// A key that reaches the socket after the door last looked is taken in as
// the door begins to wait: it wakes that wait rather than waiting for the
// console's next key or the door's next deadline.
TEST(AttachedConsole, AKeyTakenInAsTheDoorBeginsToWaitWakesIt) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400", 1);
    const fs::path path = board.board.nodeDir(1) / link::kSocketName;
    platform::CellScreen screen;
    platform::ConsoleServer server(screen);
    ASSERT_TRUE(server.start(path.string())) << server.error();
    const int fd = connectRaw(path);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 100 && server.consoles() == 0; ++i) {
        server.pump();
        ::usleep(10000);
    }
    ASSERT_EQ(server.consoles(), 1u);
    ASSERT_FALSE(server.keyPressed());
    const std::string key = link::encodeKey(platform::PcKey{'x', 0});
    ASSERT_EQ(::write(fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    platform::SystemClock clock;
    platform::PollWaiter waiter(clock);
    waiter.add(&server);
    const auto start = std::chrono::steady_clock::now();
    waiter.waitUntil(clock.nowMs() + 3000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_TRUE(server.keyPressed());
    EXPECT_EQ(server.readKey().ch, 'x');
    ::close(fd);
    server.stop();
}

// A connection on the door's socket that has not been answered yet: made
// without waiting, so a full backlog is tried again rather than blocking.
int connectWhenRoom(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    std::memcpy(addr.sun_path, p.c_str(), p.size());
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        if (errno != EAGAIN) return -1;
        ::usleep(5000);
    }
    return -1;
}

// What a connection was first told: a screen ('S'), a refusal (its text),
// or nothing within the patience.
std::string firstAnswer(int fd) {
    std::string buffer;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return buffer.empty() ? "closed" : "closed after " + buffer.substr(0, 1);
        buffer.append(buf, static_cast<size_t>(n));
        if (const auto m = link::takeServerMessage(buffer))
            return std::holds_alternative<link::ScreenImage>(*m) ? "S" : std::get<link::Message>(*m).text;
    }
    return "";
}

// CPU seconds a process has used, user and system.
double cpuSeconds(pid_t pid) {
    const std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The descriptor numbers a process has open.
std::vector<int> openDescriptors(pid_t pid) {
    std::vector<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.push_back(std::atoi(entry.path().filename().c_str()));
    return fds;
}

// The descriptor limit that leaves a process exactly free descriptors: the
// limit bounds the numbers, so one the process holds above it takes none.
rlim_t limitLeaving(const std::vector<int>& open, int free) {
    for (int limit = 1;; ++limit) {
        const auto below = std::count_if(open.begin(), open.end(), [limit](int fd) { return fd < limit; });
        if (limit - below >= free) return static_cast<rlim_t>(limit);
    }
}

// Forty idle consoles on the real door: as the door's descriptors stand,
// eight attach and the rest are told why not; with so few descriptors
// left that three more consoles would leave the door's own files none,
// those few attach and the rest are refused. Either way the door stays
// idle while the connections wait, and the session record still goes back.
TEST(AttachedConsole, ManyConsolesAreRefusedAndTheRecordStillGoesBack) {
    for (const bool tight : {false, true}) {
        SCOPED_TRACE(tight ? "few descriptors" : "descriptors as they are");
        TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
        const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
        Door door(board, 1);
        ASSERT_TRUE(door.waitForSocket());
        size_t allowed = platform::ConsoleServer::kMaxConsoles;
        if (tight) {
            // Room for three consoles and the descriptors the door keeps free.
            allowed = 3;
            // The door's own, not counting a file it has open for a moment.
            std::vector<int> own = openDescriptors(door.pid());
            for (int i = 0; i < 20; ++i, ::usleep(5000)) {
                const std::vector<int> now = openDescriptors(door.pid());
                if (now.size() < own.size()) own = now;
            }
            const rlim_t limit = limitLeaving(own, platform::ConsoleServer::kKeptFree + static_cast<int>(allowed));
            const rlimit lowered{limit, limit};
            ASSERT_EQ(::prlimit(door.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
        }
        std::vector<int> consoles;
        for (int i = 0; i < 40; ++i) {
            const int fd = connectWhenRoom(door.socket());
            ASSERT_GE(fd, 0) << "connection " << i;
            consoles.push_back(fd);
        }
        const double cpuBefore = cpuSeconds(door.pid());
        const auto started = Clock::now();
        std::vector<int> attached;
        size_t refused = 0;
        for (const int fd : consoles) {
            const std::string answer = firstAnswer(fd);
            if (answer == "S") {
                attached.push_back(fd);
            } else {
                EXPECT_EQ(answer.rfind("Refused: ", 0), 0u) << answer;
                EXPECT_NE(answer.find(tight ? "no file descriptors to spare" : "8 consoles are attached"),
                          std::string::npos)
                    << answer;
                ++refused;
            }
        }
        EXPECT_LE(attached.size(), allowed);
        EXPECT_GE(attached.size(), tight ? 1u : allowed);
        EXPECT_EQ(attached.size() + refused, consoles.size());
        // Idle while they all sit there: a door that spins on its listener
        // burns a second of CPU a second.
        while (Clock::now() - started < std::chrono::seconds(2)) door.received(), ::usleep(20000);
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_LT(cpuSeconds(door.pid()) - cpuBefore, 0.25 * wall);
        // Alt-Q from an attached console: the record goes back.
        const struct stat before = [&] { struct stat st {}; ::stat(exitInfo.c_str(), &st); return st; }();
        ASSERT_FALSE(attached.empty());
        const std::string quit = link::encodeKey(platform::PcKey{0, 0x10});
        ASSERT_EQ(::send(attached.front(), quit.data(), quit.size(), MSG_NOSIGNAL), static_cast<ssize_t>(quit.size()));
        EXPECT_EQ(door.exitCode(), 0);
        struct stat after {};
        ASSERT_EQ(::stat(exitInfo.c_str(), &after), 0);
        EXPECT_TRUE(after.st_ino != before.st_ino || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                    after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
            << "EXITINFO.BBS was not written back";
        for (const int fd : consoles) ::close(fd);
    }
}

// A door whose descriptors are all taken (by whatever) cannot accept a
// console: the waiting connection is told so with the descriptor kept in
// reserve, and the listener rests rather than waking the door again and
// again; once descriptors are free, consoles attach again.
TEST(AttachedConsole, OutOfDescriptorsTheListenerRests) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400", 1);
    const fs::path path = board.board.nodeDir(1) / link::kSocketName;
    int ready[2], report[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The server in a process of its own, whose table is then filled.
        platform::CellScreen screen;
        platform::ConsoleServer server(screen);
        if (!server.start(path.string())) ::_exit(120);
        platform::SystemClock clock;
        platform::PollWaiter waiter(clock);
        waiter.add(&server);
        // Once before the table is full: whatever the run-time looks up at
        // a first call (the sanitizers' type checks) needs a descriptor.
        waiter.waitUntil(clock.nowMs());
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
        if (errno != EMFILE) ::_exit(121);
        [[maybe_unused]] ssize_t w = ::write(ready[1], "r", 1);
        // The door's waits for two seconds: how often do they wake?
        long wakes = 0;
        const platform::TimeMs end = clock.nowMs() + 2000;
        while (clock.nowMs() < end) {
            waiter.waitUntil(end);
            ++wakes;
        }
        w = ::write(report[1], &wakes, sizeof wakes);
        // Descriptors free again: consoles are served, until one sends a key.
        for (const int fd : filler) ::close(fd);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(122);
        const platform::TimeMs until = clock.nowMs() + 10000;
        while (clock.nowMs() < until && !server.keyPressed()) waiter.waitUntil(until);
        ::_exit(server.keyPressed() ? 0 : 123);
    }
    const testing::ChildReaper reaper{pid};
    const auto readSoon = [](int fd, void* into, size_t n) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) == 1 &&
               ::read(fd, into, n) == static_cast<ssize_t>(n);
    };
    char c;
    ASSERT_TRUE(readSoon(ready[0], &c, 1)) << "the server did not start";
    const int first = connectWhenRoom(path);
    ASSERT_GE(first, 0);
    EXPECT_EQ(firstAnswer(first), "Refused: the door has no file descriptors to spare for another console.");
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(connectWhenRoom(path));
    long wakes = -1;
    ASSERT_TRUE(readSoon(report[0], &wakes, sizeof wakes));
    // Resting a second at a time: a handful of wakes, not a spin.
    EXPECT_LT(wakes, 20);
    for (const int fd : waiting) ::close(fd);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    const int later = connectWhenRoom(path);
    ASSERT_GE(later, 0);
    EXPECT_EQ(firstAnswer(later), "S");
    const std::string key = link::encodeKey(platform::PcKey{'x', 0});
    ASSERT_EQ(::send(later, key.data(), key.size(), MSG_NOSIGNAL), static_cast<ssize_t>(key.size()));
    EXPECT_EQ(waitExit(pid), 0);
    ::close(first);
    ::close(later);
}

// Another user's console is refused with a message. The socket's mode
// already keeps other users out; the check of the peer's user holds even
// where the mode would not (here it is opened up to show that).
TEST(AttachedConsole, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400", 1);
    const fs::path path = board.board.nodeDir(1) / link::kSocketName;
    platform::CellScreen screen;
    platform::ConsoleServer server(screen);
    ASSERT_TRUE(server.start(path.string()));

    // As the mode stands, the other user cannot even connect.
    auto connectAs = [&](uid_t uid) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(uid) != 0) ::_exit(120);
            const int fd = connectRaw(path);
            if (fd < 0) ::_exit(121);
            std::string got;
            char buf[512];
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 5000) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            [[maybe_unused]] ssize_t w = ::write(pipeFds[1], got.data(), got.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        std::string got;
        char buf[512];
        for (;;) {
            // Serve while the child talks to us.
            server.pump();
            pollfd p{pipeFds[0], POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        const int code = waitExit(pid);
        return std::make_pair(code, got);
    };
    EXPECT_EQ(connectAs(nobody->pw_uid).first, 121);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const auto [code, got] = connectAs(nobody->pw_uid);
    EXPECT_EQ(code, 0);
    std::string buffer = got;
    const auto message = link::takeServerMessage(buffer);
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(std::holds_alternative<link::Message>(*message));
    EXPECT_NE(std::get<link::Message>(*message).text.find("Refused"), std::string::npos);
    EXPECT_EQ(server.consoles(), 0u);
    server.stop();
}

}  // namespace lantra

namespace lantra {

// A door started from a sysop's shell has its own console: drawn even with a
// TERM this system does not know, a notice instead of a clipped screen on a
// small terminal, and Alt-J giving the terminal to a shell and taking it back.
TEST(DoorConsole, OwnTerminalWithAnUnknownTermShellAndSmallWindow) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::vector<std::string> env =
        testing::boardEnvironment(board.board, {"TERM=no-such-terminal", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "COMSPEC=/bin/sh"});
    PtyProgram door({LANTRA_BINARY, "/COMM:FD=" + std::to_string(fds[1])}, env, board.board.nodeDir(1), fds[1]);
    ::close(fds[1]);
    const int caller = fds[0];
    auto drain = [caller] {
        char buf[8192];
        while (::recv(caller, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    };
    ASSERT_TRUE(door.shows(5, "Tess Tester")) << door.row(5);
    EXPECT_TRUE(door.shows(1, "Lantra Test BBS"));

    // Too small: a notice, not a clipped list.
    door.resize(20, 60);
    ASSERT_TRUE(door.showsAnywhere("the console needs 80x24 or more", 20)) << door.row(1);
    EXPECT_EQ(door.row(5).find("Tess Tester"), std::string::npos);
    // A key typed blind at the notice does nothing: F1 would show the
    // status line, which the first screen after the resize would carry
    // (the key was read before the resize).
    door.type("\x1bOP");
    door.resize(25, 80);
    ASSERT_TRUE(door.shows(5, "Tess Tester")) << door.row(5);
    EXPECT_EQ(door.row(24).find("Tess Tester of Lund"), std::string::npos) << door.row(24);

    // End, as xterm sends it whatever TERM says, is a key and not Escape:
    // the door is still there afterwards.
    door.type("\x1b[F");
    drain();
    // The shell gets the terminal and gives it back.
    door.type("\x1bj");
    ASSERT_TRUE(door.showsAnywhere("#") || door.showsAnywhere("$"));
    door.type("echo shell-$((6*7))\r");
    ASSERT_TRUE(door.showsAnywhere("shell-42")) << door.output();
    door.type("exit\r");
    // The shell wrote over the top rows of this terminal (it keeps no
    // second screen): they are the door's again, the shell's text gone.
    ASSERT_TRUE(door.shows(1, "Lantra Test BBS")) << door.row(1);
    EXPECT_TRUE(door.shows(5, "Tess Tester")) << door.row(5);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(door.row(r).find("shell-42"), std::string::npos) << r << ": " << door.row(r);
    drain();
    // Escape on the local keyboard leaves the program.
    door.type("\x1b");
    std::string tail;
    const auto deadline = Clock::now() + kPatience;
    int code = -2;
    while (Clock::now() < deadline && code == -2) {
        drain();
        code = door.exitCode();
    }
    EXPECT_EQ(code, 0) << door.output().substr(door.output().size() > 3000 ? door.output().size() - 3000 : 0);
    EXPECT_NE(door.output().find("TERM=no-such-terminal is not known here"), std::string::npos);
    ::close(caller);
}

namespace {

// Whether the process maps a file whose name holds part.
bool maps(pid_t pid, std::string_view part) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Reads the caller's end until text has come (or the patience ends).
bool callerReceives(int caller, std::string_view text) {
    std::string seen;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        pollfd p{caller, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(caller, buf, sizeof buf, 0);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
    }
    return false;
}

constexpr std::string_view kCurses[] = {"libncursesw", "libtinfo"};

}  // namespace

// Curses is the console's alone: a door without a terminal maps none of it;
// a door on a terminal loads it for its console; and a terminal whose curses
// cannot be loaded (a broken library first on the search path) still gets
// its session, headless, and the sysop is told why.
TEST(DoorConsole, CursesOnlyForATerminalAndAFailedLoadSaysWhy) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60", 3);
    {
        testing::DoorProcess headless(board, 1);
        ASSERT_TRUE(headless.screenShows(5, "Tess Tester")) << headless.received();
        for (const std::string_view library : kCurses) EXPECT_FALSE(maps(headless.pid(), library)) << library;
        headless.send("\x1b");
        EXPECT_EQ(headless.exitCode(), 0);
    }
    testing::TempDir broken("lantra-broken-curses");
    std::ofstream(broken.path() / "libncursesw.so.6") << "not a library";
    for (const bool loads : {true, false}) {
        SCOPED_TRACE(loads ? "curses loads" : "curses does not load");
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        std::vector<std::string> extra = {"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        if (!loads) extra.push_back("LD_LIBRARY_PATH=" + broken.path().string());
        PtyProgram door({LANTRA_BINARY, "/COMM:FD=" + std::to_string(fds[1])},
                        testing::boardEnvironment(board.board, extra), board.board.nodeDir(1), fds[1]);
        ::close(fds[1]);
        const int caller = fds[0];
        ASSERT_TRUE(callerReceives(caller, "Tess Tester"));
        if (loads) {
            ASSERT_TRUE(door.shows(5, "Tess Tester")) << door.row(5);
            EXPECT_TRUE(maps(door.pid(), "libncursesw"));
        } else {
            door.pump(500);
            EXPECT_EQ(door.row(5).find("Tess Tester"), std::string::npos) << door.row(5);
        }
        door.signal(SIGTERM);
        EXPECT_EQ(door.exitCode(), 0) << door.output();
        const std::string why =
            "lantra: this terminal cannot be drawn on (cannot load libncursesw.so.6: " + broken.path().string() +
            "/libncursesw.so.6: file too short); running headless";
        EXPECT_EQ(door.output().find(why) != std::string::npos, !loads) << door.output();
        ::close(caller);
    }
}

}  // namespace lantra
