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
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "door/kit.h"
#include "door/records.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/vterm_mirror.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::DoorProcess;
using testing::DoorLine;
using testing::readExitInfo;
using testing::TempBoard;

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
    // Among the noise, escape sequences that lost their ESC.
    const std::string noise = testing::listNoise(4u << 20, 20261223, {"[[[1;2;3;4;5;6;7;8;9;0"}, 4096);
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

// The caller pages the sysop over the real line: with paging off the
// refusal comes at once; with paging on the page box stands until the
// caller's space bar gives up.
TEST(EndToEnd, CallerPagesTheSysop) {
    struct Case {
        const char* system;
        const char* first;   // the box the page shows first
        const char* answer;  // what the caller sends then
        const char* last;
    };
    const Case cases[] = {
        {"system paging=2", "Sorry, the sysop is not available now.", "", nullptr},
        {"system paging=3", "Paging SysOp", " ", "Sorry, the SysOp is not available now."},
    };
    for (const Case& c : cases) {
        TempBoard board(std::string(c.system) + "\n1 busy name=\"Tess Tester\" city=Lund speed=38400\n");
        DoorProcess door(board, 1);
        const auto shows = [&door](const std::string& text) {
            return door.readUntil([&text](const std::string& bytes) {
                testing::VtermMirror mirror;
                mirror.feed(bytes);
                for (int row = 1; row <= 25; ++row)
                    if (mirror.rowText(row).find(text) != std::string::npos) return true;
                return false;
            });
        };
        ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << c.system;
        door.send("M");
        ASSERT_TRUE(shows("Multiline")) << c.system;
        door.send("M");
        ASSERT_TRUE(shows("Page Sysop")) << c.system;
        door.send("P");
        ASSERT_TRUE(shows(c.first)) << c.system;
        if (c.last) {
            door.send(c.answer);
            ASSERT_TRUE(shows(c.last)) << c.system;
        }
        // The first Escape ends the box's wait, the second the door.
        door.send("\x1B\x1B");
        EXPECT_EQ(0, door.exitCode()) << c.system;
    }
}

// The BBS's configuration with command lines (^X) in texts allowed.
void allowCommandCodes(const TempBoard& board) {
    const fs::path path = board.board.raDir / "CONFIG.RA";
    std::string bytes = testing::readFile(path);
    door::ConfigImage config;
    ASSERT_GE(bytes.size(), config.kSize);
    std::copy_n(bytes.begin(), config.kSize, reinterpret_cast<char*>(config.data()));
    config.setCommandCodesAllowed(true);
    std::copy_n(reinterpret_cast<const char*>(config.data()), config.kSize, bytes.begin());
    testing::writeFile(path, bytes);
}

