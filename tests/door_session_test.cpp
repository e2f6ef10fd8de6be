#include <gtest/gtest.h>

#include <sys/file.h>

#include <csignal>
#include <cstring>

#include "door/run_program.h"
#include "support/board_fixture.h"
#include "support/exit_info_layout.h"
#include "platform/files.h"
#include "support/scripted_screens.h"

using namespace lantra;
using namespace lantra::testing;
namespace fs = std::filesystem;
using lantra::testing::Session;

namespace {

using namespace lantra::testing::exit_info;

// Offsets at which two session records differ.
std::vector<size_t> differences(const std::string& a, const std::string& b) {
    // Bytes that just one of the two strings has count as differences, so a record that grew or
    // shrank is noticed too. The length tests must come before the comparison, which would
    // otherwise index past the shorter string.
    std::vector<size_t> out;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
    return out;
}

// TimeLeft, Elapsed and CreationTime. The status-line page the list hides
// comes back whatever ended the session.
bool onlyKnownChanges(const std::vector<size_t>& diff) {
    // An empty list passes, so this alone does not show that the record was written; tests that
    // care check exitInfoWrites() or the new values as well.
    for (size_t off : diff) {
        const bool known = (off >= kTimeLeft && off < kTimeLeft + 2) || (off >= kElapsed && off < kElapsed + 2) ||
                           (off >= kCreationTime && off < kCreationTime + 6);
        if (!known) return false;
    }
    return true;
}

}  // namespace

