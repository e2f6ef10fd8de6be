// The real door program on a generated board: started in the node's
// directory as the BBS would, the caller on a socket passed with /COMM:FD=,
// driven by keys, ended by Escape, by the caller hanging up and by SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/records.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempBoard;

constexpr auto kPatience = std::chrono::seconds(10);

// One run of the door binary with the caller's end of a socket pair here.
class DoorProcess {
public:
    DoorProcess(const TempBoard& board, int node) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        caller_ = fds[0];
        const int doorEnd = fds[1];

        // Everything the child needs is made before fork.
        const std::string dir = board.board.nodeDir(node).string();
        const std::string output = (board.board.dir / ("door" + std::to_string(node) + ".out")).string();
        std::vector<std::string> args = {LANTRA_BINARY, "/COMM:FD=" + std::to_string(doorEnd)};
        std::vector<std::string> env = {"LANTRA_HEADLESS=1", "PATH=/usr/bin:/bin"};
        for (const auto& [name, value] : board.board.env) env.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            const int devNull = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (devNull < 0 || out < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
                ::chdir(dir.c_str()) != 0 || ::fcntl(doorEnd, F_SETFD, 0) != 0) {
                ::_exit(127);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(doorEnd);
        pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }

    ~DoorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (caller_ >= 0) ::close(caller_);
        if (pidFd_ >= 0) ::close(pidFd_);
    }

    void send(std::string_view bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(caller_, bytes.data(), bytes.size()));
    }

    // Reads what the door sends until done(received) or the door closes the
    // line; false on time-out.
    bool readUntil(const std::function<bool(const std::string&)>& done) {
        const auto deadline = Clock::now() + kPatience;
        while (!done(received_)) {
            if (caller_ < 0 || !readSome(deadline)) return false;
        }
        return true;
    }

    // Mirror of the caller's screen, fed with everything received so far.
    bool screenShows(int row, const std::string& text) {
        return readUntil([&](const std::string& bytes) {
            testing::VtermMirror mirror;
            mirror.feed(bytes);
            return mirror.rowText(row).find(text) != std::string::npos;
        });
    }

    void hangUp() {
        ::close(caller_);
        caller_ = -1;
    }

    // Waits for the door to end; its exit code, or -1 (time-out, signal).
    int exitCode() {
        const auto deadline = Clock::now() + kPatience;
        // Drain the line so the door never blocks on a full socket.
        while (caller_ >= 0) {
            if (!readSome(deadline)) break;
        }
        if (pidFd_ >= 0) {
            pollfd p{pidFd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return -1;
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sends as much of bytes as the door takes within ms, reading what it
    // sends meanwhile; the number of bytes it took.
    size_t flood(std::string_view bytes, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        size_t sent = 0;
        char buf[65536];
        while ((sent < bytes.size() || bytes.empty()) && Clock::now() < deadline) {
            const short events = bytes.empty() ? POLLIN : POLLIN | POLLOUT;
            pollfd p[1] = {{caller_, events, 0}};
            if (::poll(p, 1, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(caller_, buf, sizeof buf);
                if (n <= 0) break;
                received_.append(buf, static_cast<size_t>(n));
            }
            if (p[0].revents & POLLOUT) {
                const ssize_t n = ::send(caller_, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 65536),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<size_t>(n);
            }
            if (p[0].revents & (POLLHUP | POLLERR)) break;
        }
        return sent;
    }

    pid_t pid() const { return pid_; }
    const std::string& received() const { return received_; }

private:
    // One read, waiting up to the deadline; false on time-out or when the
    // door closed its end.
    bool readSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{caller_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(caller_, buf, sizeof buf);
        if (n <= 0) {
            ::close(caller_);
            caller_ = -1;
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int caller_ = -1;
    int pidFd_ = -1;
    std::string received_;
};

door::ExitInfoRecord readExitInfo(const fs::path& path) {
    door::ExitInfoRecord record;
    const std::string bytes = testing::readFile(path);
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.kSize), reinterpret_cast<char*>(record.data()));
    return record;
}

TEST(EndToEnd, ListScrollsAndEscapeEnds) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    // The active footer clears the rest of its line before the time comes.
    ASSERT_TRUE(door.screenShows(25, "(Time left:  1:00)"));
    {
        testing::VtermMirror mirror;
        mirror.feed(door.received());
        EXPECT_NE(std::string::npos, mirror.rowText(1).find("Lantra Test BBS"));
        EXPECT_EQ("  1 Tess Tester", mirror.rowText(5).substr(0, 15));
        EXPECT_EQ("  9 The mailer is waiting for calls on node 9", mirror.rowText(21).substr(0, 45));
        EXPECT_EQ(0x1F, mirror.attrAt(1, 1));
        EXPECT_EQ(0x0F, mirror.attrAt(5, 5));
        EXPECT_EQ(0x08, mirror.attrAt(5, 11));
        EXPECT_EQ('\x1F', mirror.charAt(2, 25));
    }
    door.send("\x1B[K");  // End
    ASSERT_TRUE(door.screenShows(5, "  4 Running the nightly maintenance")) << door.received();
    ASSERT_TRUE(door.screenShows(21, " 12 Per Holm"));
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, "Thank you for using Marblecrest Lantra/Pro 1.0G1"));
    EXPECT_EQ(0, door.exitCode());
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Started: Lantra/Pro 1.0G1"));
    EXPECT_NE(std::string::npos, log.find("Finished: Lantra"));
}

