// The door kit as another door's author meets it: installed into a prefix of
// its own, the example door built from a copy outside the tree with
// find_package and with pkg-config, each build run as a BBS runs a door (a
// DOOR32.SYS naming the inherited socket by its handle), and what the caller
// receives checked on a reference terminal; and the rest of the public API
// (menus, choices, keys with a time-out, windows, the caller's time) driven
// through a door written on it alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/temp_dir.h"
#include "support/vterm_mirror.h"

extern char** environ;

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::MirrorMode;
constexpr auto kPatience = std::chrono::seconds(20);

// A program run to its end with its output collected: the exit code (-1
// for a signal or when it outlives patience).
struct Finished {
    int code = -1;
    std::string output;
};

Finished runProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
               std::chrono::seconds patience = std::chrono::seconds(240)) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Finished run;
    const auto deadline = Clock::now() + patience;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (spawned != 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    if (Clock::now() >= deadline) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) && Clock::now() < deadline ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// How the BBS hands the caller over: the socket as descriptor 3 (named so
// in the DOOR32.SYS) or as the door's standard input and output (handle
// 0), with the door's switches after the drop file's path.
struct Variant {
    const char* what;
    bool onStdio;
    std::vector<std::string> switches;
    MirrorMode mirror;
    const char* name;    // the caller's name as the BBS writes it
    const char* shown;   // and as the reference terminal shows it (code page 437)
    std::string enter;   // what the caller's Enter key sends
};

// The door run by a BBS: started in the node's directory with the drop
// file's path on its command line.
struct Caller {
    pid_t pid = -1;
    int line = -1;
    std::string received;
    MirrorMode mode;

    Caller(const std::string& door, const fs::path& nodeDir, const std::vector<std::string>& env, const Variant& how)
        : mode(how.mirror) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        std::vector<std::string> args = {door, (nodeDir / "DOOR32.SYS").string()};
        args.insert(args.end(), how.switches.begin(), how.switches.end());
        const bool onStdio = how.onStdio;
        std::vector<std::string> environment = env;
        const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(environment);
        const std::string dir = nodeDir.string();
        const std::string log = (nodeDir / "door.err").string();
        pid = ::fork();
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_RDONLY);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = onStdio ? sv[1] : devNull, out = onStdio ? sv[1] : err;
            if (devNull < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::dup2(sv[1], 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0 || ::chdir(dir.c_str()) != 0)
                ::_exit(127);
            ::close_range(4, ~0U, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(sv[1]);
        line = sv[0];
    }
    ~Caller() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (line >= 0) ::close(line);
    }
    // Reads until the rendered screen shows text (or the door closes the line).
    bool sees(const std::string& text) {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            testing::VtermMirror mirror(mode);
            if (mode == MirrorMode::Xterm)
                mirror.feedUtf8(received);
            else
                mirror.feed(received);
            for (int row = 1; row <= 25; ++row)
                if (mirror.rowText(row).find(text) != std::string::npos) return true;
            if (!readSome(deadline)) return false;
        }
    }
    bool readSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{line, POLLIN, 0};
        if (line < 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(line, buf, sizeof buf);
        if (n <= 0) return false;
        received.append(buf, static_cast<size_t>(n));
        return true;
    }
    void type(const std::string& keys) { ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(line, keys.data(), keys.size())); }
    int exitCode() {
        const auto deadline = Clock::now() + kPatience;
        while (readSome(deadline)) {
        }
        int status = 0;
        for (;;) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() >= deadline) return -1;
            ::usleep(10000);
        }
    }
};