TEST(DoorSession, MinutesUsedComeBackAndNothingElseChanges) {
    for (int minutes : {0, 1, 7}) {
        BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60 elapsed=5");
        const std::string before = readFile(f.exitInfoFile());
        Session& s = f.makeSession();
        for (int k = 1; k <= minutes; ++k) s.line.feed("x", s.at(k * 60 - 10));  // not idle
        s.line.feed("\x1B", s.at(minutes * 60 + 20));
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
        const std::string after = readFile(f.exitInfoFile());
        ASSERT_EQ(after.size(), kSize);
        EXPECT_EQ(u16At(after, kTimeLeft), 60 - minutes) << minutes;
        EXPECT_EQ(u16At(after, kElapsed), 5 + minutes) << minutes;
        EXPECT_EQ(after.substr(kCreationTime, 6), std::string("\x05" "14:0") + static_cast<char>('0' + minutes));
        EXPECT_TRUE(onlyKnownChanges(differences(before, after))) << minutes;
        EXPECT_FALSE(fs::exists(f.exitInfoFile().string() + ".new"));
        // Log lines in the long style: date, time, node tag.
        const std::string log = f.log();
        EXPECT_NE(log.find("> 23-Dec 14:00:00 RA01 Started: Lantra/Pro 1.0G1\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" RA01 Finished: Lantra\r\n"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(f.board.semDir / "UserDoes.1"));
        EXPECT_FALSE(fs::exists(f.board.semDir / "USERDOES.1"));
    }
}

TEST(DoorSession, ShortLogStyle) {
    BoardFixture f;
    std::string config = readFile(f.board.raDir / "CONFIG.RA");
    // With 1 in this byte the log has the short line form expected below: the time alone, without
    // date or node tag. The file is changed before the session is made, so the start already sees
    // it.
    config[1547] = 1;
    writeFile(f.board.raDir / "CONFIG.RA", config);
    Session& s = f.makeSession();
    s.line.feed("\x1B", s.at(5));
    EXPECT_EQ(s.run(), 0);
    EXPECT_NE(f.log().find("> 14:00:00  Started: Lantra/Pro 1.0G1\r\n"), std::string::npos) << f.log();
}

TEST(DoorSession, TimeRunsOutWithWarnings) {
    BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=4 elapsed=5");
    const std::string before = readFile(f.exitInfoFile());
    Session& s = f.makeSession();
    // Keys now and then, so inactivity never ends it.
    for (int i = 1; i < 10; ++i) s.line.feed("x", s.at(i * 50));
    EXPECT_EQ(s.run(), 0);
    // A minute is counted as 1092 clock ticks, so the four minutes are 4368 ticks, turned into
    // milliseconds through kTicksPerDay. The result need not be exactly 240000 ms, hence the
    // calculation; 100 ms of slack is left for the wait's granularity.
    EXPECT_NEAR(static_cast<double>(s.clock.nowMs() - s.at(0)), 4 * 1092 * 86400000.0 / platform::kTicksPerDay, 100.0);
    const std::string text = plainText(s.line.sent());
    // The program shows these on its footer row, with no line end that
    // could scroll its screen.
    for (int m : {3, 2, 1}) {
        // Searching for the number together with the word shows that each minute gets its own
        // warning. The second search starts at the warning found, so it covers the later ones too.
        const size_t at = text.find("WARNING -- Time remaining: " + std::to_string(m) + " minutes!");
        ASSERT_NE(at, std::string::npos) << m;
        EXPECT_EQ(text.find("minutes!\r\n", at), std::string::npos) << m;
    }
    EXPECT_NE(text.find("Sorry, daily time limit exceeded -- call back tomorrow.\r\n"), std::string::npos);
    const std::string after = readFile(f.exitInfoFile());
    EXPECT_EQ(u16At(after, kTimeLeft), 0);
    // The 5 minutes from the fixture plus the 4 used here.
    EXPECT_EQ(u16At(after, kElapsed), 9);
    EXPECT_TRUE(onlyKnownChanges(differences(before, after)));
    EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    EXPECT_EQ(f.log().find("Finished"), std::string::npos);  // no closing line for a used-up time
}

// The kit's own inactivity hook, as a door without one of its own has it
// (the who's-online program puts its keyboard warning in its place).
TEST(DoorSession, InactivityWarnsThenDisconnects) {
    BoardFixture f;
    Session& s = f.makeSession();
    int code = 0;
    // This test plays the main loop itself in place of run(), so that the kit's own hook stays in
    // force. Checking for keys and then waiting lets the kit see the time pass; it ends the
    // session by throwing ProgramExit out of one of these calls.
    try {
        s.kit->doorStart();
        for (;;) {
            s.terminal->input.keyWaiting();
            s.terminal->input.idleWait(s.clock.nowMs() + 60000);
        }
    } catch (const platform::ProgramExit& e) {
        code = e.code;
    }
    // run() is not used here, so the exit chain has to be called by hand. It does the hand-back
    // that the checks on the record below depend on.
    EXPECT_EQ(s.exitChain.run(code), 0);
    const std::string text = plainText(s.line.sent());
    const size_t warn = text.find("You are about to be disconnected for inactivity!\a\r\n");
    const size_t gone = text.find("* User Inactivity Timeout, Disconnecting *\a\r\n");
    EXPECT_NE(warn, std::string::npos);
    EXPECT_NE(gone, std::string::npos);
    EXPECT_LT(warn, gone);
    // A lowered DTR shows that the door hung up and did not just stop.
    EXPECT_FALSE(s.line.dtr());
    EXPECT_NE(f.log().find("RA01 Keyboard inactivity timeout. User disconnected.\r\n"), std::string::npos);
    EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    // The timeout comes after four full minutes, and those are charged like used time: 60 - 4 =
    // 56.
    EXPECT_EQ(u16At(readFile(f.exitInfoFile()), kTimeLeft), 60 - 4);
}

TEST(DoorSession, CarrierLoss) {
    BoardFixture f;
    Session& s = f.makeSession();
    s.line.dropCarrierAt(s.at(90));
    EXPECT_EQ(s.run(), 0);
    EXPECT_NE(f.log().find("RA01 Carrier lost.\r\n"), std::string::npos);
    EXPECT_EQ(s.kit->exitInfoWrites(), 1);
    // Carrier goes at 90 s, so one full minute has been used and the half minute after it is not
    // charged.
    EXPECT_EQ(u16At(readFile(f.exitInfoFile()), kTimeLeft), 59);
}

TEST(DoorSession, TerminationSignals) {
    for (int sig : {SIGHUP, SIGTERM}) {
        BoardFixture f;
        Session& s = f.makeSession();
        const platform::TimeMs when = s.at(30);
        // The signal keeps coming: those that arrive while the session is
        // handed back must not stop the record being written.
        SignalFrom signals{s, when, sig};
        s.kit->setSignals(signals);
        s.line.feed("x", when);  // something to wake the wait then
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
        // SIGHUP is handled as a lost line and logged that way; SIGTERM must not leave that
        // message.
        EXPECT_EQ(f.log().find("Carrier lost.") != std::string::npos, sig == SIGHUP);
    }
}

// A caller who stops reading: the door waits to send, the session's checks
// go on, and a signal ends it at once, the record written back, however
// much output is still to go.
TEST(DoorSession, ASignalEndsASessionStuckInASend) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        BoardFixture f;
        Session& s = f.makeSession();
        s.line.stopReadingAt(s.at(2));
        const platform::TimeMs when = s.at(20);
        SignalFrom signals{s, when, sig};
        s.kit->setSignals(signals);
        s.line.feed("x", when);  // the signal pipe wakes the real wait; this one, the key
        size_t sentAtStop = 0;
        // Remembers how much had gone out when the caller stopped reading. The same count after
        // the run shows that nothing more got through, so the session did end with output still
        // waiting.
        s.when(s.at(2), [&] { sentAtStop = s.line.sent().size(); });
        EXPECT_EQ(s.run(), 0);
        EXPECT_GE(s.clock.nowMs(), when);
        // After the signal the door may go on trying to send for kSignalDrainMs at most. The lower
        // bound above makes sure that it was the signal, and nothing earlier, that ended the
        // session.
        EXPECT_LE(s.clock.nowMs(), when + door::DoorKit::kSignalDrainMs);
        EXPECT_EQ(s.line.sent().size(), sentAtStop);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
        EXPECT_FALSE(fs::exists(f.board.semDir / "UserDoes.1"));
    }
}

