// The node-action utility as the door runs it: the real program in a node's
// directory of a generated board, changing the session record there, and
// the door finding it by its DOS name and taking the record back.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/sysop_actions.h"
#include "door/records.h"
#include "door/run_program.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/session.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;

namespace {

// Node 3 is the one the tests work on, and its numbers feed the expected results: 25 minutes left,
// 5 used, level 20, speed 9600. Fifteen minutes more must give 25 + 15 = 40 left and 5 - 15 = -10
// used, so a change here means reworking those sums.
constexpr const char* kBoard =
    "system sysop=\"Sam Sysop\"\n"
    "1 busy name=\"Sam Sysop\" speed=38400 security=255\n"
    "3 busy name=\"Cleo Caller\" city=Ystad speed=9600 security=20 timeleft=25 elapsed=5\n";

// exitCode stays -1 when the pipe could not be made or the program did not exit by itself, a value
// that matches none of the codes 0, 1 and 2 the tests expect.
struct Result {
    int exitCode = -1;
    std::string err;
};

// Runs the utility in dir with RA set as the BBS sets it.
Result runHeron(const fs::path& dir, const std::string& raDir, const std::vector<std::string>& args) {
    // The strings and the pointer vectors are built before the fork and stay in named variables,
    // because execve needs them alive and the child should do little more than system calls.
    std::vector<std::string> argv{LANTRA_HERON};
    argv.insert(argv.end(), args.begin(), args.end());
    // This is the whole environment of the utility: nothing of the test runner's own variables
    // reaches it.
    std::vector<std::string> env{"RA=" + raDir, "PATH=/usr/bin:/bin"};
    const std::vector<char*> av = lt::execPointers(argv), ev = lt::execPointers(env);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    // The child sends only its standard error into the pipe. It leaves with _exit so that the test
    // framework's exit handlers and buffers are not run a second time; 126 means the directory
    // could not be entered, 127 that the program could not be started.
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(av[0], av.data(), ev.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Result r;
    char buf[4096];
    // The parent has closed its own write end by now, otherwise read would never report the end.
    // Reading up to that end before waitpid also keeps a child with much to say from blocking on a
    // full pipe.
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal counts as -1, so a crash cannot pass for an exit code.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// text against a shape where "9" stands for a digit, "A" for an upper-case
// and "a" for a lower-case letter, any other character for itself.
bool hasShape(const std::string& text, const std::string& shape) {
    // Equal lengths come first, which keeps shape[i] in range below. With the shape "99-Aaa",
    // "07-Mar" fits, while "7-Mar" fails here and "07-MAR" at its fifth character.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The ctype functions are undefined for negative values other than EOF, which a plain char
        // above 127 may be.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = shape[i] == '9' ? std::isdigit(c) != 0
                        : shape[i] == 'A' ? std::isupper(c) != 0
                        : shape[i] == 'a' ? std::islower(c) != 0
                                          : text[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// Takes at most kSize bytes: what follows the record in a longer file is ignored, and a shorter
// input leaves the rest of the record as constructed.
door::ExitInfoRecord recordOf(const std::string& bytes) {
    door::ExitInfoRecord record;
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.kSize), reinterpret_cast<char*>(record.data()));
    return record;
}

// The length is given explicitly, so zero bytes inside the record do not cut the string short.
std::string bytesOf(const door::ExitInfoRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.data()), record.kSize);
}

// The framework builds a new fixture for each test, so each has a board of its own and may damage
// node 3's record freely. Cases looped over within one test share that board and must restore it
// themselves.
class HeronTest : public ::testing::Test {
protected:
    fs::path nodeDir() const { return temp_.board.nodeDir(3); }
    fs::path recordFile() const { return nodeDir() / "EXITINFO.BBS"; }
    std::string raDir() const { return temp_.board.raDir.string(); }
    // The utility is started in node 3's directory because it works on the EXITINFO.BBS of the
    // directory it is in; no argument names the node.
    Result heron(const std::vector<std::string>& args) const { return runHeron(nodeDir(), raDir(), args); }
    std::string log() const { return temp_.log(3); }

    lt::TempBoard temp_{kBoard, 4, 1};
};

}  // namespace

