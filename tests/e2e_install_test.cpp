// The door as a sysop installs and tries it: the install tree, the answers
// to --help and --version, /CHECK on good and broken installations, and a
// second door started on a node whose door runs. All on the real binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/kit.h"
#include "lib/board.h"
#include "lib/home_template.h"
#include "support/board_fixture.h"
#include "support/door_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempBoard;

// A started program: its pid, the reading end of its stdout and stderr,
// and the caller's end of a socket pair when it has a line.
struct Child {
    pid_t pid = -1;
    int output = -1;
    int caller = -1;
    std::string out;       // what it printed
    std::string received;  // what the caller got

    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
        if (caller >= 0) ::close(caller);
    }

    // Reads both until text shows up in received (or out when caller is
    // closed), the program ends or the time is up.
    bool waitFor(const std::string& text, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + patience;
        while (received.find(text) == std::string::npos && out.find(text) == std::string::npos) {
            if (!pump(deadline)) return false;
        }
        return true;
    }

    // Waits for the end: the exit code, or -1 on time-out or a signal.
    int exitCode(std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + patience;
        while (output >= 0 && pump(deadline)) {
        }
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() >= deadline) return -1;
            ::usleep(10000);
        }
    }

    void send(const std::string& bytes) { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(caller, bytes.data(), bytes.size())); }

private:
    bool pump(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{output, POLLIN, 0}, {caller, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        if (p[0].revents) {
            const ssize_t n = ::read(output, buf, sizeof buf);
            if (n <= 0) {
                ::close(output);
                output = -1;
                return false;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents) {
            const ssize_t n = ::read(caller, buf, sizeof buf);
            if (n <= 0) {
                ::close(caller);
                caller = -1;
            } else {
                received.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
};

// A user and group to run a program as: the BBS's own user, who is not
// root and reaches the board's files through their group.
struct RunAs {
    uid_t uid;
    gid_t gid;
};

// Starts program with args in dir, the environment env only and no other
// descriptors than 0, 1, 2 (and the line); withLine
// gives it a socket as /COMM:FD=3 with the caller's end kept here; as
// runs it as that user and group alone.
void start(Child& child, const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
           const fs::path& dir, bool withLine = false, const RunAs* as = nullptr) {
    int pipeFds[2];
    ASSERT_EQ(0, ::pipe2(pipeFds, O_CLOEXEC));
    int line[2] = {-1, -1};
    if (withLine) {
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line));
        args.push_back("/COMM:FD=3");
    }
    args.insert(args.begin(), program);
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    const std::string where = dir.string();
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(pipeFds[1], 1) < 0 || ::dup2(pipeFds[1], 2) < 0 ||
            (withLine && ::dup2(line[1], 3) < 0) || ::chdir(where.c_str()) != 0) {
            ::_exit(127);
        }
        if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
                   ::setresuid(as->uid, as->uid, as->uid) != 0)) {
            ::_exit(126);
        }
        // Only what a BBS would hand it: whatever the test runner left open
        // (a lock on 9, say) must not pass for a caller's line.
        ::close_range(withLine ? 4 : 3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    child.output = pipeFds[0];
    if (withLine) {
        ::close(line[1]);
        child.caller = line[0];
    }
}

std::vector<std::string> boardEnv(const tools::Board& board, bool withDrives = true) {
    std::vector<std::string> env = {"LANTRA_HEADLESS=1", "PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : board.env) {
        if (withDrives || name != "LANTRA_DRIVES") env.push_back(name + "=" + value);
    }
    return env;
}

