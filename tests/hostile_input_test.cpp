// Input from other nodes and callers that tries to be more than text:
// codes in a caller's name or message, terminal commands in a message file,
// files in the shared directories that are no files (a FIFO, a directory, a
// symbolic link), and program-call codes that try to add parameters.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/messages.h"
#include "door/message_files.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/door_process.h"
#include "support/session.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;
using platform::PcKey;

namespace {

constexpr size_t kAllowCtrlX = 1496;  // CONFIG.RA: ^X codes run programs

void allowProgramCodes(const tools::Board& board) {
    std::string config = lt::readFile(board.raDir / "CONFIG.RA");
    config[kAllowCtrlX] = 1;
    lt::writeFile(board.raDir / "CONFIG.RA", config);
}

// A session on node that records the programs it is asked to start.
struct RecordingSession {
    RecordingSession(const lt::TempBoard& board, int node, std::vector<std::string> args = {})
        : session([&] {
              lt::SessionOptions o = board.options(node);
              o.args = std::move(args);
              return o;
          }()),
          runner(*session.kit, [this](const std::vector<std::string>& argv, const std::string&) { started.push_back(argv); }) {}
    lt::Session session;
    std::vector<std::vector<std::string>> started;
    lt::FakeRunner runner;
};

}  // namespace

// Node 2's caller has a name and a handle made of colour codes that would
// produce ^K! (show a file) and ^X (run a program), and types codes into the
// message; another program appends terminal commands to node 1's file. Node
// 1's caller sees all of it as text, and nothing is shown or run.
TEST(HostileInput, CodesInNamesAndMessagesReachTheOtherNodeAsText) {
    const std::string name = "`D11,1:!/etc/passwd|";
    const std::string handle = "`D24,1:/bin/touch /tmp/x|";
    lt::TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=38400 term=ansi\n"
                        "2 busy name=\"" + name + "\" handle=\"" + handle + "\" city=Far\n");
    allowProgramCodes(board.board);
    const fs::path mine = board.board.messageFile(1);
    fs::remove(mine);

    for (const bool byHandle : {false, true}) {
        RecordingSession sender(board, 2, byHandle ? std::vector<std::string>{"/HANDLE"} : std::vector<std::string>{});
        lt::Session& s = sender.session;
        s.keyboard.press(PcKey{19, 0}, s.at(2));  // Ctrl-S
        s.keyboard.type("1\r", s.at(3));
        s.keyboard.type("hi `S:`D24,1:/bin/true|", s.at(4));
        s.keyboard.type("\r", s.at(5));
        s.keyboard.press(PcKey{27, 0}, s.at(8));
        ASSERT_EQ(s.run(), 0);
    }
    const std::string written = lt::readFile(mine);
    ASSERT_NE(written.find("Message from ``D11,1:!/etc/passwd| at node: 2"), std::string::npos) << written;
    ASSERT_NE(written.find("Message from ``D24,1:/bin/touch /tmp/x| at node: 2"), std::string::npos) << written;
    // Another program's bytes: a window title and a cleared screen.
    ASSERT_TRUE(platform::appendToFile(mine.string(), "\x1B]0;owned\x07\x1B[2J\x16\x08\x05\x05 tail\r\n",
                                       platform::Share::DenyNone));

    RecordingSession receiver(board, 1);
    lt::Session& r = receiver.session;
    for (int k = 0; k < 6; ++k) r.keyboard.type("\r", r.at(2 + k));
    r.keyboard.press(PcKey{27, 0}, r.at(10));
    ASSERT_EQ(r.run(), 0);
    const std::string& sent = r.line.sent();
    EXPECT_TRUE(receiver.started.empty()) << receiver.started.front().front();
    EXPECT_EQ(sent.find("root:"), std::string::npos);
    EXPECT_EQ(sent.find("\x1B]0;"), std::string::npos);
    EXPECT_NE(sent.find("`D11,1:!/etc/passwd|"), std::string::npos) << sent;
    EXPECT_NE(sent.find("`D24,1:/bin/touch /tmp/x|"), std::string::npos);
    EXPECT_NE(sent.find("/bin/true|"), std::string::npos);
    EXPECT_FALSE(fs::exists(mine));
}

// The door's own ^X in a message file (the remote sysop actions send them)
// still runs, with the parameters as written.
TEST(HostileInput, AMessageFilesOwnProgramCodeStillRuns) {
    lt::TempBoard board("1 busy name=\"Tess Tester\" city=Lund\n2 busy name=\"Bo Ek\"\n");
    allowProgramCodes(board.board);
    lt::writeFile(board.board.messageFile(1), "\x18/bin/echo one *N|\r\n");
    RecordingSession receiver(board, 1);
    receiver.session.keyboard.press(PcKey{27, 0}, receiver.session.at(5));
    ASSERT_EQ(receiver.session.run(), 0);
    ASSERT_EQ(receiver.started.size(), 1u);
    EXPECT_EQ(receiver.started[0], (std::vector<std::string>{"/bin/echo", "one", "1"}));
}

