/*
 * Displays text files to a simulated caller and checks which file is picked, what goes down the
 * line and onto the local screen, and which key or answer ends the display. Each test builds a
 * Rig, puts files into its directories, queues the caller's keys against the rig's clock and then
 * calls displayFile, or writes a control code to the terminal's output. The keys have to be queued
 * first, because displayFile returns only when the display is over. Most checks read the bytes
 * sent, then make sure that the stop keys and the active state are back as they were.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "door/control_codes.h"
#include "door/display_file.h"
#include "door/records.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/vterm_mirror.h"
#include "support/door_terminal.h"
#include "term/terminal.h"

using namespace lantra;
namespace fs = std::filesystem;

namespace {

using Mode = lantra::testing::CallerMode;

// A started door terminal with display directories for the language
// (lang), the program (prog) and the BBS (txt).
struct Rig : lantra::testing::DoorTerminal, door::CodeHost {
    // The directories and settings are made before ControlCodes, which gets the terminal, the file
    // access and this rig as its host.
    explicit Rig(Mode mode = Mode::Ansi) : DoorTerminal(mode) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Short: the BBS keeps its paths in 60 characters.
        dir = fs::temp_directory_path() / ("ldisp" + std::to_string(::getpid()) + "_" +
                                           std::to_string(std::hash<std::string>{}(test->name()) % 100000));
        // Clears what an earlier run with the same process number may have left. The name depends
        // only on process and test, so two rigs alive at once in one test would share, and here
        // wipe, the same directory.
        fs::remove_all(dir);
        for (const char* d : {"lang", "prog", "txt"}) fs::create_directories(dir / d);
        // The paging tests count on this length: 24 rows give a prompt after 23 line feeds, and
        // the last row is left for the prompt itself.
        info.user().setScreenLength(24);
        // The txt directory is reached through the configuration, the other two through the host
        // methods programDir and languageTextDir.
        configImage.setTextPath((dir / "txt").string());
        codes = std::make_unique<door::ControlCodes>(t, files, *this);
        codes->install();
    }
    const door::ExitInfoRecord& exitInfo() const override { return info; }
    const door::ConfigImage& config() const override { return configImage; }
    std::string startDir() const override { return {}; }
    std::string programDir() const override { return (dir / "prog").string() + "/"; }
    std::string bbsDir() const override { return {}; }
    uint8_t nodeNumber() const override { return 1; }
    // A number that no test has set gives an empty string. The display then asks with its English
    // text, which MorePromptAfterAScreenful relies on.
    std::string prompt(int n) const override {
        auto it = prompts.find(n);
        return it == prompts.end() ? std::string() : it->second;
    }
    std::string languageTextDir() const override { return (dir / "lang").string(); }
    // Runs nothing. It notes the command with the stop keys and the display state at the moment of
    // the call, for example "inner keys=sS active", so a test can check the order and what nested
    // files inherit.
    void runCommand(const std::string& commandLine) override {
        commands.push_back(commandLine + " keys=" + t.state.stopKeys.keys +
                           (display().displayActive() ? " active" : " idle"));
    }
    // The codes go first, while the terminal, the files and the directory they were given still
    // exist.
    ~Rig() {
        codes.reset();
        fs::remove_all(dir);
    }
    door::DisplayFiles& display() { return codes->displayFiles(); }
    // Binary mode keeps CR LF and control bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete before a test displays it.
    void put(const std::string& relative, std::string_view bytes) {
        std::ofstream(dir / relative, std::ios::binary) << bytes;
    }
    std::string path(const std::string& relative) const { return (dir / relative).string(); }

    fs::path dir;
    platform::DosFiles files;
    door::ExitInfoRecord info;
    door::ConfigImage configImage;
    std::map<int, std::string> prompts;
    std::vector<std::string> commands;
    std::unique_ptr<door::ControlCodes> codes;
};

// "L1\r\n" .. "Ln\r\n".
std::string numberedLines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "L" + std::to_string(i) + "\r\n";
    return s;
}

// Returns size_t so that results compare with unsigned values without a sign mismatch.
size_t count(std::string_view text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

}  // namespace

// ---------------------------------------------------------------- finding the file

TEST(DisplayFile, WhichFileTheCallerGets) {
    // Together the rows fix the search order: the language's directory, then prog, then txt.
    // Within a directory an ANSI caller gets .TVI, .ANS, .ASC in that order, while a plain caller
    // gets .ASC before .TVI and is never given an .ANS. An Avatar caller is not given an .ANS
    // either, even if nothing else exists.
    const struct {
        Mode mode;
        bool rip;
        std::vector<const char*> files;
        const char* name;
        const char* found;  // relative to the rig's directory; "" none
    } cases[] = {
        {Mode::Ansi, false, {"lang/HELLO.TVI", "lang/HELLO.ANS"}, "HELLO", "lang/HELLO.TVI"},
        {Mode::Ansi, false, {"lang/HELLO.ANS", "lang/HELLO.ASC"}, "HELLO", "lang/HELLO.ANS"},
        {Mode::Avatar, false, {"lang/HELLO.ANS", "lang/HELLO.AVT"}, "HELLO", "lang/HELLO.AVT"},
        {Mode::Plain, false, {"lang/HELLO.TVI", "lang/HELLO.ASC"}, "HELLO", "lang/HELLO.ASC"},
        // A .TVI alone still serves a plain caller.
        {Mode::Plain, false, {"lang/HELLO.TVI", "prog/HELLO.ASC"}, "HELLO", "lang/HELLO.TVI"},
        {Mode::Plain, false, {"lang/HELLO.ANS", "prog/HELLO.ASC"}, "HELLO", "prog/HELLO.ASC"},
        {Mode::Ansi, true, {"lang/HELLO.TVI", "lang/HELLO.RIP"}, "HELLO", "lang/HELLO.RIP"},
        {Mode::Ansi, true, {"lang/HELLO.TVI"}, "HELLO", "lang/HELLO.TVI"},
        // RIP files are only looked for in the language's directory.
        {Mode::Ansi, true, {"prog/HELLO.RIP", "txt/HELLO.ANS"}, "HELLO", "txt/HELLO.ANS"},
        // The directory decides before the extension.
        {Mode::Ansi, false, {"prog/HELLO.ASC", "txt/HELLO.TVI"}, "HELLO", "prog/HELLO.ASC"},
        {Mode::Avatar, false, {"txt/HELLO.ANS"}, "HELLO", ""},
        {Mode::Ansi, false, {"txt/hello.ans"}, "hello", "txt/hello.ANS"},
        // A name with an extension or a directory is taken as it is.
        {Mode::Ansi, false, {"lang/HELLO.TXT"}, "HELLO.TXT", ""},
        {Mode::Ansi, false, {"lang/HELLO.ANS"}, "@lang/HELLO.ANS", "lang/HELLO.ANS"},
        {Mode::Ansi, false, {}, "HELLO", ""},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        r.info.setRipMode(c.rip);
        for (const char* f : c.files) r.put(f, "x");
        std::string name = c.name;
        // The @ is a mark of this table only. The rig's directory is known only at run time, so
        // "@lang/HELLO.ANS" becomes the full path here.
        if (name[0] == '@') name = r.path(name.substr(1));
        // An empty entry must stay empty, since path("") would give the rig's directory and not
        // "nothing found".
        const std::string expected = *c.found ? r.path(c.found) : std::string();
        // In the "hello" row the file on disk is hello.ans but the result ends in .ANS: the path
        // comes back as it was put together, not as the disk spells it.
        EXPECT_EQ(r.display().findFile(name), expected) << c.name << " " << (c.files.empty() ? "" : c.files[0]);
    }
}

TEST(DisplayFile, NothingFoundShowsNothing) {
    Rig r;
    // Keys set by whoever was there before. A failed display must leave them alone, although it
    // was called with "sS".
    r.t.state.stopKeys = "q";
    EXPECT_EQ(r.display().displayFile("NOWHERE", "sS", true), door::DisplayFiles::kNotFound);
    EXPECT_EQ(r.line.sent(), "");
    EXPECT_FALSE(r.display().displayActive());
    EXPECT_EQ(r.t.state.stopKeys.keys, "q");
}

// ---------------------------------------------------------------- paging

TEST(DisplayFile, MorePromptAfterAScreenful) {
    // With 50 lines and 24 rows the prompts fall after L23 and L46, and the last four lines need
    // none. That is why two answers show everything, and why "\rN" stops at the second prompt.
    const struct {
        const char* keys;  // the caller's answers, one a prompt
        // 0 when the file was shown to its end, 2 when the caller answered no.
        uint8_t result;
        int prompts;
        bool allShown;
    } cases[] = {
        {"\r\r", 0, 2, true},
        {"y\r", 0, 2, true},
        {"x?Y\r", 0, 2, true},  // other keys are ignored
        {"=", 0, 1, true},      // non-stop: no more prompts
        {"n", 2, 1, false},
        {"\rN", 2, 2, false},
    };
    for (const auto& c : cases) {
        Rig r;
        r.put("lang/LONG.ASC", numberedLines(50));
        // One answer a prompt: keys typed ahead during output are thrown away.
        for (size_t i = 0; c.keys[i]; ++i)
            r.line.feed(std::string(1, c.keys[i]), r.clock.nowMs() + 1000 * static_cast<platform::TimeMs>(i + 1));
        EXPECT_EQ(r.display().displayFile("LONG", "sS", true), c.result) << c.keys;
        const std::string sent = r.line.sent();
        // The file holds no question mark and the prompt holds one, so this counts prompts. The
        // "x?Y\r" row also shows that an ignored key is not echoed, or the count would be 3.
        EXPECT_EQ(count(sent, '?'), static_cast<size_t>(c.prompts)) << c.keys;
        // The first prompt comes after 23 line feeds, and is erased again.
        const size_t first = sent.find("Continue? [Yes/no/=]");
        ASSERT_NE(first, std::string::npos) << c.keys;
        EXPECT_EQ(count(sent.substr(0, first), '\n'), 23u) << c.keys;
        // "Continue? [Yes/no/=]" is 20 characters, and each is wiped with backspace, blank,
        // backspace.
        std::string erase;
        for (int i = 0; i < 20; ++i) erase += "\b \b";
        EXPECT_EQ(sent.substr(first + 20, erase.size()), erase) << c.keys;
        EXPECT_EQ(sent.find("L50\r\n") != std::string::npos, c.allShown) << c.keys;
        EXPECT_FALSE(r.display().displayActive());
        EXPECT_EQ(r.t.state.stopKeys.keys, "");
    }
}

TEST(DisplayFile, LanguagePromptKeysAndColour) {
    Rig r;
    // The text starts with its answer keys, JN*, and a blank. They are not shown; neither is the
    // colour code `A14:, which gives bright yellow.
    r.prompts[68] = "JN* `A14:Weiter? [Ja/nein/*]";
    // Four rows put the only prompt after L3, so L4 is still to come when the key is read.
    r.info.user().setScreenLength(4);
    r.put("lang/LONG.TVI", "`F2:" + numberedLines(4));
    // An extended key is passed over; lower-case answers count.
    r.keyboard.press({0, platform::scan::Up}, r.clock.nowMs() + 500);
    r.keyboard.type("j", r.clock.nowMs() + 600);
    EXPECT_EQ(r.display().displayFile("LONG", "", true), 0);
    const std::string sent = r.line.sent();
    const size_t at = sent.find("Weiter?");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(count(sent.substr(0, at), '\n'), 3u);
    // Shown in the prompt's colour after a change to 7, erased in the
    // file's colour again; the colour code is not erased as text.
    std::string erase;
    for (int i = 0; i < 19; ++i) erase += "\b \b";
    // The 12 bytes before the text are the two colour changes, 5 for ESC[37m and 7 for ESC[1;33m.
    // Comparing to the end of the output also proves that nothing follows L4.
    EXPECT_EQ(sent.substr(at - 12), "\x1B[37m\x1B[1;33mWeiter? [Ja/nein/*]\x1B[0;32;40m" + erase + "L4\r\n");
    // L4 lands on the row where the prompt stood. Column 3 held a letter of "Weiter?" and must be
    // blank, and attribute 0x02 is the green set by `F2: in the file.
    EXPECT_EQ(r.screen.cell(1, 4).ch, 'L');
    EXPECT_EQ(r.screen.cell(1, 4).attr, 0x02);
    EXPECT_EQ(r.screen.cell(3, 4).ch, ' ');
}

TEST(DisplayFile, NoPagingOrTooShortAScreen) {
    // Length 24 is shown with paging off. Lengths 1 and 0 have paging on but leave no room for a
    // page, so the file must run through without a prompt instead of stopping at each line or
    // forever.
    for (const int screenLength : {24, 1, 0}) {
        Rig r;
        r.info.user().setScreenLength(static_cast<uint16_t>(screenLength));
        r.put("lang/LONG.ASC", numberedLines(60));
        const bool paging = screenLength != 24;
        EXPECT_EQ(r.display().displayFile("LONG", "", paging), 0) << screenLength;
        EXPECT_EQ(r.line.sent(), numberedLines(60)) << screenLength;
    }
}

// ---------------------------------------------------------------- stop keys

TEST(DisplayFile, StopKeysInterruptTheDisplay) {
    const struct {
        const char* key;
        uint8_t result;
        bool allShown;
    } cases[] = {
        {"s", 's', false},
        {"S", 'S', false},
        {"x", 0, true},  // not a stop key: thrown away
    };
    for (const auto& c : cases) {
        Rig r;
        // Long enough that much of the file is still unsent when the waiting key is noticed.
        r.put("lang/LONG.ASC", numberedLines(2000));
        r.line.feed(c.key);
        // The result is the stop key as typed, so "s" and "S" stay apart.
        EXPECT_EQ(r.display().displayFile("LONG", "sS", false), c.result) << c.key;
        EXPECT_EQ(r.line.sent().find("L2000\r\n") != std::string::npos, c.allShown) << c.key;
        // A stop purges the line once; a key that is merely thrown away must not purge it.
        EXPECT_EQ(r.line.purges(), c.allShown ? 0 : 1) << c.key;
        EXPECT_EQ(r.t.state.stopKeys.keys, "");
        // The key is used up in both cases and must not turn up as input for whatever reads next.
        EXPECT_TRUE(r.t.input.remoteKeys().empty());
    }
}

// With an empty key list no key can stop the output, so the text is sent whole and the waiting key
// is handed back.
TEST(DisplayFile, WithoutStopKeysAWaitingKeyIsTheResult) {
    Rig r;
    r.put("lang/SHORT.ASC", "hi");
    r.keyboard.type("k");
    EXPECT_EQ(r.display().displayFile("SHORT", "", false), 'k');
    EXPECT_EQ(r.line.sent(), "hi");
}

// ---------------------------------------------------------------- nesting

TEST(DisplayFile, FilesNamedInsideFilesAreNested) {
    for (const bool paging : {true, false}) {
        Rig r;
        // The \x18 codes in these files run commands, which needs this permission.
        r.configImage.setCommandCodesAllowed(true);
        r.info.user().setScreenLength(4);
        // The literal is split because a hex escape takes every hex digit after it: "\x18after"
        // would be read as one escape that swallows the "a".
        r.put("lang/OUTER.TVI", "A1\x0B!INNER|A2\x18" "after|");
        // Five line feeds against four rows give one prompt, after the third, and the single Enter
        // fed below answers it.
        r.put("lang/INNER.TVI", "\x18" "inner|B\r\nB\r\nB\r\nB\r\nB\r\n");
        r.line.feed("\r", r.clock.nowMs() + 1000);
        EXPECT_EQ(r.display().displayFile("OUTER", "sS", paging), 0);
        const std::string sent = r.line.sent();
        // The command code at the start of the inner file leaves nothing on the line, so its first
        // B follows A1 directly.
        EXPECT_EQ(sent.substr(0, 3), "A1B");
        EXPECT_EQ(sent.substr(sent.size() - 2), "A2");
        // The inner file inherits the paging, and has its own line count.
        EXPECT_EQ(sent.find("Continue?") != std::string::npos, paging);
        ASSERT_EQ(r.commands.size(), 2u);
        EXPECT_EQ(r.commands[0], "inner keys=sS active");
        // The outer file's command runs after the inner file has ended, and still finds the
        // display active with its own stop keys in force.
        EXPECT_EQ(r.commands[1], "after keys=sS active");
        EXPECT_FALSE(r.display().displayActive());
    }
}

TEST(DisplayFile, CodeOutsideADisplayStartsOneWithStopKeys) {
    Rig r;
    r.configImage.setCommandCodesAllowed(true);
    r.put("lang/NEWS.ANS", "news\x18" "cmd|");
    // The brackets show that the file is displayed inside the write: its text comes out before the
    // rest of the string.
    r.t.out.write("[\x0B!NEWS|]");
    EXPECT_EQ(r.line.sent(), "[news]");
    ASSERT_EQ(r.commands.size(), 1u);
    // No stop keys were set here, so sS comes from the code itself, and the checks below see it
    // taken back.
    EXPECT_EQ(r.commands[0], "cmd keys=sS active");
    EXPECT_EQ(r.t.state.stopKeys.keys, "");
    EXPECT_FALSE(r.display().displayActive());
}

TEST(DisplayFile, AFileThatNamesItselfEnds) {
    Rig r;
    r.put("lang/SELF.TVI", "x\x0B!SELF|y");
    EXPECT_EQ(r.display().displayFile("SELF", "", false), 0);
    // Each level sends x, opens the next, and sends y on the way back; at the limit the code opens
    // nothing. A limit of 3 would give xxxyyy.
    const int n = door::DisplayFiles::kMaxNesting;
    EXPECT_EQ(r.line.sent(), std::string(n, 'x') + std::string(n, 'y'));
}

// ---------------------------------------------------------------- what files hold

TEST(DisplayFile, AnsiFileWithCodesMirrorsOnTheCallersScreen) {
    Rig r;
    r.info.user().setName("Anna");
    // \x06 followed by A puts in the caller's name, which is why the user is named above. The
    // split literal keeps that A out of the hex escape.
    r.put("lang/ART.ANS",
          "\x1B[2J\x1B[H`F14:Hello \x06" "A!\r\n\x1B[1;31mRed\x1B[0m \x0B[1Fblue`X30:x\r\n"
          "\x1B[5;10H`B2:green\x1B[K\r\n");
    EXPECT_EQ(r.display().displayFile("ART", "", false), 0);
    // Replays the sent bytes on a second terminal and compares it with the local screen; an empty
    // string means no difference.
    EXPECT_EQ(lantra::testing::mirrorDiffs(r.line.sent(), r.screen), "");
    lantra::testing::VtermMirror mirror;
    mirror.feed(r.line.sent());
    EXPECT_EQ(mirror.rowText(1).substr(0, 11), "Hello Anna!");
}

TEST(DisplayFile, SeveralMegabytes) {
    Rig r;
    std::string big;
    // Each line is 72 bytes, so the loop stops after 43691 lines, at 3145752 bytes.
    const std::string lineText = std::string(70, '#') + "\r\n";
    while (big.size() < 3u * 1024 * 1024) big += lineText;
    r.put("lang/BIG.ASC", big);
    EXPECT_EQ(r.display().displayFile("BIG", "sS", false), 0);
    EXPECT_EQ(r.line.sent().size(), big.size());
    EXPECT_EQ(r.line.sent(), big);
}

TEST(DisplayFile, BinaryDataNeverBreaksTheDoor) {
    for (const Mode mode : {Mode::Plain, Mode::Ansi, Mode::Avatar}) {
        Rig r(mode);
        // A fixed seed for each mode gives the same junk on every run, so a failure can be
        // repeated.
        std::mt19937 random(static_cast<unsigned>(mode) + 7);
        std::string junk;
        for (int i = 0; i < 64 * 1024; ++i) junk.push_back(static_cast<char>(random() & 0xFF));
        r.put("lang/JUNK.TVI", junk);
        // An Enter key now and then, enough for every ^A in the junk.
        for (int i = 0; i < 600; ++i) r.keyboard.type("\r", r.clock.nowMs() + 3000 * i);
        const uint8_t result = r.display().displayFile("JUNK", "", false);
        // No stop keys are given and Enter is the only key typed, so a key left waiting at the end
        // can only be Enter.
        EXPECT_TRUE(result == 0 || result == '\r');
        EXPECT_FALSE(r.display().displayActive());
        EXPECT_EQ(r.t.state.stopKeys.keys, "");
        // Whatever the junk left open, line ends close it (a hang-up code
        // may have dropped the line: the local screen tells).
        r.t.out.write(std::string(8, '\r') + "\x1B[0mok");
        const int col = r.screen.cursorCol(), row = r.screen.cursorRow();
        // Columns count from 1. After the returns and "ok" the cursor is at column 3 or beyond,
        // which also keeps col - 2 on the screen.
        ASSERT_GE(col, 3);
        EXPECT_EQ(r.screen.cell(col - 2, row).ch, 'o');
        EXPECT_EQ(r.screen.cell(col - 1, row).ch, 'k');
        // No code may still be waiting for the rest of its text, or it would swallow later output.
        EXPECT_FALSE(r.codes->collecting());
    }
}