// The lines of a /CHECK report that start with level and mention text.
bool reports(const std::string& out, const std::string& level, const std::string& text) {
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

std::string bytesOf(const fs::path& path) { return testing::readFile(path); }

TEST(Install, InstallTreeHoldsTheProgramsTheManualAndTheHomeTemplate) {
    const fs::path prefix = fs::temp_directory_path() / ("lantra-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    Child cmake;
    start(cmake, LANTRA_CMAKE, {"--install", LANTRA_BUILD_DIR, "--prefix", prefix.string()}, {"PATH=/usr/bin:/bin"},
          LANTRA_BUILD_DIR);
    ASSERT_EQ(0, cmake.exitCode(std::chrono::seconds(60))) << cmake.out;

    const fs::path lantra = prefix / "bin" / "lantra";
    ASSERT_TRUE(fs::is_regular_file(lantra));
    EXPECT_EQ(0, ::access(lantra.c_str(), X_OK));
    // The sysop's other programs are installed beside the door.
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / fs::path(LANTRA_CONSOLE).filename()));
    // The node-action utility: the door runs it from its own directory.
    EXPECT_EQ(0, ::access((prefix / "bin" / "heron").c_str(), X_OK));
    // The developers' board generator stays out of a sysop's bin.
    EXPECT_FALSE(fs::exists(prefix / "bin" / "bbsgen"));
    const std::string manual = bytesOf(prefix / "share" / "man" / "man1" / "lantra.1");
    for (const char* section : {".SH OPTIONS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES",
                                "/CHECK", "LANTRA_DRIVES", "/N:", "/TELNET", "/UTF8", "lantra-console"}) {
        EXPECT_NE(std::string::npos, manual.find(section)) << section;
    }
    // The installed template is the one the board generator writes.
    size_t files = 0;
    for (const tools::EmbeddedFile& file : tools::homeTemplate()) {
        SCOPED_TRACE(std::string(file.name));
        const fs::path installed = prefix / "share" / "lantra" / std::string(file.name);
        ASSERT_TRUE(fs::is_regular_file(installed));
        EXPECT_EQ(file.bytes, bytesOf(installed));
        ++files;
    }
    EXPECT_EQ(8u, files);

    // Every installed program has its manual page, and answers --help and
    // --version on stdout with 0.
    size_t programs = 0;
    for (const auto& entry : fs::directory_iterator(prefix / "bin")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++programs;
        const std::string page = bytesOf(prefix / "share" / "man" / "man1" / (name + ".1"));
        EXPECT_NE(std::string::npos, page.find(".SH NAME\n" + name + " \\- ")) << page.substr(0, 200);
        for (const char* section : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS", ".SH SEE ALSO"})
            EXPECT_NE(std::string::npos, page.find(section)) << section;
        Child version;
        start(version, entry.path().string(), {"--version"}, {}, prefix);
        EXPECT_EQ(0, version.exitCode());
        EXPECT_EQ(name + " (Lantra/Pro 1.0G1)\n", version.out);
        Child help;
        start(help, entry.path().string(), {"--help"}, {}, prefix);
        EXPECT_EQ(0, help.exitCode());
        EXPECT_NE(std::string::npos, help.out.find("sage: " + name + " ")) << help.out;
    }
    EXPECT_GE(programs, 3u);
    // The door's own page and help give every switch and exit code.
    Child help;
    start(help, lantra.string(), {"--help"}, {}, prefix);
    EXPECT_EQ(0, help.exitCode());
    for (const char* text : {"/BELL", " 4 no BBS", " 5 EXITINFO.BBS", " 6 the caller's connection", "7 a remote session",
                             " 8 the session record was not written back"}) {
        EXPECT_NE(std::string::npos, help.out.find(text)) << text << "\n" << help.out;
    }
    for (const char* text : {"/BELL", ".B 4\n", ".B 5\n", ".B 6\n", ".B 7\n", ".B 8\n", "share/doc/lantra/README.md"})
        EXPECT_NE(std::string::npos, manual.find(text)) << text;
    EXPECT_EQ(bytesOf(LANTRA_SOURCE_DIR "/README.md"), bytesOf(prefix / "share" / "doc" / "lantra" / "README.md"));

    // The installed door's check looks for the other programs beside it:
    // the console, and the utility that other nodes' sysop commands run.
    TempBoard board(tools::defaultDescriptionText(), 12);
    const std::string bin = (prefix / "bin").string() + "/";
    const fs::path heron = prefix / "bin" / "heron";
    fs::remove(heron);
    auto check = [&] {
        Child c;
        start(c, lantra.string(), {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), board.board.nodeDir(1));
        EXPECT_EQ(0, c.exitCode()) << c.out;
        return c.out;
    };
    std::string out = check();
    EXPECT_TRUE(reports(out, "  ok", "console program: " + bin + "lantra-console")) << out;
    EXPECT_TRUE(reports(out, "warn", "node-action utility: no heron in " + bin)) << out;
    testing::writeFile(heron, "#!/bin/sh\n");
    out = check();
    EXPECT_TRUE(reports(out, "warn", "node-action utility: no heron")) << "not executable: " << out;
    fs::permissions(heron, fs::perms::owner_all);
    out = check();
    EXPECT_TRUE(reports(out, "  ok", "node-action utility: " + heron.string())) << out;
    fs::remove(prefix / "bin" / "lantra-console");
    out = check();
    EXPECT_TRUE(reports(out, "warn", "console program: no lantra-console in " + bin)) << out;
    fs::remove_all(prefix);
}

// Help and version from the command line alone, in a node's directory
// with a session waiting: answered, exit 0, and the board left untouched.
TEST(Install, HelpAndVersionStartNoSession) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path node = board.board.nodeDir(1);
    const std::string exitInfo = bytesOf(node / "EXITINFO.BBS");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--version"}, "lantra (Lantra/Pro 1.0G1)\n"},
        {{"--help"}, "/COMM:FD=n"},
        {{"/?"}, "/CHECK"},
        {{"-h"}, "LANTRA_DRIVES"},
        {{"/HANDLE", "/help"}, "/N:number"},
        {{"-?"}, "/TELNET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Child child;
        start(child, LANTRA_BINARY, c.args, boardEnv(board.board), node);
        EXPECT_EQ(0, child.exitCode());
        EXPECT_NE(std::string::npos, child.out.find(c.says)) << child.out;
        EXPECT_EQ(std::string::npos, child.out.find("No BBS system detected"));
    }
    EXPECT_EQ(exitInfo, bytesOf(node / "EXITINFO.BBS"));
    EXPECT_EQ("", board.log());
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.1")));
}