// Each action changes its fields and nothing else: the expected record is
// the original with only those fields set, compared byte for byte.
TEST_F(HeronTest, EachActionChangesItsFieldsAndKeepsEveryOtherByte) {
    // Codes from 33 up, cut to 68 characters, run from '!' to 'd' (33 + 67 = 100). That takes in
    // quotes, the backslash and the underscore, but no space.
    std::string comment;
    for (int c = 32; c < 256; ++c) {
        if (c != ' ') comment += static_cast<char>(c);
    }
    comment = comment.substr(0, 68);
    // expect is applied to a copy of the original record, so each case lists only the fields its
    // action may touch.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(door::ExitInfoRecord&)> expect;
        const char* logText;
    } cases[] = {
        {"security 50: LIMITS.RA's 45 minutes less 5 used, 500 KB at 9600",
         {"S", "50"},
         [](door::ExitInfoRecord& r) {
             r.user().setSecurity(50);
             r.setTimeLeft(40);
             r.setDownloadLimit(500);
         },
         "HERON: security set to 50"},
        {"comment, underscores back to spaces",
         {"C", "Nice_caller__today"},
         [](door::ExitInfoRecord& r) { r.user().setComment("Nice caller  today"); },
         "HERON: comment set"},
        {"a comment of every byte", {"C", comment}, [&](door::ExitInfoRecord& r) {
             // The underscore, code 95, is among the characters sent and comes back as a space, as
             // in the case with underscores for spaces.
             std::string stored = comment;
             for (char& c : stored) {
                 if (c == '_') c = ' ';
             }
             r.user().setComment(stored);
         },
         "HERON: comment set"},
        {"no comment clears it", {"C"}, [](door::ExitInfoRecord& r) { r.user().setComment(""); }, "HERON: comment set"},
        {"15 minutes more, taken off the time used",
         {"t", "15"},
         [](door::ExitInfoRecord& r) {
             // 25 + 15 = 40 left. The same 15 come off the 5 used, and the result of -10 is kept
             // as a negative number rather than stopped at zero.
             r.setTimeLeft(40);
             r.user().setElapsed(-10);
         },
         "HERON: 15 minutes added"},
        {"one minute", {"T", "1"}, [](door::ExitInfoRecord& r) {
             r.setTimeLeft(26);
             r.user().setElapsed(4);
         },
         "HERON: 1 minute added"},
        {"minutes stop at 32767", {"T", "32767"}, [](door::ExitInfoRecord& r) {
             // 25 + 32767 would not fit the 16-bit field, so only 32767 - 25 = 32742 minutes are
             // added. The time used falls by that same amount, to 5 - 32742 = -32737, and the log
             // names the minutes really added.
             r.setTimeLeft(32767);
             r.user().setElapsed(static_cast<int16_t>(5 - (32767 - 25)));
         },
         "HERON: 32742 minutes added"},
        {"lock out",
         {"L"},
         [](door::ExitInfoRecord& r) {
             r.user().setSecurity(0);
             r.setTimeLeft(0);
         },
         "HERON: user locked out"},
    };
    // Bytes past the record are the BBS's and stay too.
    const std::string original = lt::readFile(recordFile()) + "tail";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Record and log start over for each case: the changes do not add up, and the log can be
        // compared as exactly one line.
        lt::writeFile(recordFile(), original);
        fs::remove(temp_.board.raDir / "RA3.LOG");
        const Result r = heron(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        door::ExitInfoRecord expected = recordOf(original);
        c.expect(expected);
        const std::string after = lt::readFile(recordFile());
        // Comparing the whole file also catches a rewrite that drops or moves the bytes after the
        // record.
        EXPECT_EQ(after, bytesOf(expected) + "tail");
        // One line in the BBS's long log style, tagged with node 3.
        const std::string prefix = "> 99-Aaa 99:99:99 RA03 ";
        EXPECT_TRUE(hasShape(log().substr(0, prefix.size()), prefix)) << log();
        // The min keeps substr from throwing when the log is shorter than the prefix; the
        // comparison then fails with a normal message.
        EXPECT_EQ(log().substr(std::min(prefix.size(), log().size())), std::string(c.logText) + "\r\n");
        // No temporary file may be left beside the record after a successful change.
        EXPECT_FALSE(fs::exists(recordFile().string() + ".new"));
    }
}

