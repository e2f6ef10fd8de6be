// Paging, the status line, the hot keys and the locked-out end, each on a
// small host of its own instead of a whole door session: what each piece
// reads of the session and what it asks the session to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/hot_keys.h"
#include "door/lock_out.h"
#include "door/paging.h"
#include "door/status_line.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "support/door_terminal.h"
#include "support/temp_dir.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using door::StatusLine;
using platform::PcKey;
using testing::DoorTerminal;

// A file that cannot be opened reads as an empty string, not as an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The board is a temporary directory; a delay moves the virtual clock.
struct FakePagingHost final : door::PagingHost {
    // The board is built from the directory's path, so dir has to stay declared ahead of board:
    // members are initialised in declaration order, whatever this list says.
    explicit FakePagingHost(platform::VirtualClock& clock) : clock_(clock), board(dir.dir(), dir.dir(), "") {}
    const door::ConfigImage& config() const override { return configImage; }
    const door::BoardFiles& boardFiles() const override { return board; }
    // Names pass through unchanged, with no DOS path translated.
    std::string hostPath(const std::string& dosPath) const override { return dosPath; }
    // Moving the clock is what makes scheduled keys and caller bytes fall due. Without it a tune
    // waiting for an answer would not get one.
    void delay(int ms) override {
        clock_.advance(ms);
        delayed += ms;
    }

    platform::VirtualClock& clock_;
    testing::TempDir dir{"pieces"};
    door::ConfigImage configImage;
    door::BoardFiles board;
    int delayed = 0;
};

TEST(PagingOnItsHost, TheModeFileAndThePagingHours) {
    DoorTerminal t;  // 23 Dec 2026, a Wednesday, 14:00
    FakePagingHost host(t.clock);
    platform::RecordingSpeaker speaker(t.clock);
    door::Paging paging(host, t.t.input, t.clock, speaker);
    // The same hours on all seven days, so the outcome depends on the time alone and not on the
    // weekday.
    for (int day = 0; day < 7; ++day) {
        host.configImage.setPagingStart(day, "13:00");
        host.configImage.setPagingEnd(day, "15:00");
    }
    // No file: paging hours, and 14:00 is inside them.
    EXPECT_EQ(paging.getPagingMode(), 1);
    EXPECT_TRUE(paging.pagingAvailable());
    // Mode 2 refuses pages even within the hours, 3 accepts them, and 1 goes by the hours. Mode 3
    // is tested at 14:00 and mode 1 once more after closing time.
    paging.setPagingMode(2);
    // The mode is kept as a digit at the start of a file on the board, so it outlives the Paging
    // object.
    EXPECT_EQ(readText(host.board.pagingMode()).substr(0, 1), "2");
    EXPECT_EQ(paging.getPagingMode(), 2);
    EXPECT_FALSE(paging.pagingAvailable());
    paging.setPagingMode(3);
    EXPECT_TRUE(paging.pagingAvailable());
    paging.setPagingMode(1);
    t.clock.advance(2 * 3600 * 1000);  // 16:00
    EXPECT_FALSE(paging.pagingAvailable());
}

TEST(PagingOnItsHost, TheTuneSoundsThroughTheHostsDelayUntilAnAnswerKey) {
    DoorTerminal t;
    FakePagingHost host(t.clock);
    host.configImage.setPageTuneSeconds(10);
    // The temporary stream closes at the end of this statement, so the tune is on disk before it
    // is played.
    std::ofstream(host.dir.path() / "TUNE.RA") << "TONE 440 50\n";
    platform::RecordingSpeaker speaker(t.clock);
    door::Paging paging(host, t.t.input, t.clock, speaker);
    // The caller's C is not an answer the caller may give; the sysop's is.
    t.line.feed("C", t.start + 700);
    t.keyboard.press(PcKey{'C', 0}, t.start + 1200);
    // The first argument lists the sysop's answer keys, the second the caller's, which is empty
    // here. Tones end at 500, 1000 and 1500 ms: the caller's C from 700 is passed over at 1000,
    // and the sysop's from 1200 is found at 1500.
    EXPECT_EQ(paging.playPageTune("C", "", "TUNE.RA"), 'C');
    EXPECT_EQ(host.delayed, 1500);  // three tones of half a second
    ASSERT_FALSE(speaker.events().empty());
    EXPECT_EQ(speaker.events().front().hertz, 440);
    // Nobody answers: the tune ends after the configured time.
    host.delayed = 0;
    // The file holds a single tone of half a second, so filling 10 seconds takes 20 passes through
    // it. A return of 0 means that nobody answered.
    EXPECT_EQ(paging.playPageTune("C", "", "TUNE.RA"), 0);
    EXPECT_EQ(host.delayed, 10 * 1000);
}

