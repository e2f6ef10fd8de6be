// The door as a real process on a socket line: every end hands the
// session back, and a kill at any moment leaves the record whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/board_fixture.h"
#include "support/exit_info_layout.h"

using namespace lantra;
using namespace lantra::testing;
namespace fs = std::filesystem;

namespace {

using namespace lantra::testing::exit_info;

struct Door {
    pid_t pid = -1;
    int fd = -1;  // our end of the caller's line

    Door(const BoardFixture& f) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(sv[1], 3);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            const int err = ::open((f.board.dir / "door.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(err >= 0 ? err : null, 2);
            if (::chdir(f.nodeDir().c_str()) != 0) ::_exit(120);
            ::setenv("RA", f.board.raDir.c_str(), 1);
            ::setenv("LANTRA", f.board.lantraDir.c_str(), 1);
            ::setenv("LANTRA_HEADLESS", "1", 1);
            ::execl(LANTRA_BINARY, "lantra", "/COMM:FD=3", static_cast<char*>(nullptr));
            ::_exit(121);
        }
        ::close(sv[1]);
        fd = sv[0];
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~Door() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
        if (fd >= 0) ::close(fd);
    }
    // Reads what the door sent, for up to ms.
    void drain(int ms) {
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (::poll(&p, 1, 5) > 0 && ::read(fd, buf, sizeof buf) <= 0) {
                // The door has closed its end: just let the time pass.
                std::this_thread::sleep_until(end);
                return;
            }
        }
    }
    bool waitFor(const fs::path& file, int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (fs::exists(file)) return true;
            drain(10);
        }
        return false;
    }
    void send(const std::string& s) { [[maybe_unused]] auto n = ::write(fd, s.data(), s.size()); }
    // The exit status, or -1.
    int wait() {
        int status = 0;
        if (pid <= 0) return -1;
        for (int i = 0; i < 1000; ++i) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return status;
            }
            drain(10);
        }
        return -1;
    }
};

bool onlyKnownChanges(const std::string& before, const std::string& after) {
    if (before.size() != after.size()) return false;
    for (size_t off = 0; off < before.size(); ++off) {
        if (before[off] == after[off]) continue;
        const bool known = (off >= kTimeLeft && off < kTimeLeft + 2) || (off >= kElapsed && off < kElapsed + 2) ||
                           (off >= kCreationTime && off < kCreationTime + 6);
        if (!known) return false;
    }
    return true;
}

}  // namespace

TEST(DoorProcess, EveryEndHandsTheSessionBack) {
    struct Case {
        const char* what;
        std::function<void(Door&)> end;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"escape", [](Door& d) { d.send("\x1B"); }, "Finished: Lantra"},
        {"carrier", [](Door& d) { ::shutdown(d.fd, SHUT_RDWR); }, "Carrier lost."},
        {"SIGHUP", [](Door& d) { ::kill(d.pid, SIGHUP); }, "Carrier lost."},
        {"SIGTERM", [](Door& d) { ::kill(d.pid, SIGTERM); }, nullptr},
    };
    for (const Case& c : cases) {
        BoardFixture f;
        const std::string before = readFile(f.exitInfoFile());
        const fs::path userDoes = f.board.semDir / "UserDoes.1";
        Door door(f);
        ASSERT_TRUE(door.waitFor(userDoes, 5000)) << c.what << ": " << readFile(f.board.dir / "door.err");
        door.drain(200);
        c.end(door);
        const int status = door.wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.what << " status " << status << ": " << readFile(f.board.dir / "door.err");
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        const std::string after = readFile(f.exitInfoFile());
        EXPECT_NE(after, before) << c.what;  // written back: a new creation time at least
        EXPECT_TRUE(onlyKnownChanges(before, after)) << c.what;
        EXPECT_FALSE(fs::exists(userDoes)) << c.what;
        const std::string log = f.log();
        EXPECT_NE(log.find("RA01 Started: Lantra/Pro 1.0G1"), std::string::npos) << c.what;
        if (c.logged) {
            EXPECT_NE(log.find(std::string("RA01 ") + c.logged), std::string::npos) << c.what << "\n" << log;
        }
    }
}

TEST(DoorProcess, KilledAtAnyMomentTheRecordStaysWhole) {
    BoardFixture f;
    const std::string original = readFile(f.exitInfoFile());
    std::mt19937 random(20261223);
    int untouched = 0, written = 0, torn = 0;
    constexpr int kRuns = 60;
    for (int run = 0; run < kRuns; ++run) {
        writeFile(f.exitInfoFile(), original);
        Door door(f);
        if (run % 2 == 0) {
            // Somewhere in start-up or the main loop.
            door.drain(std::uniform_int_distribution<int>(0, 300)(random));
        } else {
            // Around the hand-back: Escape (taken as a key after the 100 ms a
            // sequence may take to arrive), then a kill a moment later.
            door.waitFor(f.board.semDir / "UserDoes.1", 5000);
            door.drain(700);  // the start-up about box stands 0.6 s
            door.send("\x1B");
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(80000, 180000)(random)));
        }
        ::kill(door.pid, SIGKILL);
        door.wait();
        const std::string now = readFile(f.exitInfoFile());
        if (now == original) {
            ++untouched;
        } else if (onlyKnownChanges(original, now)) {
            ++written;
        } else {
            ++torn;
        }
        fs::remove(f.board.semDir / "UserDoes.1");
    }
    std::printf("SIGKILL runs: %d, record untouched: %d, door's record: %d, torn: %d\n", kRuns, untouched, written, torn);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(untouched + written, kRuns);
    // Both kinds of moment were hit: before the write and after it.
    EXPECT_GT(untouched, 0);
    EXPECT_GT(written, 0);
}

// A fault in the running door (here SIGSEGV from outside, wherever the
// door happens to be) is a run-time error: logged with its code and
// location, the session written back, the error's code as exit code.
TEST(DoorProcess, AFaultEndsThroughTheRunTimeErrorPath) {
    BoardFixture f;
    const std::string original = readFile(f.exitInfoFile());
    // Under AddressSanitizer the door must be allowed its own fault handler,
    // and what the jump out of the faulting code leaves behind is no leak
    // to report.
    ::setenv("ASAN_OPTIONS", "allow_user_segv_handler=1:handle_segv=0:detect_leaks=0", 1);
    Door door(f);
    ::unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(door.waitFor(f.board.semDir / "UserDoes.1", 5000));
    door.drain(800);
    ::kill(door.pid, SIGSEGV);
    const int status = door.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 216) << readFile(f.board.dir / "door.err");
    const std::string after = readFile(f.exitInfoFile());
    EXPECT_NE(after, original);
    EXPECT_TRUE(onlyKnownChanges(original, after));
    const std::string log = f.log();
    const size_t at = log.find("RA01 Runtime error 216 at ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(at + 35, 30), " within door, back to the BBS.");
    EXPECT_FALSE(fs::exists(f.board.semDir / "UserDoes.1"));
}