// A command line the door cannot act on ends at once with exit code 2 and
// leaves the waiting session alone.
TEST(Install, BadCommandLineStartsNoSession) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path node = board.board.nodeDir(1);
    const std::string exitInfo = bytesOf(node / "EXITINFO.BBS");
    struct Case {
        std::string arg, says;
    };
    const Case cases[] = {
        {"/COMM:BOGUS", "unknown connection /COMM:BOGUS"},
        {"/N:0", "/N:0 is no node number"},
        {"/N:256", "/N:256 is no node number"},
        {"/N:x", "/N:x is no node number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        Child child;
        start(child, LANTRA_BINARY, {c.arg}, boardEnv(board.board), node);
        EXPECT_EQ(2, child.exitCode());
        EXPECT_NE(std::string::npos, child.out.find(c.says)) << child.out;
    }
    EXPECT_EQ(exitInfo, bytesOf(node / "EXITINFO.BBS"));
    EXPECT_EQ("", board.log());
}

TEST(Install, CheckPassesOnAGoodNode) {
    TempBoard board(tools::defaultDescriptionText(), 12, 2);
    Child check;
    start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), board.board.nodeDir(2));
    ASSERT_EQ(0, check.exitCode()) << check.out;
    const std::string& out = check.out;
    EXPECT_TRUE(reports(out, "  ok", "BBS found by CONFIG.RA in RA=" + board.board.raDir.string())) << out;
    EXPECT_TRUE(reports(out, "  ok", "CONFIG.RA version 2.00, multi-node")) << out;
    EXPECT_TRUE(reports(out, "  ok", "semaphore directory: " + board.board.semDir.string() + "/, exists")) << out;
    EXPECT_TRUE(reports(out, "  ok", "node 2: the record of \"Anna Berg\"")) << out;
    EXPECT_TRUE(reports(out, "  ok", "EXITINFO.BBS: " + (board.board.nodeDir(2) / "EXITINFO.BBS").string())) << out;
    EXPECT_TRUE(reports(out, "  ok", "node 2: no door runs on it")) << out;
    EXPECT_TRUE(reports(out, "  ok", "connection: standard input")) << out;
    EXPECT_TRUE(reports(out, "  ok", "console: none")) << out;
    EXPECT_TRUE(reports(out, "  ok", "caller's line: plain bytes, no telnet; characters in code page 437")) << out;
    const std::string nodeDir = board.board.nodeDir(2).string() + "/";
    EXPECT_TRUE(reports(out, "  ok", "console socket: " + nodeDir + "lantra-console.sock; lantra-console " + nodeDir))
        << out;
    EXPECT_EQ(std::string::npos, out.find("FAIL")) << out;
    EXPECT_NE(std::string::npos, out.find("Ready: a session can run here.\n")) << out;
    // The test board's home has no help files or settings.
    EXPECT_TRUE(reports(out, "warn", "home files: SEMAFORE.QX JOES.QX; missing: QX-CFG.ALL MAINUSER.HLP")) << out;
    // A check takes nothing over.
    EXPECT_EQ("", board.log(2));
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.2")));

    tools::MakeOptions withTemplate;
    withTemplate.nodes = 12;
    withTemplate.thisNode = 2;
    withTemplate.homeTemplate = true;
    board.board = tools::makeBoard(board.board.dir, tools::defaultDescriptionText(), withTemplate);
    Child again;
    start(again, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), board.board.nodeDir(2));
    EXPECT_EQ(0, again.exitCode()) << again.out;
    EXPECT_TRUE(reports(again.out, "  ok",
                        "home files: QX-CFG.ALL SEMAFORE.QX JOES.QX MAINUSER.HLP MAINSYS.HLP USER.HLP SYSOP.HLP ABOUT.HLP"))
        << again.out;

    // The switches for what the line and the terminal speak, and what may be
    // where the door makes its console socket: none of it stops a session.
    const fs::path socket = board.board.nodeDir(2) / "lantra-console.sock";
    struct Case {
        std::vector<std::string> args;
        std::function<void()> before;
        std::string level, says;
    };
    const Case cases[] = {
        {{"/TELNET", "/UTF8"}, [] {}, "  ok", "caller's line: telnet (/TELNET); characters in UTF-8 (/UTF8)"},
        {{}, [&] { testing::writeFile(socket, "x"); }, "warn", "console socket: " + socket.string() + " is in the way"},
        {{},
         [&] {
             fs::remove(socket);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
             ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
             ::close(fd);  // bound, never listened on: what a killed door leaves
         },
         "  ok", "console socket: " + socket.string() + ", left by a door that died"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        c.before();
        std::vector<std::string> args = {"/CHECK", "/COMM:STDIO"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child;
        start(child, LANTRA_BINARY, args, boardEnv(board.board), board.board.nodeDir(2));
        EXPECT_EQ(0, child.exitCode()) << child.out;
        EXPECT_TRUE(reports(child.out, c.level, c.says)) << child.out;
    }
}

// /CHECK run from the sysop's terminal (a pseudo-terminal of rows x cols)
// with TERM=term: what it prints.
std::string checkOnTerminal(const tools::Board& board, const std::string& term, int rows, int cols) {
    std::vector<std::string> env = testing::boardEnvironment(board, {"PATH=/usr/bin:/bin", "TERM=" + term});
    std::vector<std::string> args = {LANTRA_BINARY, "/CHECK", "/COMM:FD=0"};
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    const std::string where = board.nodeDir(1).string();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        if (::chdir(where.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char buf[4096];
    for (pollfd p{master, POLLIN, 0}; Clock::now() < deadline && ::poll(&p, 1, 100) >= 0;) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        out.append(buf, static_cast<size_t>(n));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return out;
}

// The console line as the sysop's terminal makes it: a known type of the
// right size, a type this system does not know, a window too small.
TEST(Install, CheckLooksAtTheSysopsTerminal) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    struct Case {
        std::string term;
        int rows, cols;
        std::string level, says;
    };
    const Case cases[] = {
        {"xterm", 25, 80, "  ok", ", TERM=xterm, 80x25"},
        {"no-such-terminal", 25, 80, "warn", "TERM=no-such-terminal is not in the terminal database here"},
        {"xterm", 24, 80, "warn", ", TERM=xterm, 80x24: smaller than the 80x25 local screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string out = checkOnTerminal(board.board, c.term, c.rows, c.cols);
        EXPECT_TRUE(reports(out, c.level, "console: /dev/")) << out;
        EXPECT_TRUE(reports(out, c.level, c.says)) << out;
        EXPECT_TRUE(reports(out, "  ok", "connection: descriptor 0 is open, a terminal")) << out;
    }
}

// A board whose CONFIG.RA names C:\RA\..., checked without the drive map and
// with it; then other things that would stop a session.
TEST(Install, CheckNamesWhatWouldStopASession) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    tools::MakeOptions dos;
    dos.nodes = 12;
    dos.dosPaths = true;
    board.board = tools::makeBoard(board.board.dir, tools::defaultDescriptionText(), dos);
    const fs::path node = board.board.nodeDir(1);
    {
        Child check;
        start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board, false), node);
        EXPECT_EQ(1, check.exitCode()) << check.out;
        EXPECT_TRUE(reports(check.out, "FAIL", "semaphore directory: C:\\RA\\SEM\\ -> /RA/SEM/ does not exist (drive C: has no entry in LANTRA_DRIVES"))
            << check.out;
        EXPECT_TRUE(reports(check.out, "warn", "node 1, as a fallback")) << check.out;
        EXPECT_NE(std::string::npos, check.out.find("Not ready (2 problems): semaphore directory: C:\\RA\\SEM\\"))
            << check.out;
    }
    {
        Child check;
        start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board, true), node);
        EXPECT_EQ(0, check.exitCode()) << check.out;
        EXPECT_TRUE(reports(check.out, "  ok", "semaphore directory: C:\\RA\\SEM\\ -> " + board.board.semDir.string()))
            << check.out;
    }
    struct Case {
        std::vector<std::string> args;
        std::string failure;
    };
    const Case cases[] = {
        {{"/CHECK"}, "connection: the caller is remote (38400 bps) but no /COMM: switch"},
        {{"/CHECK", "/COMM:FD=9"}, "connection: /COMM:FD=9 but descriptor 9 is not open here"},
        {{"/CHECK", "/COMM:BOGUS"}, "connection: /COMM:BOGUS is not understood"},
        {{"/CHECK", "/COMM:STDIO", "/N:300"}, "node: /N:300 is no node number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Child check;
        start(check, LANTRA_BINARY, c.args, boardEnv(board.board), node);
        EXPECT_EQ(1, check.exitCode()) << check.out;
        EXPECT_TRUE(reports(check.out, "FAIL", c.failure)) << check.out;
    }
    fs::remove(node / "EXITINFO.BBS");
    Child check;
    start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), node);
    EXPECT_EQ(1, check.exitCode());
    EXPECT_TRUE(reports(check.out, "FAIL", "EXITINFO.BBS: " + (node / "EXITINFO.BBS").string() + " cannot be opened"))
        << check.out;
}

