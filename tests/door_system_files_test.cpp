/*
 * Checks the door's dealings with the board's files and the rules that hang on them: where the
 * files are, paging hours and modes, time and download limits by security level, and the page
 * tune. The pure functions are run through tables of cases. The rest start a door on a temporary
 * board, write or remove a file, call the kit and look at the record, the file or the speaker. The
 * tune tests share playTune(), which measures with the session's own clock, so durations can be
 * compared closely.
 */
#include <gtest/gtest.h>

#include "door/board_files.h"
#include "door/records.h"
#include "door/system_files.h"
#include "support/board_fixture.h"

using namespace lantra;
using namespace lantra::testing;
namespace fs = std::filesystem;
using door::TuneStep;

// Both spellings must give one value, so a password matches however it was typed.
TEST(DoorSystemFiles, PasswordChecksumIsUpperCasedCrcWithoutInversion) {
    EXPECT_EQ(door::passwordChecksum("SECRET"), 0x53A5D09Cu);
    EXPECT_EQ(door::passwordChecksum("secret"), 0x53A5D09Cu);
    EXPECT_EQ(door::passwordChecksum(""), 0xFFFFFFFFu);
}

// Where the board's files are, as the door, /CHECK and heron all take it.
TEST(DoorSystemFiles, BoardFilesFollowConfig) {
    // The first five fields are the input, the last four the paths expected from it.
    struct Case {
        const char* ra;
        bool configured, multiNode;
        const char *systemPath, *logName;
        const char *bbsDir, *sessionRecord, *log, *pagingMode;
    };
    const Case cases[] = {
        // Before CONFIG.RA: RA is the BBS directory, the record in the start directory.
        {"/bbs/ra", false, false, "", "", "/bbs/ra/", "/node3/EXITINFO.BBS", "/prog/TAVI.LOG", "/bbs/ra/PAGESTAT.RA"},
        {"C:\\RA", true, true, " C:\\RA ", "c:\\ra\\ra*n.log", "C:\\RA\\", "/node3/EXITINFO.BBS",
         "C:\\RA\\RA3.LOG", "C:\\RA\\PAGESTAT.RA"},
        // A single-line board keeps its record in the BBS directory.
        {"/bbs/ra", true, false, "/srv/ra", "", "/srv/ra/", "/srv/ra/EXITINFO.BBS", "/prog/TAVI.LOG",
         "/srv/ra/PAGESTAT.RA"},
        // No system path: the current directory, whatever RA said.
        {"/bbs/ra", true, false, "", "", "", "EXITINFO.BBS", "/prog/TAVI.LOG", "PAGESTAT.RA"},
    };
    for (const Case& c : cases) {
        // The arguments are the start directory, the program's directory and the value of RA.
        // Without a log name in the configuration, the log falls back to the second of them.
        door::BoardFiles board("/node3/", "/prog/", c.ra);
        // Rows without a configuration leave the board as constructed, and the paths then come
        // from the arguments alone.
        if (c.configured) {
            door::ConfigImage config;
            config.setMultiNode(c.multiNode);
            // Spaces around the path are dropped and a closing separator of the path's own kind is
            // added: " C:\RA " becomes "C:\RA\".
            config.setSystemPath(c.systemPath);
            config.setLogFileName(c.logName);
            board.configure(config);
        }
        EXPECT_EQ(board.bbsDir(), c.bbsDir) << c.systemPath;
        EXPECT_EQ(board.sessionRecord(), c.sessionRecord) << c.systemPath;
        // The node number takes the place of "*n" and the name is upper-cased, so node 3 turns
        // "c:\ra\ra*n.log" into "C:\RA\RA3.LOG".
        EXPECT_EQ(board.logFile(3), c.log) << c.systemPath;
        EXPECT_EQ(board.pagingMode(), c.pagingMode) << c.systemPath;
        // The last place searched for CONFIG.RA is the RA directory, even after a configuration
        // has named another system path. The separator follows the style of the path.
        EXPECT_EQ(board.configPlaces().back(), std::string(c.ra) + (c.ra[0] == '/' ? "/" : "\\") + "CONFIG.RA");
    }
}