// Each getter hands out a plain field, so a test changes the field and asks the status line again.
struct FakeStatusHost final : door::StatusLineHost {
    const door::ExitInfoRecord& exitInfo() const override { return record; }
    const door::ConfigImage& config() const override { return configImage; }
    const door::ModemImage& modem() const override { return modemImage; }
    uint8_t nodeNumber() const override { return 7; }
    uint8_t statusLineMode() const override { return mode; }
    bool pagingAvailable() const override { return paging; }
    // Dates come back as given, which keeps date formats out of the page texts.
    std::string formatDate(std::string_view date, uint8_t) const override { return std::string(date); }
    std::string languageName() const override { return "Svenska"; }

    door::ExitInfoRecord record;
    door::ConfigImage configImage;
    door::ModemImage modemImage;
    // Page 1 is the page in force, and so the one that refresh() works on.
    uint8_t mode = 1;
    bool paging = true;
};

// Characters only; index 0 of the result is column 1, hence the "- 1" wherever kTimeColumn is
// used.
std::string rowText(const platform::CellScreen& screen, int row) {
    std::string s;
    for (int col = 1; col <= StatusLine::kWidth; ++col) s += static_cast<char>(screen.cell(col, row).ch);
    return s;
}

TEST(StatusLineOnItsHost, ShowsWhatTheHostSaysOnTheSysopsRowsOnly) {
    DoorTerminal t;
    FakeStatusHost host;
    host.record.user().setName("Tess Tester");
    host.record.user().setLocation("Lund");
    host.record.setTimeLeft(42);
    host.configImage.setStatusLineForeground(14);
    host.configImage.setStatusLineBackground(1);
    StatusLine line(host, t.t.state, t.clock, t.screen);

    // page() only composes the two rows; nothing is on the screen until draw().
    const door::StatusPage on = line.page(1);
    EXPECT_NE(on.first.find("Tess Tester of Lund"), std::string::npos);
    EXPECT_NE(on.first.find("[PAGE ON]"), std::string::npos);
    EXPECT_NE(on.first.find("[Line: 7]"), std::string::npos);
    EXPECT_NE(on.second.find("[ANSI]"), std::string::npos);  // the terminal's state, not the host's
    host.paging = false;
    EXPECT_NE(line.page(1).first.find("[PAGE OFF]"), std::string::npos);
    EXPECT_NE(line.page(5).first.find("Svenska"), std::string::npos);

    line.draw(1);
    EXPECT_EQ(rowText(t.screen, StatusLine::kFirstRow).substr(0, 19), "Tess Tester of Lund");
    // Foreground plus 16 times background: 14 + 16 = 30.
    EXPECT_EQ(t.screen.cell(1, StatusLine::kFirstRow).attr, 14 + 16 * 1);
    EXPECT_EQ(rowText(t.screen, StatusLine::kFirstRow + 1).substr(StatusLine::kTimeColumn - 1, 7), "42 mins");
    // The status line is the sysop's, so drawing it must put nothing on the caller's line.
    EXPECT_TRUE(t.line.sent().empty());
    // The refresh rewrites the minutes of the page in force when they change.
    host.record.setTimeLeft(9);
    line.refresh();
    // "9 mins" is one character shorter than "42 mins"; the blanks after it show that the old
    // final s was wiped out.
    EXPECT_EQ(rowText(t.screen, StatusLine::kFirstRow + 1).substr(StatusLine::kTimeColumn - 1, 8), "9 mins  ");
}