// The sysop's keys during a stuck send are held for later: they do not keep
// the wait from sleeping.
TEST(DoorSession, TheSysopsKeysWaitOutAStuckSend) {
    BoardFixture f;
    Session& s = f.makeSession();
    s.line.stopReadingAt(s.at(2));
    // Ends the session should the wait stop sleeping: the clock would stand.
    struct SpinGuard final : platform::SignalSource {
        Session& s;
        // The usual end is SIGTERM at 20 s on the scripted clock. If the wait stopped sleeping,
        // that clock would stand still and the time would not come, so after 100000 waits SIGINT
        // ends the run. The log check for SIGTERM then fails, where the test would otherwise hang.
        int pendingSignal() override {
            if (s.clock.nowMs() >= s.at(20)) return SIGTERM;
            return s.waiter.waits() > 100000 ? SIGINT : 0;
        }
        explicit SpinGuard(Session& session) : s(session) {}
    } signals{s};
    s.kit->setSignals(signals);
    s.keyboard.type("xyz", s.at(5));
    s.line.feed("x", s.at(20));
    EXPECT_EQ(s.run(), 0);
    EXPECT_NE(f.log().find("Ended by the system (SIGTERM)."), std::string::npos) << f.log();
    EXPECT_GE(s.clock.nowMs(), s.at(20));
    // Far below the guard's limit of 100000, so that a wait which wakes much too often fails as
    // well, even if the clock still moves on.
    EXPECT_LT(s.waiter.waits(), 10000);
}

// A caller who stops reading and stays connected: once the line has taken
// nothing for the stuck-line time, the session ends and is handed back.
TEST(DoorSession, ALineThatTakesNothingEndsTheSession) {
    BoardFixture f;
    Session& s = f.makeSession();
    s.line.stopReadingAt(s.at(2));
    EXPECT_EQ(s.run(), 0);
    // The line stops at 2 s, so the stuck-line time cannot be over before that moment plus
    // kStuckLineMs. The upper bound adds one second for output to build up and the time allowed
    // for draining at the end.
    EXPECT_GE(s.clock.nowMs(), s.at(2) + door::DoorKit::kStuckLineMs);
    EXPECT_LE(s.clock.nowMs(), s.at(3) + door::DoorKit::kStuckLineMs + door::DoorKit::kDrainLimitMs);
    EXPECT_NE(f.log().find("Caller stopped reading. User disconnected.\r\n"), std::string::npos) << f.log();
    EXPECT_EQ(s.kit->exitInfoWrites(), 1);
}

