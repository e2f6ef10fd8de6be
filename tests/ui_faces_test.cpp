// The sysop's chat and the user editor on a small session of their own
// instead of a whole door: a terminal over a scripted keyboard and line,
// a caller's record in memory, the hot keys straight on the terminal's
// input and the board in a temporary directory. What each screen reads of
// the session and what it asks of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "door/board_access.h"
#include "door/caller_session.h"
#include "door/status_line.h"
#include "door/sysop_keys.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "support/door_terminal.h"
#include "support/temp_dir.h"
#include "ui/chat.h"
#include "ui/user_editor.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace scan = platform::scan;
using door::StatusLine;
using platform::PcKey;
using testing::CallerMode;
using testing::DoorTerminal;

// Binary mode keeps the "\r\n" of a log line as written, which the chat test compares. A file that
// cannot be opened reads as an empty string, so a missing log shows up as a failed search.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A caller's session in memory that notes what is asked of it. The status
// line is the terminal's too, so a whole-screen save and restore keep it
// as the door's do.
struct FakeSession final : door::CallerSession {
    // Both hooks capture this, so the session must stay where it was built for as long as the
    // terminal may call them. The terminal has to be declared first, because the clock is kept by
    // reference.
    explicit FakeSession(DoorTerminal& t) : clock_(t.clock) {
        // The user object is held by value but writes through to the record: the tests read these
        // values back from record.user().
        auto user = record.user();
        user.setName("Tess Tester");
        user.setSecurity(50);
        record.setTimeLeft(20);
        t.events.mode = [this] { return mode; };
        t.events.onStatusPage = [this](int page, bool force) { showStatusLine(page, force); };
    }

    door::ExitInfoRecord& exitInfo() override { return record; }
    const door::ConfigImage& config() const override { return configImage; }
    uint8_t nodeNumber() const override { return 3; }
    std::string envValue(const std::string& name) const override {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    }
    const platform::Clock& clock() const override { return clock_; }
    bool timeFrozen() const override { return frozen; }
    void setTimeFrozen(bool on) override { frozen = on; }
    void delay(int) override {}
    std::string prompt(int number) const override { return "prompt " + std::to_string(number); }
    std::string formatDate(std::string_view date, uint8_t) const override { return std::string(date); }
    const std::string& chatStartPrompt() const override { return chatStart; }
    const std::string& chatEndPrompt() const override { return chatEnd; }
    void logWrite(const std::string& text) override { log.push_back(text); }
    uint8_t statusLineMode() const override { return mode; }
    // Notes the frozen flag as it stands at the call, so a test can tell whether the time was
    // stopped before or after the line changed. The page then becomes the mode that the terminal's
    // own hook reads.
    void showStatusLine(int page, bool force) override {
        shown.push_back({page, force, frozen});
        mode = static_cast<uint8_t>(page);
    }
    // Only notes the level and leaves the record alone, so a changed security in the record must
    // come from the editor itself.
    void setSecurity(uint16_t level) override { levels.push_back(level); }
    void runProgram(const std::string& commandLine) override { programs.push_back({commandLine, frozen}); }

    struct Shown {
        int page;
        bool force, frozen;
        bool operator==(const Shown&) const = default;
    };
    struct Program {
        std::string commandLine;
        bool frozen;
        bool operator==(const Program&) const = default;
    };

    const platform::Clock& clock_;
    door::ExitInfoRecord record;
    door::ConfigImage configImage;
    std::map<std::string, std::string> env;
    std::string chatStart = "Chat begins", chatEnd = "Chat ends";
    bool frozen = false;
    uint8_t mode = 1;
    std::vector<Shown> shown;
    std::vector<std::string> log;
    std::vector<uint16_t> levels;
    std::vector<Program> programs;
};

// The hot keys straight on the terminal's input.
struct InputKeys final : door::SysopKeys {
    explicit InputKeys(term::Input& in) : input(in) {}
    void bind(uint8_t scanCode, term::HotKeyHandler handler) override { input.bindHotKey(scanCode, std::move(handler)); }
    // The handler is taken off one scan code and bound to the other, so there is one copy of it to
    // run.
    void move(uint8_t from, uint8_t to) override { input.bindHotKey(to, input.takeHotKey(from)); }
    Suspension suspend(std::initializer_list<uint8_t> scans) override { return Suspension(input, scans); }
    term::Input& input;
};

// The board in a temporary directory, every DOS name in it.
struct TempBoardAccess final : door::BoardAccess {
    const door::BoardFiles& boardFiles() const override { return board; }
    platform::DosFiles& files() override { return dosFiles; }
    std::string hostPath(const std::string& dosPath) const override { return (dir.path() / dosPath).string(); }

    // Must stay above board, whose initializer reads dir: members are built in the order they are
    // declared.
    testing::TempDir dir{"faces"};
    door::BoardFiles board{dir.dir(), dir.dir(), ""};
    platform::DosFiles dosFiles;
};

// Reads keys until the one that ends the test, running the hot keys that
// come before it.
void readUntil(DoorTerminal& t, uint8_t last) {
    // The awaited key is the loop's one exit, so the script must hold it after everything the hot
    // keys read themselves.
    while (t.t.input.readPcKey().ch != last) {
    }
}