// A [[noreturn]] end of the session, as a test sees it.
struct SessionEnded {};

// Does nothing but write down what was asked of it. Changes of time and security are recorded in
// fields of their own and do not reach the record, so a change seen in the record was made by the
// hot keys directly.
struct FakeHotKeysHost final : door::HotKeysHost {
    door::ExitInfoRecord& exitInfo() override { return record; }
    const door::ConfigImage& config() const override { return configImage; }
    std::string prompt(int number) const override { return "prompt " + std::to_string(number); }
    uint8_t statusLineMode() const override { return mode; }
    void showStatusLine(int page, bool force) override { shown.push_back({page, force}); }
    void setSecurity(uint16_t level) override { security = level; }
    void adjustTime(int minutes) override { adjusted += minutes; }
    void setUsedTicks(uint16_t ticks) override { usedTicks = ticks; }
    void watch() override { ++watched; }
    void setPagingMode(int mode) override { pagingMode = mode; }
    std::string shellRefusal() const override { return refusal; }
    std::string shellStartText() const override { return "shell starts\r\n"; }
    std::string shellEndText() const override { return "shell ends\r\n"; }
    void runProgram(const std::string& commandLine) override { programs.push_back(commandLine); }
    // Shares a list with the programs, marked by a prefix, so one comparison covers both kinds and
    // their order.
    void displayFile(const std::string& name) override { programs.push_back("display " + name); }
    // Declared as never returning, so it has to throw; coming back from it would be undefined
    // behaviour.
    [[noreturn]] void lockOut() override { throw SessionEnded{}; }

    struct Shown {
        int page;
        bool force;
        // Lets whole vectors of calls be compared in a single check.
        bool operator==(const Shown&) const = default;
    };
    door::ExitInfoRecord record;
    door::ConfigImage configImage;
    // With the line hidden, a prompt has to put back the rows it covered instead of redrawing a
    // status page.
    uint8_t mode = StatusLine::kHidden;
    std::vector<Shown> shown;
    // Empty until setSecurity() is called, which tells a cancelled prompt apart from one that
    // chose a level.
    std::optional<uint16_t> security;
    int adjusted = 0, watched = 0, usedTicks = 0, pagingMode = 0;
    std::string refusal;
    std::vector<std::string> programs;
};

// Declaration order matters: the status line and the hot keys are built from members above them.
// The constructor body runs once all exist, sets the level that the security prompt will offer and
// binds the default keys.
struct HotKeysRig {
    HotKeysRig() {
        host.record.user().setSecurity(100);
        hotKeys.installDefaults();
    }
    DoorTerminal t;
    FakeStatusHost statusHost;
    StatusLine line{statusHost, t.t.state, t.clock, t.screen};
    FakeHotKeysHost host;
    platform::RecordingSpeaker speaker{t.clock};
    door::HotKeys hotKeys{host, t.t, line, speaker};
};