TEST(EndToEnd, CallerHangingUpEndsSession) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    door.hangUp();
    EXPECT_EQ(0, door.exitCode());
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Carrier lost.\r\n"));
    EXPECT_EQ(std::string::npos, log.find("Finished: Lantra"));
}

TEST(EndToEnd, SigtermEndsAndWritesSessionBack) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    {
        // A creation time the door cannot leave as it is.
        door::ExitInfoRecord record = readExitInfo(exitInfo);
        record.setCreationTime("xx:xx");
        testing::writeFile(exitInfo, std::string(reinterpret_cast<const char*>(record.data()), record.kSize));
    }
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    EXPECT_TRUE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
    ASSERT_EQ(0, ::kill(door.pid(), SIGTERM));
    EXPECT_EQ(0, door.exitCode());
    const door::ExitInfoRecord after = readExitInfo(exitInfo);
    EXPECT_EQ(door::ExitInfoRecord::kSize, fs::file_size(exitInfo));
    EXPECT_NE("xx:xx", after.creationTime());
    EXPECT_EQ("Tess Tester", after.user().name());
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
}

// A caller flooding the line with megabytes of bytes that are no command of
// the list (broken escape sequences among them): the door keeps reading with
// bounded buffers and still ends at once on Escape.
TEST(EndToEnd, AFloodOfBytesLeavesTheDoorResponsive) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    std::string noise;
    uint32_t state = 20261223;
    const std::string commands = std::string("\x00\x1B\x13\x0F MmHh", 10);
    while (noise.size() < (4u << 20)) {
        state = state * 1664525u + 1013904223u;
        const char c = static_cast<char>(state >> 24);
        if (commands.find(c) == std::string::npos) noise += c;
        if (state % 4096 == 0) noise += "[[[1;2;3;4;5;6;7;8;9;0";  // an escape sequence that lost its ESC
    }
    const size_t taken = door.flood(noise, 8000);
    EXPECT_EQ(taken, noise.size());  // read on all the time, never stalled
    // What overran the receive buffer is lost; the little that was buffered
    // is worked off at once, and the next key is answered.
    door.flood("", 300);
    const auto escAt = Clock::now();
    door.send("\x1B");
    ASSERT_TRUE(door.screenShows(1, "Thank you for using Marblecrest Lantra/Pro 1.0G1"));
    const double answered = std::chrono::duration<double>(Clock::now() - escAt).count();
    std::printf("flood: %zu bytes taken; Escape answered after %.3f s\n", taken, answered);
    EXPECT_LT(answered, 2.0);
    EXPECT_EQ(0, door.exitCode());
}

// Remote sysop actions between two real doors on one board: the sysop on
// node 1 kicks off two nodes and sends node 3 a new level and a comment;
// the door on node 3 shows its messages, runs the lines through the
// node-action utility, and hands the BBS back the changed record.
constexpr const char* kSysopBoard =
    "system sysop=\"Sam Sysop\"\n"
    "1 busy name=\"Sam Sysop\" city=Lund speed=38400 security=255\n"
    "2 busy name=\"Anna Berg\" city=Malmo speed=2400\n"
    "3 busy name=\"Cleo Caller\" city=Ystad speed=9600 security=20 timeleft=25 elapsed=5\n"
    "4 busy name=\"Dag Dahl\" city=Kalmar speed=14400\n";