TEST(DoorSession, RunTimeErrorIsLoggedAndTheRecordWrittenBack) {
    // located tells whether the log has to name a place. The two standard exceptions are logged
    // with 0000:0000, the failed file access with a real location.
    struct Case {
        std::function<void(door::DoorKit&)> fault;
        int code;
        bool located;
    };
    const Case cases[] = {
        {[](door::DoorKit&) { throw std::runtime_error("broken"); }, 217, false},
        {[](door::DoorKit&) { throw std::bad_alloc(); }, 203, false},
        {[](door::DoorKit& kit) {
             // A directory now has the name of the paging file, so the file cannot be opened and
             // setPagingMode fails with run-time error 5. The old file goes first, as its name may
             // differ from the directory's in case alone.
             fs::remove(fs::path(kit.bbsDir()) / "PAGESTAT.RA");
             fs::create_directory(fs::path(kit.bbsDir()) / "PageStat.RA");
             kit.paging().setPagingMode(3);
         },
         5, true},
    };
    for (const Case& c : cases) {
        BoardFixture f;
        const std::string before = readFile(f.exitInfoFile());
        Session& s = f.makeSession();
        lantra::testing::ScriptedScreens screens(*s.program);
        // The fault is thrown from within the running program, through a hook it calls while it
        // waits. At 61 s one full minute has been used, which is why TimeLeft must come back as 59
        // in spite of the error.
        screens.incoming = [&s, &c] {
            if (s.clock.nowMs() >= s.at(61)) c.fault(*s.kit);
            return false;
        };
        EXPECT_EQ(s.run(), c.code);
        const std::string log = f.log();
        const std::string head = "RA01 Runtime error " + std::to_string(c.code) + " at ";
        const size_t at = log.find(head);
        ASSERT_NE(at, std::string::npos) << log;
        // The location is nine characters long, two groups of four with a colon between them. The
        // fixed closing text of 30 characters follows directly behind it.
        const std::string where = log.substr(at + head.size(), 9);
        EXPECT_EQ(where == "0000:0000", !c.located) << where;
        EXPECT_EQ(log.substr(at + head.size() + 9, 30), " within door, back to the BBS.");
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
        const std::string after = readFile(f.exitInfoFile());
        EXPECT_EQ(u16At(after, kTimeLeft), 59);
        EXPECT_TRUE(onlyKnownChanges(differences(before, after)));
    }
}