TEST(HotKeysOnTheirHost, EachKeyAsksItsHost) {
    HotKeysRig r;
    r.hotKeys.minuteMore();
    r.hotKeys.minuteLess();
    // Only minuteMore() goes through adjustTime(). Taking a minute sets the used ticks and calls
    // watch() instead, so the sum is 1 and not 0.
    EXPECT_EQ(r.host.adjusted, 1);
    EXPECT_EQ(r.host.usedTicks, 1092);
    EXPECT_EQ(r.host.watched, 1);
    r.hotKeys.toggleSysopNext();
    EXPECT_TRUE(r.host.record.sysopNext());
    using Shown = FakeHotKeysHost::Shown;
    // The minute keys ask for page 1 without force, while the sysop-next toggle forces the redraw.
    EXPECT_EQ(r.host.shown, (std::vector<Shown>{{1, false}, {1, false}, {1, true}}));
    // The user editor has the function keys: the page stays as it is.
    r.host.shown.clear();
    // Only the switch of page is held back. The keys still act, as the flag going off again shows.
    r.t.t.input.holdStatusPages(true);
    r.hotKeys.minuteMore();
    r.hotKeys.toggleSysopNext();
    EXPECT_TRUE(r.host.shown.empty());
    EXPECT_FALSE(r.host.record.sysopNext());
    r.t.t.input.holdStatusPages(false);

    // The configuration counts its commands from 0, sysopCommand() from 1.
    r.host.configImage.setSysopCommand(0, "#NEWS");
    r.host.configImage.setSysopCommand(1, "DOOR.EXE *N");
    r.hotKeys.sysopCommand(1);
    r.hotKeys.sysopCommand(2);
    // The "#" is removed before the file is shown, while "*N" arrives untouched: replacing it is
    // left to the host.
    EXPECT_EQ(r.host.programs, (std::vector<std::string>{"display NEWS", "DOOR.EXE *N"}));

    EXPECT_THROW(r.hotKeys.lockOut(), SessionEnded);
    // The level was already zero in the record when the host's lockOut() took over, as nothing
    // runs after that call.
    EXPECT_EQ(r.host.record.user().security(), 0);
}

TEST(HotKeysOnTheirHost, TheSecurityAndPagingPromptsReadTheSysopsKeys) {
    struct Case {
        std::string typed;
        std::optional<uint16_t> level;
    };
    // Enter alone keeps the offered 100. In "99999" the fifth digit would pass 65535 and is
    // ignored, leaving 9999. "3", backspace, "7" gives 7, and Escape sets nothing. The literal is
    // split because "\x087" would be read as one longer hex escape.
    for (const Case& c : {Case{"25\r", 25}, Case{"\r", 100}, Case{"99999\r", 9999}, Case{"3\x08" "7\r", 7},
                          Case{"12\x1B", std::nullopt}}) {
        HotKeysRig r;
        // The keys are queued first, since changeSecurity() returns only when the prompt has been
        // answered or cancelled.
        r.t.keyboard.type(c.typed, r.t.start + 100);
        r.hotKeys.changeSecurity();
        EXPECT_EQ(r.host.security, c.level) << c.typed;
        // The prompt covered rows 24 and 25; with the line hidden, what was
        // there is back.
        EXPECT_EQ(rowText(r.t.screen, StatusLine::kFirstRow), std::string(StatusLine::kWidth, ' ')) << c.typed;
    }
    HotKeysRig r;
    // The x is no answer and is skipped; the n then chooses mode 3.
    r.t.keyboard.type("xn", r.t.start + 100);
    r.hotKeys.pagingOptions();
    EXPECT_EQ(r.host.pagingMode, 3);
}

TEST(HotKeysOnTheirHost, ARefusedShellIsShownToTheSysopOnly) {
    HotKeysRig r;
    r.host.refusal = "No shell from this console.";
    r.hotKeys.dosShell();
    EXPECT_TRUE(r.host.programs.empty());
    EXPECT_EQ(rowText(r.t.screen, StatusLine::kFirstRow + 1).substr(0, 27), "No shell from this console.");
    // Output may still sit in the driver's buffer. Emptying it first makes the check for silence
    // on the caller's line meaningful.
    r.t.t.fossil.drainOutput();
    EXPECT_TRUE(r.t.line.sent().empty());
    r.host.refusal.clear();
    r.hotKeys.dosShell();
    // The hot key hands over "*C" as it stands and leaves it to the host to turn that into a
    // shell.
    EXPECT_EQ(r.host.programs, (std::vector<std::string>{"*C"}));
    r.t.t.fossil.drainOutput();
    EXPECT_NE(r.t.line.sent().find("shell starts\r\n"), std::string::npos);
    EXPECT_NE(r.t.line.sent().find("shell ends\r\n"), std::string::npos);
}