// Sends keys and waits until text arrives after them.
void keysUntil(DoorProcess& door, const std::string& keys, const std::string& text) {
    const size_t from = door.received().size();
    door.send(keys);
    ASSERT_TRUE(door.readUntil([&](const std::string& got) { return got.find(text, from) != std::string::npos; }))
        << "waiting for " << text << " after " << keys;
}

TEST(EndToEndSysop, KickOffLevelAndCommentReachTheOtherNodes) {
    TempBoard temp(kSysopBoard, 4);
    const auto& board = temp.board;
    {
        // This board lets display texts run command lines.
        const fs::path file = board.raDir / "CONFIG.RA";
        door::ConfigImage config;
        const std::string bytes = testing::readFile(file);
        std::copy_n(bytes.begin(), std::min(bytes.size(), config.kSize), reinterpret_cast<char*>(config.data()));
        config.setCommandCodesAllowed(true);
        testing::writeFile(file, std::string(reinterpret_cast<const char*>(config.data()), config.kSize));
    }
    const fs::path node3Record = board.nodeDir(3) / "EXITINFO.BBS";
    const door::ExitInfoRecord before = readExitInfo(node3Record);

    {
        DoorProcess sysop(temp, 1);
        ASSERT_TRUE(sysop.screenShows(25, "ESC Quit")) << sysop.received();
        keysUntil(sysop, "m", "(Main)");
        keysUntil(sysop, "s", "(SysOp)");
        keysUntil(sysop, "k", "Node(s): ");
        keysUntil(sysop, "2 4\r", "(Time left:");
        keysUntil(sysop, "m", "(Main)");
        keysUntil(sysop, "s", "(SysOp)");
        keysUntil(sysop, "s", "New SecurityLevel: ");
        keysUntil(sysop, "50\r", "Node(S): ");
        keysUntil(sysop, "3\r", "(Time left:");
        keysUntil(sysop, "m", "(Main)");
        keysUntil(sysop, "s", "(SysOp)");
        keysUntil(sysop, "c", "Comment: ");
        keysUntil(sysop, "Nice caller today\r", "Node(S): ");
        keysUntil(sysop, "3\r", "(Time left:");
        sysop.send("\x1B");
        EXPECT_EQ(0, sysop.exitCode());
    }
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT2.0"));
    EXPECT_TRUE(fs::exists(board.semDir / "RAXIT4.0"));
    EXPECT_FALSE(fs::exists(board.semDir / "RAXIT3.0"));
    // The door's own directory, as the system names the running program.
    const std::string programDir = fs::canonical(LANTRA_BINARY).parent_path().string() + "/";
    EXPECT_EQ(testing::readFile(board.messageFile(3)), "\x18" + programDir + "HERON.EXE S 50|\r\n" + "\x18" +
                                                           programDir + "HERON.EXE C Nice_caller_today|\r\n");

    {
        DoorProcess caller(temp, 3);
        // The messages are shown as the door clears its screen at the
        // start; the command lines in them show nothing, and Enter goes on
        // (pressed until the list comes: keys typed while the utility runs
        // may be lost with the line's buffer).
        for (int i = 0; i < 40 && caller.received().find("(Time left:") == std::string::npos; ++i) {
            caller.flood("\r", 250);  // never a SIGPIPE here should the door have gone
            caller.flood("", 250);
        }
        ASSERT_TRUE(caller.screenShows(25, "ESC Quit")) << caller.received();
        caller.send("\x1B");
        EXPECT_EQ(0, caller.exitCode());
    }
    EXPECT_FALSE(fs::exists(board.messageFile(3)));
    ASSERT_EQ(fs::file_size(node3Record), door::ExitInfoRecord::kSize);
    // What the utility changed, and what the door writes at every end (the
    // record's time of writing); every other byte is the BBS's.
    door::ExitInfoRecord expected = before;
    const door::ExitInfoRecord got = readExitInfo(node3Record);
    expected.user().setSecurity(50);
    expected.user().setComment("Nice caller today");
    expected.setTimeLeft(40);  // LIMITS.RA: 45 minutes for level 50, 5 used
    expected.setDownloadLimit(500);
    expected.setCreationTime(got.creationTime());
    for (size_t i = 0; i < door::ExitInfoRecord::kSize; ++i) {
        EXPECT_EQ(expected.u8(i), got.u8(i)) << "offset " << i;
    }
    const std::string log = temp.log(3);
    EXPECT_NE(log.find("RA03 HERON: security set to 50\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RA03 HERON: comment set\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace lantra