TEST_F(HeronTest, BadArgumentsLeaveTheRecordAlone) {
    // Among these are no argument at all, an empty one, surplus ones, and numbers at the edge:
    // 32768 is one more than a signed 16-bit field holds. "5 0" is a single argument with a space
    // in it, and "+5" shows that a sign is refused even where the value would fit.
    const std::vector<std::vector<std::string>> cases = {
        {},           {"X"},        {"LL"},       {"L", "now"}, {"S"},          {"S", "abc"},     {"S", "-1"},
        {"S", "32768"}, {"S", "5 0"}, {"S", "50", "60"}, {"T"},  {"T", "99999"}, {"T", "+5"},   {""},
    };
    const std::string original = lt::readFile(recordFile());
    for (const auto& args : cases) {
        // The brackets keep apart what would look alike in a failure message: [5 0] is one
        // argument, [50][60] are two, and [] is an empty one.
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const Result r = heron(args);
        EXPECT_EQ(r.exitCode, 2);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the usage line.
        EXPECT_EQ(r.err.rfind("usage: heron", 0), 0u) << r.err;
        EXPECT_EQ(lt::readFile(recordFile()), original);
    }
    // One check after the loop covers all the cases, since nothing clears the log between them.
    EXPECT_EQ(log(), "");
    // Asking for help is no error: exit code 0, and nothing on standard error.
    const Result help = heron({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
}

TEST_F(HeronTest, NoWholeRecordNoChange) {
    const std::string original = lt::readFile(recordFile());
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* logText;
    } cases[] = {
        {"missing", [&] { fs::remove(recordFile()); }, "HERON: no session record here, nothing done"},
        {"short", [&] { lt::writeFile(recordFile(), original.substr(0, 1000)); }, "HERON: session record incomplete, nothing done"},
        {"a directory", [&] { fs::remove(recordFile()); fs::create_directory(recordFile()); },
         "HERON: session record not a file, nothing done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also clears away a directory standing in the record's place, which the write
        // below could not replace.
        fs::remove_all(recordFile());
        lt::writeFile(recordFile(), original);
        c.prepare();
        // Only the shortened record is still a regular file after prepare; for the other two there
        // are no contents to compare.
        const bool wasFile = fs::is_regular_file(recordFile());
        const std::string before = wasFile ? lt::readFile(recordFile()) : std::string();
        fs::remove(temp_.board.raDir / "RA1.LOG");
        const Result r = heron({"S", "50"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err, "");
        if (wasFile) {
            EXPECT_EQ(lt::readFile(recordFile()), before);
        }
        // Without a record the caller, and so the node, is unknown: the
        // line goes to the log of node 1.
        EXPECT_NE(temp_.log(1).find(c.logText), std::string::npos) << temp_.log(1);
    }
    fs::remove_all(recordFile());
}

// The door holds its lock on the record only while writing it: the
// utility waits out a short hold and gives up on one that lasts.
TEST_F(HeronTest, ARecordBeingWrittenIsWaitedForThenLeftAlone) {
    const std::string original = lt::readFile(recordFile());
    // The two holds lie on either side of the utility's patience: it must outlast 300 ms and have
    // given up before 3000 ms.
    for (const int holdMs : {300, 3000}) {
        SCOPED_TRACE(holdMs);
        lt::writeFile(recordFile(), original);
        // An flock belongs to the open file, not to one descriptor. Without O_CLOEXEC the utility
        // would inherit a copy across exec and the lock would last beyond the close in the thread.
        const int fd = ::open(recordFile().c_str(), O_RDWR | O_CLOEXEC);  // the lock stays here
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        // The thread uses fd and holdMs by reference and must be joined before they go out of
        // scope. No ASSERT may stand between here and the join, as leaving early would destroy a
        // joinable thread and end the whole test program.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ::close(fd);
        });
        const Result r = heron({"T", "5"});
        release.join();
        if (holdMs < 1000) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The 25 minutes left plus the 5 asked for, added once the lock was free.
            EXPECT_EQ(recordOf(lt::readFile(recordFile())).timeLeft(), 30);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(lt::readFile(recordFile()), original);
            EXPECT_NE(temp_.log(1).find("HERON: session record busy, nothing done"), std::string::npos);
        }
    }
}