// One door per node: a second start on a busy node is refused at once and
// touches nothing of the first, which goes on; a door that was killed
// leaves its node free.
TEST(Install, SecondDoorOnABusyNodeIsRefused) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path node = board.board.nodeDir(1);
    Child first;
    start(first, LANTRA_BINARY, {}, boardEnv(board.board), node, true);
    ASSERT_TRUE(first.waitFor("ESC")) << first.out;
    const fs::path userDoes = board.sem("UserDoes.1");
    ASSERT_TRUE(fs::exists(userDoes));
    const std::string activity = bytesOf(userDoes);
    const std::string exitInfo = bytesOf(node / "EXITINFO.BBS");

    {
        Child check;
        start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), node);
        EXPECT_EQ(1, check.exitCode());
        EXPECT_TRUE(reports(check.out, "FAIL", "node 1: a door runs on it now (process " + std::to_string(first.pid) + ")"))
            << check.out;
        EXPECT_TRUE(reports(check.out, "warn", "console socket: " + (node / "lantra-console.sock").string() +
                                                   " is served by a door already running in this directory"))
            << check.out;
    }
    // A message the running door has taken aside to show stays its own.
    const fs::path aside = board.board.messageFile(1).string() + ".SHOWN";
    testing::writeFile(aside, "Being shown on node 1\r\n");
    Child second;
    const auto started = Clock::now();
    start(second, LANTRA_BINARY, {}, boardEnv(board.board), node, true);
    EXPECT_EQ(3, second.exitCode());
    EXPECT_EQ("Being shown on node 1\r\n", bytesOf(aside));
    EXPECT_FALSE(fs::exists(board.board.messageFile(1)));
    fs::remove(aside);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_NE(std::string::npos, second.out.find("Node 1 is already running Lantra/Pro")) << second.out;
    EXPECT_EQ(activity, bytesOf(userDoes));
    EXPECT_EQ(exitInfo, bytesOf(node / "EXITINFO.BBS"));
    EXPECT_EQ(std::string::npos, second.received.find("Lantra")) << "the refused door drew a screen";
    EXPECT_TRUE(fs::is_socket(node / "lantra-console.sock")) << "the first door's console socket is gone";

    // The first door goes on and ends as usual.
    first.received.clear();
    first.send(" ");
    ASSERT_TRUE(first.waitFor("ESC"));
    first.send("\x1B");
    ASSERT_TRUE(first.waitFor("Thank you for using"));
    EXPECT_EQ(0, first.exitCode());
    EXPECT_FALSE(fs::exists(userDoes));
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Node 1 is already running Lantra/Pro (process")) << log;
    EXPECT_NE(std::string::npos, log.find("Finished: Lantra")) << log;

    // Killed without a chance to clean up: the kernel frees the node.
    Child crashed;
    start(crashed, LANTRA_BINARY, {}, boardEnv(board.board), node, true);
    ASSERT_TRUE(crashed.waitFor("ESC"));
    ::kill(crashed.pid, SIGKILL);
    EXPECT_EQ(-1, crashed.exitCode());
    Child next;
    start(next, LANTRA_BINARY, {}, boardEnv(board.board), node, true);
    ASSERT_TRUE(next.waitFor("ESC")) << next.out;
    next.send("\x1B");
    EXPECT_EQ(0, next.exitCode());
}