// A start that cannot become a session says why on the screen and in the
// log (once the BBS's log is known) and exits with its own code, never 0:
// nothing was handed over.
TEST(DoorSession, StartFailures) {
    using door::StartFailure;
    struct Case {
        const char* what;
        std::function<void(BoardFixture&)> breakIt;
        std::string message;
        StartFailure code;
        bool logged;
        bool remote = true;   // the door was given a connection
        bool openable = true; // and it can be had
        std::function<std::string(const BoardFixture&)> cause = [](const BoardFixture&) { return std::string(); };
    };
    const std::vector<Case> cases = {
        {"no CONFIG.RA", [](BoardFixture& f) { fs::remove(f.board.raDir / "CONFIG.RA"); },
         " \xFE No BBS system detected, halting !", StartFailure::NoBbs, false, true, true,
         [](const BoardFixture& f) { return "no CONFIG.RA at " + f.nodeDir().string() + "/CONFIG.RA, "; }},
        {"old CONFIG.RA",
         [](BoardFixture& f) {
             std::string c = readFile(f.board.raDir / "CONFIG.RA");
             c[0] = 0x50, c[1] = 0x01;
             writeFile(f.board.raDir / "CONFIG.RA", c);
         },
         " \xFE Incompatible Remote Access version", StartFailure::NoBbs, false, true, true,
         [](const BoardFixture&) { return std::string("CONFIG.RA version 1.50, 2.00 needed"); }},
        {"no EXITINFO.BBS", [](BoardFixture& f) { fs::remove(f.exitInfoFile()); },
         "\xFE Error opening EXITINFO.BBS! (READ)", StartFailure::NoSessionRecord, true, true, true,
         [](const BoardFixture& f) { return f.exitInfoFile().string() + ": No such file or directory"; }},
        {"connection cannot be had", [](BoardFixture&) {}, "Unable to initialize fossil driver!!",
         StartFailure::NoConnection, true, true, false},
        {"remote session without a connection", [](BoardFixture&) {},
         "No caller line given: start the door with /COMM:FD=n, STDIO or TTY=device",
         StartFailure::NoLineGiven, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardFixture f;
        c.breakIt(f);
        const std::string before = fs::exists(f.exitInfoFile()) ? readFile(f.exitInfoFile()) : "";
        Session& s = f.makeSession(c.remote);
        s.line.setOpenable(c.openable);
        s.line.feed("\x1B", s.at(5));
        EXPECT_EQ(s.run(), static_cast<int>(c.code));
        EXPECT_NE(f.screenText().find(c.message), std::string::npos) << f.screenText();
        const std::string logged = c.message.substr(c.message.find_first_not_of(" \xFE"));
        // Where the BBS keeps the door's output: the message with its cause,
        // and where to look further.
        EXPECT_EQ(s.kit->startFailure().rfind(logged, 0), 0u) << s.kit->startFailure();
        EXPECT_NE(s.kit->startFailure().find(c.cause(f)), std::string::npos) << s.kit->startFailure();
        EXPECT_NE(s.kit->startFailure().find("lantra /CHECK"), std::string::npos) << s.kit->startFailure();
        EXPECT_EQ(f.log().find(logged) != std::string::npos, c.logged) << f.log();
        EXPECT_EQ(f.log().find("Carrier lost."), std::string::npos) << f.log();
        if (c.message.find("EXITINFO") != std::string::npos) {
            // The log has the system's reason beside the message.
            EXPECT_NE(f.log().find(" Error opening EXITINFO.BBS! (READ) - " + f.exitInfoFile().string() +
                                   ": No such file or directory; lantra /CHECK in this directory says what is missing\r\n"),
                      std::string::npos)
                << f.log();
        }
        // A record that was read is written back as it came.
        const bool read = c.code != StartFailure::NoBbs && c.code != StartFailure::NoSessionRecord;
        EXPECT_EQ(s.kit->exitInfoWrites(), read ? 1 : 0);
        if (!before.empty() && !read) {
            EXPECT_EQ(readFile(f.exitInfoFile()), before);
        }
    }
}

TEST(DoorSession, SessionRecordThatCannotBeWritten) {
    BoardFixture f;
    const std::string before = readFile(f.exitInfoFile());
    platform::File holder;  // another program holds the record
    Session& s = f.makeSession();
    s.line.feed("\x1B", s.at(5));
    lantra::testing::ScriptedScreens screens(*s.program);
    screens.incoming = [&] {
        if (!holder.isOpen()) {
            EXPECT_TRUE(holder.open(f.exitInfoFile().string(), platform::File::Mode::Read, platform::Share::DenyAll));
        }
        return false;
    };
    // The BBS must hear that it carries on with a record of its own.
    EXPECT_EQ(s.run(), door::kExitRecordNotWritten);
    const std::string text = plainText(s.line.sent());
    EXPECT_NE(text.find("Error while opening: " + f.exitInfoFile().string() + " (Write)\r\nPlease check this out and run again.\r\n\a\a\a"),
              std::string::npos);
    EXPECT_EQ(readFile(f.exitInfoFile()), before);
    EXPECT_NE(f.log().find("(Write) - in use by another program\r\n"), std::string::npos) << f.log();
    EXPECT_NE(s.kit->writeBackFailure().find(f.exitInfoFile().string() + " was not written back: in use by another program"),
              std::string::npos)
        << s.kit->writeBackFailure();
    // The rest of the shutdown is skipped: the activity file stays.
    EXPECT_TRUE(fs::exists(f.board.semDir / "UserDoes.1"));
}

TEST(DoorSession, ShortSessionRecordIsAccepted) {
    BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=0");
    const std::string full = readFile(f.exitInfoFile());
    const std::string shortRecord = full.substr(0, 1500);
    writeFile(f.exitInfoFile(), shortRecord);
    Session& s = f.makeSession();
    s.line.feed("\x1B", s.at(5));
    EXPECT_EQ(s.run(), 0);
    const std::string after = readFile(f.exitInfoFile());
    ASSERT_EQ(after.size(), kSize);
    EXPECT_EQ(u16At(after, kTimeLeft), 1);  // 0 is made 1
    // The missing tail stays zero, but for its page byte: no page at all
    // there, so the status line is the hidden one, page 10.
    EXPECT_EQ(static_cast<uint8_t>(after[kStatusLinePage]), 10);
    std::string expected = shortRecord + std::string(863, '\0');
    expected[kStatusLinePage] = 10;
    EXPECT_TRUE(onlyKnownChanges(differences(expected, after)));
}

TEST(DoorSession, DorInfoComPort) {
    struct Case {
        std::string contents;
        int comPort;
    };
    // The port is the number after COM on the fourth line. Lines may end in CR LF or LF, and the
    // last may have no end. A missing line, a COM without a number or an empty file gives 0. Long
    // lines must not shift the count: the fourth one here is COM3 with 300 more characters behind
    // it and still gives 3.
    const Case cases[] = {
        {"BBS\r\nSAM\r\nSYSOP\r\nCOM2\r\n38400 BAUD\r\n", 2},
        {"BBS\nSAM\nSYSOP\nCOM1", 1},
        {"BBS\r\nSAM\r\nSYSOP\r\n", 0},
        {"BBS\r\nSAM\r\nSYSOP\r\nCOM\r\n", 0},
        {"", 0},
        {std::string(200, 'x') + "\r\n\r\n\r\nCOM3" + std::string(300, 'y') + "\r\n", 3},
    };
    for (const Case& c : cases) {
        BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=0");  // local: no port is opened
        writeFile(f.nodeDir() / "DORINFO1.DEF", c.contents);
        Session& s = f.makeSession();
        std::vector<std::string> argv;
        // Takes the place of starting a program and keeps the words it would have been given. The
        // port is not read directly: it is seen through the *P code, so COM2 arrives as the second
        // word, 2.
        lantra::testing::FakeRunner runner(*s.kit, [&](const std::vector<std::string>& a, const std::string&) { argv = a; });
        s.kit->doorStart();
        s.kit->runProgram("prog *P");
        EXPECT_EQ(argv, (std::vector<std::string>{"prog", std::to_string(c.comPort)})) << c.contents;
    }
}

TEST(DoorSession, DamagedConfigNeverCrashes) {
    std::vector<std::string> configs;
    {
        BoardFixture f;
        const std::string good = readFile(f.board.raDir / "CONFIG.RA");
        // Cuts at several lengths, from an empty file to nearly the full one, so that reading
        // stops inside different fields.
        for (size_t cut : {0, 1, 2, 100, 1057, 1540, 3027, 6330}) configs.push_back(good.substr(0, cut));
        // A simple generator with a fixed seed, so that a failure can be repeated. The byte is
        // taken from the top of x, since the low bits of such a generator repeat after short
        // cycles.
        uint64_t x = 12345;
        for (int i = 0; i < 6; ++i) {
            std::string junk(6331, '\0');
            for (char& ch : junk) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                ch = static_cast<char>(x >> 56);
            }
            // A fixed version word, 0x0200, where StartFailures has 0x0150 refused. Random bytes
            // here could end the start at the version check and leave the rest of the junk unread.
            junk[0] = 0, junk[1] = 2;
            if (i % 2) junk = good.substr(0, 1056) + junk.substr(1056);  // garbage after the system path
            configs.push_back(junk);
        }
    }
    for (const std::string& config : configs) {
        BoardFixture f;
        writeFile(f.board.raDir / "CONFIG.RA", config);
        Session& s = f.makeSession();
        s.line.feed("\x1B", s.at(5));
        // It starts, or says the BBS is not there; never a run-time error.
        const int code = s.run();
        EXPECT_TRUE(code == 0 || code == static_cast<int>(door::StartFailure::NoBbs)) << config.size() << ": " << code;
    }
}