// Without a BBS configuration the utility still works on the record in
// its directory and logs beside itself.
TEST_F(HeronTest, WithoutTheBbsItWorksOnTheRecordHere) {
    const fs::path alone = temp_.board.dir / "alone";
    fs::create_directories(alone);
    fs::copy_file(recordFile(), alone / "EXITINFO.BBS");
    const Result r = runHeron(alone, "", {"S", "50"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // No LIMITS.RA either: the level alone changes.
    door::ExitInfoRecord expected = recordOf(lt::readFile(recordFile()));
    // The time left stays at 25 here, where the same action with LIMITS.RA at hand makes it 40.
    expected.user().setSecurity(50);
    EXPECT_EQ(lt::readFile(alone / "EXITINFO.BBS"), bytesOf(expected));
}

// ---------------------------------------------------------------------------
// Finding a program named the DOS way.

TEST(FindProgram, DosNamesFindTheProgramWithoutItsExtension) {
    // The process id keeps test programs running at the same time out of each other's directories.
    const fs::path dir = fs::temp_directory_path() / ("lantra-find-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "Lantra");
    auto program = [&](const fs::path& p, bool executable = true) {
        lt::writeFile(p, "#!/bin/sh\n");
        fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read);
    };
    program(dir / "Lantra" / "heron");
    // Both TOOL.EXE and tool exist, so the case below can tell an exact match from the name
    // without its extension.
    program(dir / "Lantra" / "TOOL.EXE");
    program(dir / "Lantra" / "tool");
    program(dir / "Lantra" / "notrun", false);
    program(dir / "bin" / "pathtool");
    fs::create_directories(dir / "Lantra" / "subdir");
    // Drive C is mapped to the test's directory, which lets C:\LANTRA\HERON.EXE lead to
    // Lantra/heron although the letter case differs.
    platform::DosFiles files = platform::DosFiles::fromSetting("C=" + dir.string());
    const std::string lantra = (dir / "Lantra").string() + "/";
    // The first entry does not exist, so the search has to go on to the second.
    const std::string path = "/nonexistent:" + (dir / "bin").string();
    // Where nothing fits, found equals program: the name comes back as it was given. The
    // extensions .EXE and .COM are dropped in the search, .BAT is not.
    struct Case {
        std::string program;
        std::string found;
    } cases[] = {
        {lantra + "HERON.EXE", lantra + "heron"},
        {lantra + "heron.com", lantra + "heron"},
        {"C:\\LANTRA\\HERON.EXE", lantra + "heron"},
        {"HERON.EXE", lantra + "heron"},            // in the start directory
        {"TOOL.EXE", lantra + "TOOL.EXE"},          // the file itself comes first
        {"PATHTOOL.EXE", (dir / "bin").string() + "/pathtool"},
        {lantra + "NOTRUN.EXE", lantra + "NOTRUN.EXE"},  // not executable: as given
        {lantra + "SUBDIR.EXE", lantra + "SUBDIR.EXE"},  // a directory is no program
        {lantra + "HERON.BAT", lantra + "HERON.BAT"},
        {"MISSING.EXE", "MISSING.EXE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(door::findProgram(files, c.program, lantra, path), c.found) << c.program;
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The door running the lines another node's sysop sent.

namespace {

// The environment the BBS gives the door, for the programs it runs.
class BbsEnvironment {
public:
    // This changes the test process's own environment, so it has to be set up before the session
    // runs and last until it ends. The destructor removes RA and does not bring back an earlier
    // value.
    explicit BbsEnvironment(const std::string& ra) { ::setenv("RA", ra.c_str(), 1); }
    ~BbsEnvironment() { ::unsetenv("RA"); }
};

// parent_path() drops the last slash, so it is put back for a name to follow directly.
std::string heronDir() { return fs::path(LANTRA_HERON).parent_path().string() + "/"; }

}  // namespace

TEST(DoorRunsHeron, ALockOutLineEndsTheSessionLockedOut) {
    lt::TempBoard temp(kBoard, 4, 3);
    lt::allowCommandCodes(temp.board);
    lt::writeFile(temp.board.messageFile(3), app::SysopActions::commandLine(heronDir(), "L") + "\r\n");
    BbsEnvironment env(temp.board.raDir.string());
    lt::Session s(temp.options());
    s.keyboard.press({27, 0}, s.at(30));  // not reached: the lock-out ends it
    ASSERT_EQ(s.run(), 0);
    // The end comes well before the Escape planned for 30, so it was the lock-out that closed the
    // session.
    EXPECT_LT(s.clock.nowMs(), s.at(20));
    EXPECT_NE(s.line.sent().find("Sorry, but your access to this system has been suspended by the sysop."),
              std::string::npos);
    const std::string logText = temp.log(3);
    EXPECT_NE(logText.find("RA03 HERON: user locked out\r\n"), std::string::npos) << logText;
    EXPECT_NE(logText.find("RA03 User disconnected after lockout message.\r\n"), std::string::npos) << logText;
    // A lock-out does not pass through the normal ending, whose log line must be absent.
    EXPECT_EQ(logText.find("Finished: Lantra"), std::string::npos);
    const door::ExitInfoRecord after = recordOf(lt::readFile(temp.board.nodeDir(3) / "EXITINFO.BBS"));
    EXPECT_EQ(after.user().security(), 0);
    EXPECT_EQ(after.timeLeft(), 0);
    // The line is not kept for the node's next caller.
    EXPECT_FALSE(fs::exists(temp.board.messageFile(3)));
    EXPECT_FALSE(fs::exists(temp.board.messageFile(3).string() + ".SHOWN"));
}

TEST(DoorRunsHeron, LevelCommentAndTimeReachTheRecordTheBbsGetsBack) {
    lt::TempBoard temp(kBoard, 4, 3);
    lt::allowCommandCodes(temp.board);
    const std::string dir = heronDir();
    lt::writeFile(temp.board.messageFile(3), app::SysopActions::commandLine(dir, "S 50") + "\r\n" +
                                                 app::SysopActions::commandLine(dir, "C Nice_caller_today") + "\r\n" +
                                                 app::SysopActions::commandLine(dir, "T 15") + "\r\n");
    BbsEnvironment env(temp.board.raDir.string());
    const door::ExitInfoRecord before = recordOf(lt::readFile(temp.board.nodeDir(3) / "EXITINFO.BBS"));
    lt::Session s(temp.options());
    // Enter leaves the messages, then Escape ends the door in the ordinary way, which writes the
    // record back.
    s.keyboard.type("\r", s.at(3));
    s.keyboard.press({27, 0}, s.at(5));
    ASSERT_EQ(s.run(), 0);
    // The door's own copy must have taken over the change; with the old level 20 still in memory,
    // its write at the end would undo what the utility did.
    EXPECT_EQ(s.kit->exitInfo().user().security(), 50);
    const door::ExitInfoRecord after = recordOf(lt::readFile(temp.board.nodeDir(3) / "EXITINFO.BBS"));
    EXPECT_EQ(after.user().security(), 50);
    EXPECT_EQ(after.user().comment(), "Nice caller today");
    // LIMITS.RA's 45 minutes for level 50 less the 5 used, then 15 more.
    EXPECT_EQ(after.timeLeft(), 55);
    EXPECT_EQ(after.downloadLimit(), 500);
    // Shows that the comment was a different one before, so the check above could not pass without
    // a change.
    EXPECT_NE(before.user().comment(), after.user().comment());
    const std::string logText = temp.log(3);
    for (const char* line : {"HERON: security set to 50", "HERON: comment set", "HERON: 15 minutes added"}) {
        EXPECT_NE(logText.find(line), std::string::npos) << line;
    }
}

// The longest comment the sysop can type, of characters from all over the
// code page, reaches the record whole through the other node's door.
TEST(DoorRunsHeron, AFullCommentOfAnyCharactersArrivesWhole) {
    lt::TempBoard temp(kBoard, 4, 3);
    lt::allowCommandCodes(temp.board);
    std::string comment;
    // Steps of 3 from the space spread the 68 characters widely: even with none skipped, the last
    // is code 32 + 67 * 3 = 233.
    for (int c = ' '; comment.size() < app::SysopActions::kMaxComment; c += 3) {
        if (app::SysopActions::commentCharAllowed(static_cast<uint8_t>(c)) && c != '`') comment += static_cast<char>(c);
    }
    ASSERT_EQ(comment.size(), 68u);
    // A space has to be among them, since it is what commentWord must carry through a command line
    // that splits at spaces.
    ASSERT_NE(comment.find(' '), std::string::npos);
    lt::writeFile(temp.board.messageFile(3),
                  app::SysopActions::commandLine(heronDir(), "C " + app::SysopActions::commentWord(comment)) + "\r\n");
    BbsEnvironment env(temp.board.raDir.string());
    lt::Session s(temp.options());
    s.keyboard.type("\r", s.at(3));
    s.keyboard.press({27, 0}, s.at(5));
    ASSERT_EQ(s.run(), 0);
    const door::ExitInfoRecord after = recordOf(lt::readFile(temp.board.nodeDir(3) / "EXITINFO.BBS"));
    std::string stored = comment;
    // An underscore in the typed comment cannot be told from one that stands for a space, so it
    // arrives as a space too.
    for (char& c : stored) {
        if (c == '_') c = ' ';
    }
    EXPECT_EQ(after.user().comment(), stored);
}