// A command line in a message for this node runs a program; the caller's
// connection is handed to it (on the same descriptor, or on standard input
// and output) and taken back, and the session goes on.
TEST(EndToEnd, AProgramRunFromAMessageKeepsTheCaller) {
    for (const DoorLine kind : {DoorLine::Fd, DoorLine::Stdio}) {
        SCOPED_TRACE(kind == DoorLine::Fd ? "descriptor" : "standard input and output");
        TempBoard board(tools::defaultDescriptionText(), 12);
        allowCommandCodes(board);
        int fds[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        // The program talks to the caller itself, where it finds the line.
        const std::string in = kind == DoorLine::Fd ? " <&" + std::to_string(fds[1]) : "";
        const std::string out = kind == DoorLine::Fd ? " >&" + std::to_string(fds[1]) : "";
        const fs::path program = board.board.dir / "PROGRAM.SH";
        testing::writeFile(program, "printf 'Type a word: '" + out + "\nread word" + in + "\nprintf 'Got %s\\r\\n' \"$word\"" +
                                        out + "\n");
        testing::writeFile(board.board.messageFile(1),
                           "Running it now\r\n\x18/bin/sh " + program.string() + "|Back again\r\n");
        DoorProcess door(board, 1, {}, fds[1], fds[0], kind);
        ASSERT_TRUE(door.readUntil([](const std::string& got) { return got.find("Type a word: ") != std::string::npos; }))
            << door.received();
        door.send("lantra\n");
        ASSERT_TRUE(door.readUntil([](const std::string& got) { return got.find("Back again") != std::string::npos; }))
            << door.received();
        const std::string& got = door.received();
        EXPECT_LT(got.find("Running it now"), got.find("Got lantra\r\n"));
        EXPECT_LT(got.find("Got lantra\r\n"), got.find("Back again"));
        door.send("\r");
        ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
        door.send("\x1B");
        ASSERT_TRUE(door.screenShows(1, "Thank you for using Marblecrest Lantra/Pro 1.0G1"));
        EXPECT_EQ(0, door.exitCode());
        const std::string log = board.log();
        EXPECT_NE(std::string::npos, log.find("Finished: Lantra"));
        EXPECT_EQ(std::string::npos, log.find("Carrier lost."));
        EXPECT_EQ(std::string::npos, door.received().find("Unable to initialize fossil driver!!"));
    }
}

// A caller who stops reading while a long display file goes out: the door
// sits in a send, and a termination signal still ends the session at once,
// the session record written back.
TEST(EndToEnd, ASignalEndsTheSessionWhileTheCallerReadsNothing) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    {
        door::ExitInfoRecord record = readExitInfo(exitInfo);
        record.setCreationTime("xx:xx");
        testing::writeFile(exitInfo, std::string(reinterpret_cast<const char*>(record.data()), record.kSize));
    }
    // One long line: no more prompt stops it.
    const fs::path big = board.board.dir / "BIG.ANS";
    std::string text;
    while (text.size() < (4u << 20)) text += "\x1B[1;3" + std::to_string(text.size() % 7) + "mLantra ";
    testing::writeFile(big, text);
    testing::writeFile(board.board.messageFile(1), "\x0B!" + big.string() + "|\r\n");
    DoorProcess door(board, 1);
    // Long enough for the socket and the door's buffer to fill.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto start = Clock::now();
    ASSERT_EQ(0, ::kill(door.pid(), SIGTERM));
    EXPECT_EQ(0, door.exitCodeUnread(std::chrono::milliseconds(3000)));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, 3.0);
    const door::ExitInfoRecord after = readExitInfo(exitInfo);
    EXPECT_NE("xx:xx", after.creationTime());
    EXPECT_EQ("Tess Tester", after.user().name());
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
}

// A start that cannot become a session, on the real program: the reason
// on stderr and in the BBS log, an exit code of its own.
TEST(EndToEnd, AStartThatFailsSaysSoAndExitsWithItsCode) {
    using door::StartFailure;
    const auto code = [](StartFailure why) { return static_cast<int>(why); };
    const struct {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
        std::function<fs::path(const tools::Board&)> removed;  // a file gone before the start
    } cases[] = {
        {"no switch", {}, code(StartFailure::NoLineGiven), "No caller line given", nullptr},
        {"descriptor not open", {"/COMM:FD=97"}, code(StartFailure::NoConnection),
         "Unable to initialize fossil driver!!", nullptr},
        {"unknown switch value", {"/COMM:MODEM"}, app::kExitUsage, "unknown connection /COMM:MODEM", nullptr},
        {"no session record", {"/COMM:FD=0"}, code(StartFailure::NoSessionRecord), "Error opening EXITINFO.BBS!",
         [](const tools::Board& b) { return b.nodeDir(1) / "EXITINFO.BBS"; }},
        {"no BBS", {"/COMM:FD=0"}, code(StartFailure::NoBbs), "No BBS system detected",
         [](const tools::Board& b) { return b.raDir / "CONFIG.RA"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board(tools::defaultDescriptionText(), 12);
        if (c.removed) fs::remove(c.removed(board.board));
        const std::string dir = board.board.nodeDir(1).string();
        const fs::path errors = board.board.dir / "stderr.txt";
        std::vector<std::string> args = {LANTRA_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = testing::boardEnvironment(board.board, {"LANTRA_HEADLESS=1", "PATH=/usr/bin:/bin"});
        const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_RDWR);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (devNull < 0 || err < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::chdir(dir.c_str()) != 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_NE(testing::readFile(errors).find(c.message), std::string::npos) << testing::readFile(errors);
        const std::string log = board.log();
        // A command line the door cannot read comes before anything is
        // known, and without CONFIG.RA there is no log to write.
        const bool logKnown = c.code != app::kExitUsage && c.code != code(StartFailure::NoBbs);
        EXPECT_EQ(log.find(c.message) != std::string::npos, logKnown) << log;
        EXPECT_EQ(log.find("Carrier lost."), std::string::npos);
    }
}

}  // namespace
}  // namespace lantra