TEST(DoorSession, LanguageFallbackStoresLanguageZero) {
    BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 lang=0");
    fs::remove(f.board.raDir / "LANGUAGE.RA");
    Session& s = f.makeSession();
    s.line.feed("\x1B", s.at(5));
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(readFile(f.exitInfoFile())[kLanguage], 0);
    EXPECT_NE(f.log().find("WARNING: Unable to open any .RAL file. Some text may be suppressed!"), std::string::npos);
}

TEST(DoorProgramCall, Codes) {
    door::ProgramCallValues v;
    v.lineSpeed = 38400;
    v.comspec = "/bin/bash";
    v.name = "Tess Tester";
    v.ansi = true;
    v.node = 2;
    v.comPort = 1;
    v.userRecordNumber = 17;
    v.timeLeft = 30;
    struct Case {
        const char *in, *out;
        bool keep, clearChat;
    };
    // Codes work in either case. In the second line *b, *g, *p and *r give 38400, 1 (ANSI on), 1
    // and 17, joined to 384001117. *H and *# leave no text but set the two flags, and several
    // other codes simply vanish. An unknown code or a lone star stays as written, so in **N the
    // first star is kept and *N after it becomes 2.
    const Case cases[] = {
        {"prog *N *T", "prog 2 30", false, false},
        {"*c /c *b*g*p*r", "/bin/bash /c 384001117", false, false},
        {"greet *F *l", "greet Tess Tester", false, false},
        {"a *H*#*M*!*0*1*A*D", "a ", true, true},
        {"keep *X and *", "keep *X and *", false, false},
        {"**N", "*2", false, false},
    };
    for (const Case& c : cases) {
        const door::ProgramCall call = door::expandProgramCodes(c.in, v);
        EXPECT_EQ(call.commandLine, c.out) << c.in;
        EXPECT_EQ(call.keepLine, c.keep) << c.in;
        EXPECT_EQ(call.clearWantsChat, c.clearChat) << c.in;
    }
    // A name of one word serves as both first and last name.
    v.name = "Cher";
    EXPECT_EQ(door::expandProgramCodes("*F/*L", v).commandLine, "Cher/Cher");
    // An inserted name is cut to 40 characters; 45 go in here.
    v.name = std::string(45, 'n');
    EXPECT_EQ(door::expandProgramCodes("*F", v).commandLine, std::string(40, 'n'));
    v.comspec = "*N";  // a replacement is not scanned again
    EXPECT_EQ(door::expandProgramCodes("*C", v).commandLine, "*N");

    // The words are the command line's own: a value with blanks in it stays
    // inside the word it was written in and can add no parameters.
    using Argv = std::vector<std::string>;
    // The name is split at its first blank: *F is Eve and *L is the whole rest, blanks included. A
    // split after the codes were filled in would turn that rest into two words.
    v.name = "Eve X --opt=/etc/passwd";
    EXPECT_EQ(door::expandProgramCodes("greet *F *L", v).argv, (Argv{"greet", "Eve", "X --opt=/etc/passwd"}));
    EXPECT_EQ(door::expandProgramCodes("greet --user=*L! *N", v).argv,
              (Argv{"greet", "--user=X --opt=/etc/passwd!", "2"}));
    // Codes that give no text leave no empty word behind, and several blanks in a row separate
    // words like one.
    EXPECT_EQ(door::expandProgramCodes("  prog *H *#  a", v).argv, (Argv{"prog", "a"}));

    EXPECT_EQ(door::programArguments("   prog  a b "), (std::vector<std::string>{"prog", "a", "b"}));
    EXPECT_TRUE(door::programArguments("   ").empty());
    // The first argument wins if it is not empty, then the second, and /bin/sh is the last resort.
    EXPECT_EQ(door::commandInterpreter("", "/bin/zsh"), "/bin/zsh");
    EXPECT_EQ(door::commandInterpreter("", ""), "/bin/sh");
    EXPECT_EQ(door::commandInterpreter("/bin/dash", "/bin/zsh"), "/bin/dash");
}