TEST(HotKeysOnTheirHost, ASuspensionLendsKeysOutAndGivesThemBackHoweverItEnds) {
    HotKeysRig r;
    auto& input = r.t.t.input;
    // The key falls due at once and keyWaiting() picks it up. A bound key is used up there, its
    // handler runs and the result is false; a lent key is left in the buffer for readPcKey().
    auto press = [&](uint8_t scan) {
        r.t.keyboard.press(PcKey{0, scan}, r.t.clock.nowMs());
        return input.keyWaiting();  // true: an ordinary key, stored
    };
    {
        // The returned object has to be kept in a variable: the keys are lent out only as long as
        // it lives, here until the end of the block.
        const auto arrows = r.hotKeys.suspend({platform::scan::Up, platform::scan::Down});
        EXPECT_TRUE(press(platform::scan::Up));
        // Reading the key also empties the buffer, so the next press() does not report this one
        // again.
        EXPECT_EQ(input.readPcKey().scan, platform::scan::Up);
        EXPECT_EQ(r.host.adjusted, 0);
    }
    EXPECT_FALSE(press(platform::scan::Up));
    EXPECT_EQ(r.host.adjusted, 1);
    try {
        auto arrows = r.hotKeys.suspend({platform::scan::Up});
        // Gives the key back early, though the object still exists; the press after it raises the
        // count to 2.
        arrows.release();
        EXPECT_FALSE(press(platform::scan::Up));
        auto again = r.hotKeys.suspend({platform::scan::Up});
        // Throws ProgramExit, so the second suspension ends by stack unwinding. The last press
        // then shows the key bound again, raising the count to 3.
        platform::halt(0);
    } catch (const platform::ProgramExit&) {
    }
    EXPECT_EQ(r.host.adjusted, 2);
    EXPECT_FALSE(press(platform::scan::Up));
    EXPECT_EQ(r.host.adjusted, 3);
}

// hasFile decides whether showDisplayFile() claims to have shown something, which in turn decides
// whether the prompt is needed.
struct FakeLockOutHost final : door::LockOutHost {
    const door::ExitInfoRecord& exitInfo() const override { return record; }
    std::string prompt(int number) const override { return "prompt " + std::to_string(number); }
    void logWrite(const std::string& text) override { log.push_back(text); }
    bool showDisplayFile(const std::string& name) override {
        shownFiles.push_back(name);
        return hasFile;
    }
    std::string nodeMessageFile() const override { return messages; }
    void adjustTime(int minutes) override { adjusted += minutes; }

    door::ExitInfoRecord record;
    std::vector<std::string> log, shownFiles;
    bool hasFile = false;
    std::string messages;
    int adjusted = 0;
};

TEST(LockOutOnItsHost, TheCallerIsToldTheTimeTakenAndTheLineDropped) {
    for (const bool hasFile : {false, true}) {
        DoorTerminal t;
        testing::TempDir dir("lockout");
        FakeLockOutHost host;
        host.hasFile = hasFile;
        // These 33 minutes should come back as an adjustment of -33, leaving the caller none.
        host.record.setTimeLeft(33);
        // What the node's message file held, taken aside to be shown.
        host.messages = dir.dir() + "NODE1.RA";
        std::ofstream(host.messages + ".SHOWN") << "/LOCKOUT\r\n";
        try {
            door::endLockedOut(host, t.t);
            // Reached only if endLockedOut() returns, which it must not: it ends the session by
            // throwing ProgramExit with code 0.
            ADD_FAILURE() << "the session went on";
        } catch (const platform::ProgramExit& e) {
            EXPECT_EQ(e.code, 0);
        }
        EXPECT_EQ(host.shownFiles, std::vector<std::string>{"LockOut"});
        const bool prompted = t.line.sent().find("prompt 37") != std::string::npos;
        // The built-in text, prompt 37, stands in only when there was no file to show.
        EXPECT_EQ(prompted, !hasFile) << hasFile;
        EXPECT_EQ(host.log, std::vector<std::string>{"User disconnected after lockout message."});
        EXPECT_EQ(host.adjusted, -33);
        // The message file taken aside must be gone as well, or it would be left behind after the
        // session.
        EXPECT_FALSE(fs::exists(host.messages + ".SHOWN"));
        EXPECT_FALSE(t.line.dtr());
    }
}

}  // namespace
}  // namespace lantra