TEST(UserEditorOnAFakeSession, TheKeptRecordAndTheLevelReachTheSessionAndTheKeysComeBack) {
    // Yes keeps 100 and reports it to the session once; No leaves the 50 set by the session's
    // constructor and reports nothing.
    const struct {
        char answer;
        uint16_t security;
        std::vector<uint16_t> levels;
    } cases[] = {{'y', 100, {100}}, {'n', 50, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DoorTerminal t;
        FakeSession session(t);
        InputKeys keys(t.t.input);
        int arrowUps = 0;
        // The editor uses the same arrow for itself. Up is pressed once inside it and once after
        // it, so the count ends at 1 only if this handler is set aside meanwhile and put back.
        keys.bind(scan::Up, [&] { ++arrowUps; });
        ui::UserEditor editor(t.t, session, keys);
        editor.bindHotKey();

        t.keyboard.press(PcKey{0, scan::AltE}, t.start + 1000);
        // Four Tabs lead from Name, field 1, to Security, field 5. Enter moves on to field 6,
        // which is why the Up that follows lands on Security again.
        t.keyboard.type("\t\t\t\t100\r", t.start + 2000);      // Security, 100, Enter
        t.keyboard.press(PcKey{0, scan::Up}, t.start + 2500);  // back to Security: the editor's own key
        t.keyboard.type("\x1B", t.start + 3000);
        t.keyboard.type(std::string(1, c.answer), t.start + 4000);
        t.keyboard.press(PcKey{0, scan::Up}, t.start + 5000);  // the sysop's hot key again
        t.keyboard.type("q", t.start + 6000);
        // Nothing has run before this read. Alt-E opens the editor from inside it, the editor
        // takes the keys up to the answer, and the loop then sees the q.
        readUntil(t, 'q');

        EXPECT_EQ(session.record.user().security(), c.security);
        EXPECT_EQ(session.levels, c.levels);
        EXPECT_EQ(arrowUps, 1) << "the arrow's hot key ran inside the editor, or did not come back";
        ASSERT_FALSE(session.shown.empty());
        // The true at the end says that the time was already frozen when the line was hidden.
        EXPECT_EQ(session.shown.front(), (FakeSession::Shown{StatusLine::kHidden, false, true}))
            << "the form takes the status line's rows, with the caller's time standing";
        EXPECT_EQ(session.mode, 1) << "the status line comes back with the screen";
        EXPECT_FALSE(session.frozen);
        EXPECT_EQ(t.line.sent(), "") << "the caller saw the editor";
    }
}

TEST(SysopChatOnAFakeSession, LineChatFramedByTheSessionsTextsWithTheCaptureLogOnTheBoard) {
    DoorTerminal t(CallerMode::Plain);
    FakeSession session(t);
    session.record.setWantsChat(true);
    InputKeys keys(t.t.input);
    TempBoardAccess board;
    platform::RecordingSpeaker speaker(t.clock);
    ui::SysopChat chat(t.t, session, keys, board, speaker);

    // Sysop and caller type onto one line, giving "hiyo". The log is opened only after that, yet
    // it must hold the whole line, "hiyook".
    t.keyboard.type("hi", t.start + 1000);
    t.line.feed("yo", t.start + 1200);
    t.keyboard.type("\x01", t.start + 1400);  // ^A: the capture log
    t.keyboard.type("CHAT.LOG\r", t.start + 1600);
    t.keyboard.type("ok\r", t.start + 2000);
    t.keyboard.type("\x1B", t.start + 3000);
    // Runs the whole talk and returns at the Escape, so all keys and line input have to be
    // scripted beforehand.
    chat.sysopChat();

    EXPECT_FALSE(session.record.wantsChat());
    ASSERT_FALSE(session.shown.empty());
    EXPECT_EQ(session.shown.front(), (FakeSession::Shown{1, true, false})) << "the chat mark goes at once";
    EXPECT_FALSE(session.frozen) << "the caller's time runs again after the chat";
    EXPECT_FALSE(chat.active());
    ASSERT_FALSE(speaker.events().empty());
    EXPECT_EQ(speaker.events().front().hertz, 0) << "the page tune stops for the chat";

    const std::string sent = t.line.sent();
    const size_t start = sent.find("Chat begins"), end = sent.find("Chat ends");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // If "hiyo" were missing, find would give npos: this check would still pass, but the next
    // would fail.
    EXPECT_LT(start, sent.find("hiyo"));
    EXPECT_LT(sent.find("hiyo"), end);

    const std::string log = readText(board.dir.path() / "CHAT.LOG");
    EXPECT_NE(log.find("\xFE Chatting with user: Tess Tester\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("hiyook\r\n"), std::string::npos) << log;
}

TEST(SysopChatOnAFakeSession, AnExternalChatProgramRunsInsteadWithTheTimeStanding) {
    DoorTerminal t(CallerMode::Ansi);
    FakeSession session(t);
    session.configImage.setExternalChat("CHAT.EXE *N");
    InputKeys keys(t.t.input);
    TempBoardAccess board;
    platform::SilentSpeaker speaker;
    ui::SysopChat chat(t.t, session, keys, board, speaker);
    chat.sysopChat();
    // The command line arrives with its *N untouched, exactly once, and with the time frozen at
    // the call. No key is scripted, as the fake program returns at once.
    EXPECT_EQ(session.programs, (std::vector<FakeSession::Program>{{"CHAT.EXE *N", true}}));
    EXPECT_FALSE(session.frozen);
    EXPECT_EQ(t.line.sent().find("Chat begins"), std::string::npos);
}

}  // namespace
}  // namespace lantra