// One visit: the greeting with the drop file's name, the display file, a
// line typed, the goodbye with the alias, a clean end and the log line.
void visit(const std::string& door, const fs::path& nodeDir, const std::vector<std::string>& env, const Variant& how) {
    SCOPED_TRACE(how.what);
    const std::string handle = how.onStdio ? "0" : "3";
    testing::writeFile(nodeDir / "DOOR32.SYS", "2\r\n" + handle + "\r\n38400\r\nTest BBS\r\n12\r\n" + how.name +
                                                   "\r\nAnnie\r\n90\r\n45\r\n1\r\n3\r\n");
    std::filesystem::remove(nodeDir / "DOOR.LOG");
    Caller caller(door, nodeDir, env, how);
    ASSERT_GE(caller.line, 0);
    ASSERT_TRUE(caller.sees(std::string("Hello, ") + how.shown + "!")) << caller.received << testing::readFile(nodeDir / "door.err");
    EXPECT_TRUE(caller.sees("You are on node 3 with 45 minutes left."));
    EXPECT_TRUE(caller.sees("Welcome to the hello door!"));
    ASSERT_TRUE(caller.sees("Say something:"));
    caller.type(std::string("hi there") + how.enter);
    ASSERT_TRUE(caller.sees("You said \"hi there\". Goodbye, Annie!")) << caller.received;
    EXPECT_EQ(0, caller.exitCode()) << testing::readFile(nodeDir / "door.err");
    EXPECT_NE(std::string::npos, testing::readFile(nodeDir / "DOOR.LOG").find(std::string(how.shown) + " said: hi there"));
    // A drop-file BBS reads nothing back: no session record is made, no
    // RemoteAccess node lock or activity file, and the console socket is gone.
    for (const auto& entry : fs::directory_iterator(nodeDir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "DOOR32.SYS" || name == "DOOR.LOG" || name == "HELLO.ANS" || name == "door.err") << name;
    }
}

TEST(KitInstall, ExampleBuiltOutsideTheTreeBothWaysRunsOnASocket) {
    lantra::testing::TempDir work("lantra-kit");
    const fs::path prefix = work.path() / "prefix";
    const Finished install = runProgram({LANTRA_CMAKE, "--install", LANTRA_BUILD_DIR, "--prefix", prefix.string(), "--component", "kit"});
    ASSERT_EQ(0, install.code) << install.output;
    // The kit and nothing else: its headers, library and package files.
    for (const char* file : {"include/lantra/kit.h", "include/lantra/door.h", "lib/cmake/LantraKit/LantraKitConfig.cmake",
                             "lib/pkgconfig/lantra-kit.pc"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "bin"));
    for (const auto& entry : fs::directory_iterator(prefix / "include" / "lantra"))
        EXPECT_TRUE(fs::exists(fs::path(LANTRA_SOURCE_DIR) / "include" / "lantra" / entry.path().filename())) << entry.path();
    // The library offers the public API only: the layers' own names stay inside.
    const Finished symbols = runProgram({"nm", "-DC", "--defined-only", (prefix / "lib" / "liblantra-kit.so").string()});
    ASSERT_EQ(0, symbols.code) << symbols.output;
    EXPECT_NE(std::string::npos, symbols.output.find("lantra::Door::run("));
    for (const char* inside : {"lantra::door::", "lantra::term::", "lantra::platform::", "lantra::ui::", "lantra::app::", "lantra::ticker::"})
        EXPECT_EQ(std::string::npos, symbols.output.find(inside)) << inside;

    // A copy of the example outside the tree.
    const fs::path source = work.path() / "hello-door";
    fs::copy(fs::path(LANTRA_SOURCE_DIR) / "examples" / "hello-door", source);
    const std::string flags = LANTRA_KIT_FLAGS;
    const Finished configure = runProgram({LANTRA_CMAKE, "-S", source.string(), "-B", (work.path() / "build").string(),
                                      "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_CXX_COMPILER=" LANTRA_CXX,
                                      "-DCMAKE_CXX_FLAGS=" + flags});
    ASSERT_EQ(0, configure.code) << configure.output;
    const Finished build = runProgram({LANTRA_CMAKE, "--build", (work.path() / "build").string()});
    ASSERT_EQ(0, build.code) << build.output;

    const std::string pcPath = "PKG_CONFIG_PATH=" + (prefix / "lib" / "pkgconfig").string();
    const Finished pc = runProgram({"pkg-config", "--cflags", "--libs", "lantra-kit"}, {pcPath});
    ASSERT_EQ(0, pc.code) << pc.output;
    std::vector<std::string> compile = {LANTRA_CXX, "-std=c++17", "-Wall", "-Wextra", "-Werror", (source / "hello_door.cpp").string()};
    for (const std::string& w : words(pc.output + " " + flags)) compile.push_back(w);
    compile.insert(compile.end(), {"-o", (work.path() / "hello-door-pc").string()});
    const Finished pcBuild = runProgram(compile);
    ASSERT_EQ(0, pcBuild.code) << pcBuild.output;

    const fs::path node = work.path() / "node3";
    fs::create_directory(node);
    fs::copy_file(source / "HELLO.ANS", node / "HELLO.ANS");
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANTRA_HEADLESS=1"};
    const Variant socket{"DOOR32.SYS socket", false, {}, MirrorMode::Pc, "Ann Smith", "Ann Smith", "\r"};
    visit((work.path() / "build" / "hello-door").string(), node, env, socket);
    std::vector<std::string> withLib = env;
    withLib.push_back("LD_LIBRARY_PATH=" + (prefix / "lib").string());
    visit((work.path() / "hello-door-pc").string(), node, withLib, socket);

    // The same door under standard I/O, and on a telnet line to a UTF-8
    // terminal (Enter as telnet's CR NUL, a name the BBS wrote in UTF-8).
    const Variant others[] = {
        {"standard I/O", true, {}, MirrorMode::Pc, "Ann Smith", "Ann Smith", "\r"},
        {"/TELNET /UTF8", false, {"/TELNET", "/UTF8"}, MirrorMode::Xterm, "Ren\xC3\xA9" "e Dupr\xC3\xA9", "Ren\x82" "e Dupr\x82",
         std::string("\r\0", 2)},
    };
    for (const Variant& how : others) visit((work.path() / "build" / "hello-door").string(), node, env, how);

    // A drop file that names no open handle ends the start at once, saying
    // why, with the exit code of a missing session record.
    testing::writeFile(node / "DOOR32.SYS", "2\r\n63\r\n38400\r\nTest BBS\r\n12\r\nAnn\r\nAnn\r\n90\r\n45\r\n1\r\n3\r\n");
    Caller refused((work.path() / "build" / "hello-door").string(), node, env, socket);
    EXPECT_EQ(5, refused.exitCode());
    EXPECT_EQ("", refused.received);
    EXPECT_NE(std::string::npos, testing::readFile(node / "door.err").find("DOOR32.SYS: handle 63 is not open"))
        << testing::readFile(node / "door.err");
}