// Shared and home files that are FIFOs hang no open: the door shows the list
// and a hang-up signal ends it at once, the session handed back.
TEST(HostileInput, FifosWhereFilesShouldBeHangNothing) {
    lt::TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path exitInfo = board.board.nodeDir(1) / "EXITINFO.BBS";
    for (const fs::path& p : {board.sem("USERDOES.2"), board.board.messageFile(1), board.board.lantraDir / "SEMAFORE.QX",
                              board.board.lantraDir / "JOES.QX"}) {
        fs::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    }
    lt::DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(door.pid(), SIGHUP), 0);
    EXPECT_EQ(door.exitCode(std::chrono::seconds(3)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_EQ(lt::readExitInfo(exitInfo).user().name(), "Tess Tester");
    EXPECT_NE(board.log().find("Carrier lost."), std::string::npos);
}

// A directory named as this node's message file is no message: the door
// neither shows it over and over nor overflows its stack, and leaves it.
TEST(HostileInput, ADirectoryNamedAsTheMessageFileIsLeftAlone) {
    lt::TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path mine = board.board.messageFile(1);
    fs::remove(mine);
    fs::create_directory(mine);
    fs::create_directory(mine.string() + ".SHOWN");
    lt::DoorProcess door(board, 1);
    ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
    door.send("\x1B");
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(board.log().find("Runtime error"), std::string::npos) << board.log();
    EXPECT_TRUE(fs::is_directory(mine));
}

// SIGTERM and SIGINT say in the log what ended the session.
TEST(HostileInput, SignalsThatEndTheSessionAreLogged) {
    for (const auto& [sig, text] : {std::pair{SIGTERM, "(SIGTERM)"}, std::pair{SIGINT, "(SIGINT)"}}) {
        lt::TempBoard board(tools::defaultDescriptionText(), 12);
        lt::DoorProcess door(board, 1);
        ASSERT_TRUE(door.screenShows(25, "ESC Quit")) << door.received();
        ASSERT_EQ(::kill(door.pid(), sig), 0);
        EXPECT_EQ(door.exitCode(), 0);
        EXPECT_NE(board.log().find(text), std::string::npos) << board.log();
    }
}

// An activity file that cannot be read is logged once, not at every refresh,
// and again once it failed anew after being readable.
TEST(HostileInput, AnUnreadableActivityFileIsLoggedOnce) {
    lt::TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path doing = board.sem("USERDOES.2");
    fs::remove(doing);
    fs::create_directory(doing);  // there, but never readable
    lt::Session s(board.options());
    s.when(s.at(50), [&] { fs::remove(doing); lt::writeFile(doing, "Reading mail\r\n"); });
    s.when(s.at(70), [&] { fs::remove(doing); fs::create_directory(doing); });
    s.keyboard.press(PcKey{27, 0}, s.at(100));  // six refreshes and more
    ASSERT_EQ(s.run(), 0);
    const std::string log = board.log();
    size_t count = 0;
    for (size_t at = log.find("Couldn't read USEDOES.xxx file!"); at != std::string::npos;
         at = log.find("Couldn't read USEDOES.xxx file!", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
}

// Files the door writes, creates or appends to in the shared directories
// are never reached through a symbolic link, nor is a record read that
// way; other files it reads may be links. No open waits on a FIFO.
TEST(HostileInput, SharedFilesRefuseLinksAndFifos) {
    lt::TempBoard board("1 busy name=\"Tess Tester\"\n");
    const fs::path outside = board.board.dir / "outside.txt";
    lt::writeFile(outside, "kept\r\n");
    const fs::path link = board.board.semDir / "LINK.RA";
    fs::create_symlink(outside, link);
    const fs::path fifo = board.board.semDir / "FIFO.RA";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    using Mode = platform::File::Mode;
    using Links = platform::File::Links;
    struct Case {
        Mode mode;
        Links links;
        bool linkOpens;
    } cases[] = {{Mode::Read, Links::Follow, true},         {Mode::Read, Links::Refuse, false},
                 {Mode::ReadWrite, Links::Follow, false},   {Mode::Write, Links::Follow, false},
                 {Mode::Append, Links::Follow, false},      {Mode::CreateOrTruncate, Links::Follow, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.links));
        platform::File f;
        EXPECT_EQ(f.open(link.string(), c.mode, platform::Share::DenyNone, c.links), c.linkOpens);
        if (!c.linkOpens) {
            EXPECT_EQ(f.error(), "a symbolic link, not a file");
        }
        platform::File g;
        EXPECT_FALSE(g.open(fifo.string(), c.mode, platform::Share::DenyNone, c.links));
    }
    EXPECT_FALSE(door::appendMessage(link.string(), "injected\r\n"));
    EXPECT_FALSE(platform::appendToFile(link.string(), "injected\r\n", platform::Share::DenyNone));
    EXPECT_EQ(lt::readFile(outside), "kept\r\n");
    EXPECT_FALSE(door::appendMessage(fifo.string(), "x\r\n"));
    EXPECT_FALSE(platform::readFirstLine(fifo.string(), 80, platform::Share::DenyNone));
}

// A message that cannot be written (the disk full) leaves no empty file.
TEST(HostileInput, AMessageThatCannotBeWrittenLeavesNothing) {
    lt::TempBoard board("1 busy name=\"Tess Tester\"\n");
    const fs::path target = board.board.messageFile(3);
    fs::remove(target);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit none = before;
    none.rlim_cur = 0;  // every write to a file fails, as on a full disk
    setrlimit(RLIMIT_FSIZE, &none);
    const bool written = door::appendMessage(target.string(), "a message\r\n");
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(target));
}