TEST(DoorSystemFiles, PagingHoursExcludeBothEnds) {
    struct Case {
        const char *start, *end, *now;
        bool open;
    };
    // A start later than the end runs over midnight, so 22:00 to 06:00 is open at 23:30 and at
    // 05:00. With equal times everything is open except that one minute.
    const Case cases[] = {
        {"08:00", "22:00", "08:00", false}, {"08:00", "22:00", "22:00", false}, {"08:00", "22:00", "08:01", true},
        {"08:00", "22:00", "21:59", true},  {"08:00", "22:00", "07:59", false}, {"22:00", "06:00", "23:30", true},
        {"22:00", "06:00", "05:00", true},  {"22:00", "06:00", "12:00", false}, {"22:00", "06:00", "06:00", false},
        {"10:00", "10:00", "10:00", false}, {"10:00", "10:00", "10:01", true},  {"10:00", "10:00", "00:00", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(door::withinPagingHours(c.start, c.end, c.now), c.open) << c.start << "-" << c.end << " " << c.now;
}

TEST(DoorSystemFiles, TuneLines) {
    struct Case {
        const char* line;
        TuneStep::Kind kind;
        int hertz, hundredths;
    };
    // Keywords match in either case but only as whole words, so TONES is skipped. A semicolon ends
    // the line even directly after a number. Numbers that can't be read become 0, and the line
    // still counts as a tone.
    const Case cases[] = {
        {"TONE 440 25 ; a quarter second of A", TuneStep::Kind::Tone, 440, 25},
        {"  tone   523   20", TuneStep::Kind::Tone, 523, 20},
        {"WAIT 50", TuneStep::Kind::Wait, 0, 50},
        {"wait 40;breathe", TuneStep::Kind::Wait, 0, 40},
        {"; comment", TuneStep::Kind::Skip, 0, 0},
        {"", TuneStep::Kind::Skip, 0, 0},
        {"TONES 1 2", TuneStep::Kind::Skip, 0, 0},
        {"TONE x y", TuneStep::Kind::Tone, 0, 0},
    };
    for (const Case& c : cases) {
        const TuneStep s = door::parseTuneLine(c.line);
        EXPECT_EQ(s.kind, c.kind) << c.line;
        EXPECT_EQ(s.hertz, c.hertz) << c.line;
        EXPECT_EQ(s.hundredths, c.hundredths) << c.line;
    }
}

namespace {

// Builds the contents of a limits file from pairs of level and minutes. The download limit is ten
// times the level, so the result tells which level was picked.
std::string limits(std::initializer_list<std::pair<uint16_t, uint16_t>> levels) {
    std::string out;
    for (auto [level, minutes] : levels) {
        door::LimitsRecord r;
        r.setSecurity(level);
        r.setMinutesPerDay(minutes);
        r.setDownloadLimit(door::LimitSlot::Other, static_cast<uint16_t>(level * 10));
        // A different value in the neighbouring slot, so that reading the wrong one would show up.
        r.setDownloadLimit(door::LimitSlot::Local, 7);
        // Records hold binary data with zero bytes, so the length has to be given; appending as a
        // C string would stop at the first zero.
        out.append(reinterpret_cast<const char*>(r.data()), r.kSize);
    }
    return out;
}

}  // namespace

TEST(DoorSystemFiles, SetSecurityTakesTheHighestLevelNotAbove) {
    BoardFixture f;
    // Levels out of order, a duplicate and a partial record at the end.
    writeFile(f.nodeDir() / "LIMITS.RA",
               limits({{100, 90}, {10, 30}, {50, 60}, {50, 99}, {0, 500}}) + std::string(40, '\x7F'));
    auto& s = f.makeSession();
    s.kit->doorStart();
    auto& e = s.kit->exitInfo();
    struct Case {
        int16_t elapsed;
        uint16_t level, timeLeft, downloadLimit;
    };
    // Time left is the day's minutes less those elapsed, but at least 1: 60 - 5 = 55, while 60 -
    // 70 gives 1. With no record the day counts as 0 minutes, so -3 elapsed gives 3. The level 0
    // record does not serve level 5, or 495 minutes would remain.
    const Case cases[] = {
        {5, 75, 55, 500},   // the level-50 record, the first of the two
        {5, 100, 85, 1000},
        {5, 65535, 85, 1000},
        {5, 5, 1, 0},       // no record fits: one minute, no downloads
        {-3, 5, 3, 0},      // a negative Elapsed counts back
        {70, 75, 1, 500},   // more used than the day allows
    };
    for (const Case& c : cases) {
        // Must come before setSecurity(), which works out the time left from it.
        e.user().setElapsed(c.elapsed);
        s.kit->setSecurity(c.level);
        EXPECT_EQ(e.user().security(), c.level);
        EXPECT_EQ(e.timeLeft(), c.timeLeft) << c.level << " elapsed " << c.elapsed;
        EXPECT_EQ(e.downloadLimit(), c.downloadLimit) << c.level;
    }
    // Without LIMITS.RA only the level changes.
    fs::remove(f.nodeDir() / "LIMITS.RA");
    fs::remove(f.board.raDir / "LIMITS.RA");
    // An arbitrary value that has to survive the change of level.
    e.setTimeLeft(33);
    s.kit->setSecurity(12);
    EXPECT_EQ(e.user().security(), 12);
    EXPECT_EQ(e.timeLeft(), 33);
}

TEST(DoorSystemFiles, PagingModeAndAvailability) {
    BoardFixture f;  // paging hours 08:00-22:00 every day
    auto& s = f.makeSession();
    s.kit->doorStart();
    auto& kit = *s.kit;
    const fs::path stat = f.board.raDir / "PAGESTAT.RA";
    // Contents that are not a clean number count as mode 1, just like a missing file; "2x" is not
    // read as 2.
    for (const char* text : {"", "abc\r\n", "2x\r\n"}) {
        writeFile(stat, text);
        EXPECT_EQ(kit.paging().getPagingMode(), 1) << text;
    }
    fs::remove(stat);
    EXPECT_EQ(kit.paging().getPagingMode(), 1);
    kit.paging().setPagingMode(2);
    EXPECT_EQ(readFile(stat), "2\r\n");  // created under the one name the board uses
    EXPECT_EQ(kit.paging().getPagingMode(), 2);

    struct Case {
        int mode, hour, minute;
        bool available;
    };
    // Mode 1 follows the paging hours, mode 2 is closed even at noon, and mode 3 is open even at
    // three in the morning.
    const Case cases[] = {{1, 8, 0, false}, {1, 8, 1, true}, {1, 22, 0, false}, {1, 3, 0, false},
                          {2, 12, 0, false}, {3, 3, 0, true}};
    for (const Case& c : cases) {
        kit.paging().setPagingMode(c.mode);
        // The 30 seconds show that whole minutes are compared: 08:00:30 still counts as 08:00 and
        // is closed.
        s.clock.setLocal(2026, 12, 23, c.hour, c.minute, 30);
        EXPECT_EQ(kit.paging().pagingAvailable(), c.available) << c.mode << " " << c.hour << ":" << c.minute;
    }
    // Hours by weekday: Sunday over midnight.
    kit.paging().setPagingMode(1);
    // Index 0 is Sunday. The noon check below would be open under the usual hours, so it proves
    // that Sunday's own entry is used.
    kit.config().setPagingStart(0, "22:00");
    kit.config().setPagingEnd(0, "06:00");
    s.clock.setLocal(2026, 12, 27, 23, 30, 0);  // a Sunday
    EXPECT_TRUE(kit.paging().pagingAvailable());
    s.clock.setLocal(2026, 12, 27, 12, 0, 0);
    EXPECT_FALSE(kit.paging().pagingAvailable());
}

TEST(DoorSystemFiles, SetPagingModeFailureIsARunTimeError) {
    BoardFixture f;
    auto& s = f.makeSession();
    s.kit->doorStart();
    fs::remove(f.board.raDir / "PAGESTAT.RA");
    // A directory of that name can't be opened for writing, which forces the failure. The file has
    // to be removed first to free the name.
    fs::create_directory(f.board.raDir / "PAGESTAT.RA");
    try {
        s.kit->paging().setPagingMode(3);
        FAIL() << "no run-time error";
    } catch (const platform::RunTimeError& e) {
        EXPECT_GT(e.code, 0);
        // Nine characters are the length of a segment:offset address, four hex digits on each side
        // of the colon.
        EXPECT_EQ(e.where.size(), 9u);
        EXPECT_NE(e.where, "0000:0000");
    }
}

namespace {

struct TuneRun {
    // A value none of the tests expects, so a 0 in the result must have come from playPageTune().
    uint8_t key = 0xEE;
    platform::TimeMs took = 0;
    std::vector<int> tones;  // frequencies switched on, in order
    int offs = 0;
};

// Starts a door, lets setUp prepare keys or switches, and plays the named tune to its end. setUp
// runs just before the timing starts, so key times given relative to the clock count from the
// start of the tune.
TuneRun playTune(BoardFixture& f, const std::function<void(lantra::testing::Session&)>& setUp, const char* name) {
    auto& s = f.makeSession();
    s.kit->doorStart();
    setUp(s);
    // Skips sounds made before the tune, such as any during the start of the door.
    const size_t before = s.speaker.events().size();
    const platform::TimeMs start = s.clock.nowMs();
    TuneRun run;
    // The first string holds the keys that stop the tune for the sysop, the second those for the
    // caller. The result is the key that stopped it, or 0 if it ran out.
    run.key = s.kit->paging().playPageTune("AaCc\x1B", " ", name);
    run.took = s.clock.nowMs() - start;
    for (size_t i = before; i < s.speaker.events().size(); ++i) {
        const int hz = s.speaker.events()[i].hertz;
        // A frequency of 0 is the speaker being switched off.
        if (hz) run.tones.push_back(hz);
        else ++run.offs;
    }
    return run;
}

}  // namespace

TEST(DoorSystemFiles, PageTuneBuiltInPlaysUntilTheLongestTime) {
    BoardFixture f;  // longest tune: 20 seconds
    fs::remove(f.board.raDir / "PAGE.RA");
    const TuneRun run = playTune(f, [](lantra::testing::Session&) {}, "NOSUCH.RA");
    EXPECT_EQ(run.key, 0);
    // 30 hundredths a tone: 67 tones make 20.1 s of tune.
    ASSERT_EQ(run.tones.size(), 67u);
    EXPECT_EQ(run.offs, 67);
    for (size_t i = 0; i < run.tones.size(); ++i) EXPECT_EQ(run.tones[i], (600 + 200 * static_cast<int>(i % 3))) << i;
    // The 20-second limit counts the lengths written in the tune, not the clock: 66 tones make
    // 19.8 s, so a 67th is started. On the clock each takes about 275 ms, 18.4 s in all. The
    // allowance is 2 ms a tone.
    EXPECT_NEAR(static_cast<double>(run.took), 67 * 275.0, 67 * 2.0);
}

TEST(DoorSystemFiles, PageTuneFilesAndFallbacks) {
    {
        BoardFixture f;  // the board's own PAGE.RA starts with 523 Hz
        // An empty name leads to the board's PAGE.RA.
        const TuneRun run = playTune(f, [](lantra::testing::Session&) {}, "");
        ASSERT_GE(run.tones.size(), 3u);
        EXPECT_EQ(run.tones[0], 523);
        EXPECT_EQ(run.tones[2], 784);
    }
    {
        // A named tune in the start directory wins; it repeats from the top.
        BoardFixture f;
        writeFile(f.nodeDir() / "MINE.RA", "TONE 1234 100\r\nWAIT 100\r\n");
        const TuneRun run = playTune(f, [](lantra::testing::Session&) {}, " MINE.RA ");
        // One pass is 100 + 100 hundredths, or 2 seconds, so ten passes fill the 20 seconds. The
        // spaces around the name given above are ignored.
        EXPECT_EQ(run.tones, std::vector<int>(10, 1234));
        EXPECT_NEAR(static_cast<double>(run.took), 20000.0, 300.0);
    }
    {
        // Only comments: silence in pauses of 25 hundredths.
        BoardFixture f;
        writeFile(f.nodeDir() / "QUIET.RA", "; nothing\r\n; to play\r\n");
        const TuneRun run = playTune(f, [](lantra::testing::Session&) {}, "QUIET.RA");
        EXPECT_TRUE(run.tones.empty());
        EXPECT_EQ(run.key, 0);
        // 80 pauses of 25 hundredths reach the limit of 20 seconds, though on the clock they take
        // about 22.
        EXPECT_NEAR(static_cast<double>(run.took), 80 * 275.0, 300.0);
    }
    {
        // An empty tune file does not spin.
        BoardFixture f;
        writeFile(f.nodeDir() / "EMPTY.RA", "");
        const TuneRun run = playTune(f, [](lantra::testing::Session&) {}, "EMPTY.RA");
        EXPECT_TRUE(run.tones.empty());
        // Only a lower bound: what matters is that time passes although the file offers no step to
        // wait on.
        EXPECT_GT(run.took, 19000);
    }
}

TEST(DoorSystemFiles, PageTuneStopKeysAndScrollLock) {

    {
        BoardFixture f;
        // The tune has to end within a second of the key press, not at the end of a pass.
        const TuneRun run = playTune(
            f, [](lantra::testing::Session& s) { s.keyboard.press({'c', 0}, s.clock.nowMs() + 1000); }, "");
        EXPECT_EQ(run.key, 'c');
        EXPECT_LT(run.took, 2000);
    }
    {
        BoardFixture f;
        // The same from the caller's side: a space on the line stops the tune and is returned.
        const TuneRun run = playTune(f, [](lantra::testing::Session& s) { s.line.feed(" ", s.clock.nowMs() + 1500); }, "");
        EXPECT_EQ(run.key, ' ');
        EXPECT_LT(run.took, 2500);
    }
    {
        // The caller typing a sysop's key, or the sysop a caller's, does not stop it.
        BoardFixture f;
        const TuneRun run = playTune(
            f,
            [](lantra::testing::Session& s) {
                s.line.feed("A", s.clock.nowMs() + 1000);
                s.keyboard.press({' ', 0}, s.clock.nowMs() + 2000);
                // A key without a character, only a scan code. Its character 0 must not be
                // mistaken for a stop key.
                s.keyboard.press({0, 0x48}, s.clock.nowMs() + 3000);
            },
            "");
        EXPECT_EQ(run.key, 0);
        EXPECT_GT(run.took, 19000);
    }
    {
        // Scroll Lock: not a sound, but just as long.
        BoardFixture f;
        fs::remove(f.board.raDir / "PAGE.RA");
        const TuneRun run = playTune(f, [](lantra::testing::Session& s) { s.keyboard.setScrollLock(true); }, "");
        EXPECT_TRUE(run.tones.empty());
        // The same length as the audible built-in tune, so muting removes the tones but keeps
        // their waiting time.
        EXPECT_NEAR(static_cast<double>(run.took), 67 * 275.0, 67 * 2.0);
    }
}