TEST(Kit, MenusChoicesKeysWindowsAndTimeThroughThePublicApi) {
    lantra::testing::TempDir work("lantra-kit");
    const fs::path node = work.path();
    testing::writeFile(node / "DOOR32.SYS", "2\r\n3\r\n38400\r\nTest BBS\r\n12\r\nAnn Smith\r\nAnnie\r\n90\r\n45\r\n1\r\n3\r\n");
    const Variant socket{"DOOR32.SYS socket", false, {}, MirrorMode::Pc, "Ann Smith", "Ann Smith", "\r"};
    Caller caller(LANTRA_KIT_PROBE, node, {"PATH=/usr/bin:/bin", "LANTRA_HEADLESS=1"}, socket);
    ASSERT_TRUE(caller.sees("Probe")) << caller.received << testing::readFile(node / "door.err");
    ASSERT_TRUE(caller.sees("Bananas"));
    caller.type("b");  // the hot key in the other case
    ASSERT_TRUE(caller.sees("chose 42")) << caller.received;
    ASSERT_TRUE(caller.sees("Sure?"));
    caller.type("xn");  // x is no choice
    ASSERT_TRUE(caller.sees("choice N"));
    ASSERT_TRUE(caller.sees("no key in time"));
    caller.type("\x1B[A");
    ASSERT_TRUE(caller.sees("key up")) << caller.received;
    EXPECT_TRUE(caller.sees("minutes 50"));
    EXPECT_TRUE(caller.sees("Box"));
    EXPECT_TRUE(caller.sees("carrier"));
    caller.type(" ");
    EXPECT_EQ(0, caller.exitCode()) << testing::readFile(node / "door.err");
}

}  // namespace
}  // namespace lantra