TEST(DoorProgramCall, RecordAndLineHandedOverAndTakenBack) {
    for (const char* codes : {"", " *H", " *#"}) {
        BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=30 flags=chat");
        Session& s = f.makeSession();
        s.kit->doorStart();
        auto& kit = *s.kit;
        bool lineOpenDuring = true;
        std::string dirDuring;
        lantra::testing::FakeRunner runner(kit, [&](const std::vector<std::string>& argv, const std::string& dir) {
            EXPECT_EQ(argv, (std::vector<std::string>{"prog", "1", "29"}));
            dirDuring = dir;
            lineOpenDuring = s.line.isOpen();
            // The program sees the current record and changes it.
            std::string record = readFile(f.exitInfoFile());
            EXPECT_EQ(u16At(record, kTimeLeft), 29);
            record[kTimeLeft] = 99;
            record[kSecurity] = static_cast<char>(200);
            writeFile(f.exitInfoFile(), record);
            s.clock.advance(10 * 60 * 1000);  // a long run
        });
        s.clock.advance(60 * 1000 + 100);
        kit.doorWatch();
        ASSERT_EQ(kit.exitInfo().timeLeft(), 29);
        const int writes = kit.exitInfoWrites();
        kit.runProgram(std::string("prog *N *T") + codes);
        EXPECT_EQ(kit.exitInfoWrites(), writes + 1);
        EXPECT_EQ(dirDuring, f.nodeDir().string() + "/");
        EXPECT_EQ(lineOpenDuring, std::string(codes) == " *H") << codes;
        EXPECT_TRUE(s.line.isOpen());
        EXPECT_EQ(kit.exitInfo().timeLeft(), 99);
        EXPECT_EQ(kit.exitInfo().user().security(), 200);
        EXPECT_EQ(kit.exitInfo().wantsChat(), std::string(codes) != " *#");
        EXPECT_FALSE(kit.session().timeFrozen());
        // Neither used nor idle time was counted for the ten minutes.
        s.clock.advance(30 * 1000);
        kit.doorWatch();
        EXPECT_EQ(kit.exitInfo().timeLeft(), 99);
        s.clock.advance(31 * 1000);
        kit.doorWatch();
        EXPECT_EQ(kit.exitInfo().timeLeft(), 98);
    }
}

TEST(DoorProgramCall, RealProgramRunsInTheStartDirectory) {
    BoardFixture f;
    const fs::path script = f.nodeDir() / "show.sh";
    // Writes the number of words, the words themselves and the working directory to a file, so the
    // test can see what a real child process was given.
    writeFile(script, "#!/bin/sh\necho \"$# $1 $2\" > out.txt\npwd >> out.txt\n");
    // Without the execute right the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
    Session& s = f.makeSession();
    s.kit->doorStart();
    // The name has no path, so the script must be found in the start directory. The extra blanks
    // must not become empty words: the script counts two.
    s.kit->runProgram("  show.sh *N   *T");
    // canonical() resolves symbolic links in the temporary path, because pwd reports the real
    // directory.
    EXPECT_EQ(readFile(f.nodeDir() / "out.txt"), "2 1 60\n" + fs::canonical(f.nodeDir()).string() + "\n");
    // A program that does not exist is ignored.
    s.kit->runProgram("no-such-program-here *N");
    // An empty command line is ignored as well. Neither call may throw or change the time left.
    s.kit->runProgram("");
    EXPECT_EQ(s.kit->exitInfo().timeLeft(), 60);
}