// The records as a BBS keeps them: owned by the BBS (root here) and its
// group, writable by the group, the door run either as root or as the
// BBS's own user, who is in that group and nothing else.
constexpr uid_t kBbsUser = 65534;   // nobody
constexpr gid_t kBbsGroup = 64123;  // a group of its own
const RunAs kAsBbsUser{kBbsUser, kBbsGroup};

// Gives the whole board to the BBS's group, as a board shared by the
// BBS's user and its sysop is set up; false when this process may not.
bool shareWithBbsGroup(const fs::path& dir) {
    if (::geteuid() != 0) return false;
    auto share = [](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
        const mode_t extra = S_ISDIR(st.st_mode) ? (S_IRWXG | S_IXOTH | S_IROTH) : (S_IRGRP | S_IWGRP);
        return ::chown(p.c_str(), 0, kBbsGroup) == 0 && ::chmod(p.c_str(), (st.st_mode & 07777) | extra) == 0;
    };
    if (!share(dir)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!share(entry.path())) return false;
    return true;
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

Owner ownerOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return Owner{st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& os, const Owner& o) {
    return os << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

// The session record goes back to the BBS as the BBS keeps it: its owner,
// group and mode stay, so the next program of the group can write it,
// whether the door may hand the new record those (root) or must write it
// in place (the BBS's user).
TEST(Records, SessionRecordKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the records to another user";
    for (const RunAs* as : {static_cast<const RunAs*>(nullptr), &kAsBbsUser}) {
        SCOPED_TRACE(as ? "as the BBS's user" : "as root");
        TempBoard board(tools::defaultDescriptionText(), 12);
        ASSERT_TRUE(shareWithBbsGroup(board.board.dir));
        const fs::path node = board.board.nodeDir(1);
        const fs::path record = node / "EXITINFO.BBS";
        {
            door::ExitInfoRecord r = testing::readExitInfo(record);
            r.setCreationTime("--:--");
            testing::writeFile(record, std::string(reinterpret_cast<const char*>(r.data()), r.kSize));
        }
        ASSERT_EQ(0, ::chown(record.c_str(), 0, kBbsGroup));
        ASSERT_EQ(0, ::chmod(record.c_str(), 0660));
        const Owner before = ownerOf(record);
        Child door;
        start(door, LANTRA_BINARY, {}, boardEnv(board.board), node, true, as);
        ASSERT_TRUE(door.waitFor("ESC")) << door.out;
        door.send("\x1B");
        EXPECT_EQ(0, door.exitCode()) << door.out;
        EXPECT_EQ(before, ownerOf(record));
        EXPECT_NE("--:--", testing::readExitInfo(record).creationTime()) << "the record was not written back";
        EXPECT_FALSE(fs::exists(node / "EXITINFO.BBS.new"));

        // The node-action utility rewrites it the same way.
        const uint16_t timeLeft = testing::readExitInfo(record).timeLeft();
        Child heron;
        start(heron, LANTRA_HERON, {"T", "5"}, boardEnv(board.board), node, false, as);
        EXPECT_EQ(0, heron.exitCode()) << heron.out;
        EXPECT_EQ(before, ownerOf(record));
        EXPECT_EQ(timeLeft + 5, testing::readExitInfo(record).timeLeft());
    }
}

// A record the door may read but not write (the BBS's group may only read
// it): the session ends with an exit code of its own, and the cause is
// in the log and on stderr, where the BBS keeps the door's output.
TEST(Records, SessionRecordThatCannotBeWrittenBackIsAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the records to another user";
    TempBoard board(tools::defaultDescriptionText(), 12);
    ASSERT_TRUE(shareWithBbsGroup(board.board.dir));
    const fs::path node = board.board.nodeDir(1);
    const fs::path record = node / "EXITINFO.BBS";
    ASSERT_EQ(0, ::chmod(record.c_str(), 0640));
    const std::string before = bytesOf(record);
    Child door;
    start(door, LANTRA_BINARY, {}, boardEnv(board.board), node, true, &kAsBbsUser);
    ASSERT_TRUE(door.waitFor("ESC")) << door.out;
    door.send("\x1B");
    EXPECT_EQ(door::kExitRecordNotWritten, door.exitCode()) << door.out;
    EXPECT_NE(std::string::npos, door.received.find("Error while opening: ")) << door.received;
    EXPECT_NE(std::string::npos,
              door.out.find("lantra: the session record " + record.string() + " was not written back: Permission denied"))
        << door.out;
    EXPECT_NE(std::string::npos, board.log().find("EXITINFO.BBS (Write) - Permission denied\r\n")) << board.log();
    EXPECT_EQ(before, bytesOf(record));
}

// A link planted at the record's place: neither the door nor the utility
// reads or writes through it, and each says why in the log.
TEST(Records, LinkInTheRecordsPlaceIsRefused) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path node = board.board.nodeDir(1);
    const fs::path record = node / "EXITINFO.BBS";
    // Another program's file, which a record's bytes would fit.
    const fs::path target = board.board.dir / "elsewhere.dat";
    fs::rename(record, target);
    fs::create_symlink(target, record);
    const std::string targetBytes = bytesOf(target);

    Child door;
    start(door, LANTRA_BINARY, {}, boardEnv(board.board), node, true);
    EXPECT_EQ(5, door.exitCode()) << door.out;
    EXPECT_NE(std::string::npos, door.out.find(record.string() + ": a symbolic link, not a file")) << door.out;
    EXPECT_NE(std::string::npos,
              board.log().find("Error opening EXITINFO.BBS! (READ) - " + record.string() + ": a symbolic link, not a file"))
        << board.log();

    Child heron;
    start(heron, LANTRA_HERON, {"T", "5"}, boardEnv(board.board), node);
    EXPECT_EQ(1, heron.exitCode()) << heron.out;
    EXPECT_NE(std::string::npos, board.log().find("HERON: session record not a file, nothing done")) << board.log();

    Child check;
    start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), node);
    EXPECT_EQ(1, check.exitCode());
    EXPECT_TRUE(reports(check.out, "FAIL", "EXITINFO.BBS: " + record.string() + " cannot be opened: a symbolic link"))
        << check.out;

    EXPECT_TRUE(fs::is_symlink(record));
    EXPECT_EQ(targetBytes, bytesOf(target));
}

// /CHECK run as the BBS's own user tries what the session will do as that
// user: take the node's lock and make files in the semaphore directory,
// write the activity file, append to the log, write the record back.
// Each that would fail is a FAIL with the path and the reason.
TEST(Records, CheckTriesWhatTheSessionWillDoAsItsUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the board to another user";
    struct Case {
        const char* what;
        std::function<void(const tools::Board&)> breakIt;
        std::vector<std::string> failures;  // {SEM}, {RA}, {NODE}: the directories
    };
    auto chmodTo = [](const fs::path& p, mode_t mode) { ASSERT_EQ(0, ::chmod(p.c_str(), mode)); };
    const std::vector<Case> cases = {
        {"a board its group may write", [](const tools::Board&) {}, {}},
        {"a semaphore directory the group may only read", [&](const tools::Board& b) { chmodTo(b.semDir, 0755); },
         {"node 1: its lock {SEM}QXLOCK.1 cannot be taken: Permission denied",
          "semaphore directory: {SEM} is not writable (Permission denied)"}},
        {"an activity file of another user", [&](const tools::Board& b) {
             testing::writeFile(b.activityFile(1), "");
             ASSERT_EQ(0, ::chown(b.activityFile(1).c_str(), 0, 0));
             chmodTo(b.activityFile(1), 0644);
         },
         {"activity file: {ACTIVITY} cannot be written: Permission denied"}},
        {"a log directory the group may only read", [&](const tools::Board& b) { chmodTo(b.raDir, 0755); },
         {"log: {RA}RA1.LOG cannot be written: Permission denied"}},
        {"a record the group may only read", [&](const tools::Board& b) { chmodTo(b.nodeDir(1) / "EXITINFO.BBS", 0640); },
         {"EXITINFO.BBS: {NODE}EXITINFO.BBS cannot be written back: Permission denied"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        ASSERT_TRUE(shareWithBbsGroup(board.board.dir));
        c.breakIt(board.board);
        const fs::path node = board.board.nodeDir(1);
        Child check;
        start(check, LANTRA_BINARY, {"/CHECK", "/COMM:STDIO"}, boardEnv(board.board), node, false, &kAsBbsUser);
        EXPECT_EQ(c.failures.empty() ? 0 : 1, check.exitCode()) << check.out;
        EXPECT_NE(std::string::npos, check.out.find("as user nobody (uid 65534, gid 64123)")) << check.out;
        for (std::string failure : c.failures) {
            for (const auto& [name, path] :
                 {std::pair{"{SEM}", board.board.semDir.string() + "/"}, std::pair{"{RA}", board.board.raDir.string() + "/"},
                  std::pair{"{NODE}", node.string() + "/"}, std::pair{"{ACTIVITY}", board.board.activityFile(1).string()}}) {
                const size_t at = failure.find(name);
                if (at != std::string::npos) failure.replace(at, std::string(name).size(), path);
            }
            EXPECT_TRUE(reports(check.out, "FAIL", failure)) << failure << "\n" << check.out;
        }
        // A check changes nothing: what it made to try, it removed.
        EXPECT_FALSE(fs::exists(board.board.raDir / "RA1.LOG"));
        if (c.failures.empty()) {
            EXPECT_FALSE(fs::exists(board.board.activityFile(1)));
        }
    }
}

// Switches the door does not know and drive entries it cannot read: the
// session starts all the same, and each is named on stderr, in the log
// and by /CHECK, which also shows the drive map it understood.
TEST(Install, UnknownSwitchesAndDriveEntriesAreNamed) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path node = board.board.nodeDir(1);
    std::vector<std::string> env = boardEnv(board.board, false);
    env.push_back("LANTRA_DRIVES=D=/mnt/files;c:=/srv; C:\\=/srv ;E=");
    const std::vector<std::string> odd = {"/TELENT", "--telnet", "/UTF-8", "/BOGUS"};
    const std::vector<std::string> named = {
        "Unknown switch /TELENT ignored", "Unknown switch --telnet ignored", "Unknown switch /UTF-8 ignored",
        "Unknown switch /BOGUS ignored", "LANTRA_DRIVES entry \"c:=/srv\" ignored",
        "LANTRA_DRIVES entry \"C:\\=/srv\" ignored", "LANTRA_DRIVES entry \"E=\" ignored"};

    Child door;
    start(door, LANTRA_BINARY, odd, env, node, true);
    ASSERT_TRUE(door.waitFor("ESC")) << door.out;
    door.send("\x1B");
    EXPECT_EQ(0, door.exitCode()) << door.out;
    const std::string log = board.log();
    for (const std::string& text : named) {
        EXPECT_NE(std::string::npos, door.out.find("lantra: " + text)) << text << "\n" << door.out;
        EXPECT_NE(std::string::npos, log.find(text)) << text << "\n" << log;
    }

    std::vector<std::string> args = {"/CHECK", "/COMM:STDIO"};
    args.insert(args.end(), odd.begin(), odd.end());
    Child check;
    start(check, LANTRA_BINARY, args, env, node);
    check.exitCode();
    for (const std::string& text : named) EXPECT_TRUE(reports(check.out, "warn", text)) << text << "\n" << check.out;
    EXPECT_TRUE(reports(check.out, "  ok", "drive map: D: /mnt/files")) << check.out;
}

}  // namespace
}  // namespace lantra
