/*
 * Checks how ^F and ^K codes and single control characters, written to a door terminal, turn into
 * bytes for the caller, cells on the local screen and calls on a host. Each test builds a Rig,
 * which is terminal and host at once: the test fills caller records, prompts or small files in a
 * temporary directory, writes text through the terminal's output and compares the result. The host
 * answers with fixed, recognisable values, so an expected string shows where its text came from.
 * Clock, keyboard and line belong to the rig as well, which lets waits and hang-ups be checked
 * without real time or hardware. Cursor, colours and half-read codes carry over from one write to
 * the next within a test, so the order of the writes matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "door/control_codes.h"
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

// The name joins the process id with at most five digits hashed from the test's name, so parallel
// processes stay apart. Two rigs in one test get the same path: the second would wipe the first's
// files, so only one may be alive at a time.
fs::path freshDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Short: the BBS keeps its paths in 60 characters.
    fs::path dir = fs::temp_directory_path() /
                   ("lcodes" + std::to_string(::getpid()) + "_" + std::to_string(std::hash<std::string>{}(info->name()) % 100000));
    fs::remove_all(dir);
    fs::create_directories(dir / "start");
    fs::create_directories(dir / "bbs");
    fs::create_directories(dir / "msg");
    return dir;
}

// Binary mode keeps the record bytes as given. The temporary stream closes at the end of the
// statement, so the bytes are written out before a code looks for them. An existing file is
// replaced, and empty bytes leave an empty file.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A started door terminal (2026-12-23 is a Wednesday, 14:00) with a caller
// record, a BBS configuration and the interpreter installed.
struct Rig : lantra::testing::DoorTerminal, door::CodeHost {
    explicit Rig(Mode mode = Mode::Ansi) : DoorTerminal(mode), dir(freshDir()) {
        configImage.setMsgBasePath((dir / "msg").string());
        // The rig hands itself over as the host while it is still being built; the fields the host
        // methods use are declared before codes and so exist already.
        codes = std::make_unique<door::ControlCodes>(t, files, *this);
        codes->install();
    }
    const door::ExitInfoRecord& exitInfo() const override { return info; }
    const door::ConfigImage& config() const override { return configImage; }
    std::string startDir() const override { return (dir / "start").string() + "/"; }
    std::string programDir() const override { return (dir / "prog").string() + "/"; }
    std::string bbsDir() const override { return (dir / "bbs").string() + "/"; }
    uint8_t nodeNumber() const override { return 3; }
    // An unknown number gives an empty string, which the tests use to see that a missing prompt
    // shows nothing.
    std::string prompt(int n) const override {
        auto it = prompts.find(n);
        return it == prompts.end() ? std::string() : it->second;
    }
    // The angle brackets mark a date that went through the host, so a code that showed the raw
    // record text would fail.
    std::string formatDate(const std::string& date) const override { return "<" + date + ">"; }
    std::string languageName() const override { return "Svenska"; }
    // Runs nothing: it records the command line and scribbles over the top left corner, so a test
    // can tell whether the screen was put back afterwards.
    void runCommand(const std::string& commandLine) override {
        commands.push_back(commandLine);
        screen.gotoXY(1, 1);
        for (char c : std::string("SHELL")) screen.writeChar(static_cast<uint8_t>(c));
    }
    // The codes go first, while the terminal they are installed in and the other fields still
    // exist. After a test has reset them itself, the second reset does nothing.
    ~Rig() {
        codes.reset();
        fs::remove_all(dir);
    }
    // What the caller receives for one write.
    std::string show(std::string_view text) {
        // Dropping the earlier bytes limits the result to this write; screen, cursor and any
        // unfinished code stay as they were.
        line.clearSent();
        t.out.write(text);
        return line.sent();
    }
    // Columns and rows count from 1, and reading stops at column 80 even when len asks for more.
    std::string row(int r, int from = 1, int len = 80) const {
        std::string s;
        for (int c = from; c < from + len && c <= 80; ++c) s += static_cast<char>(screen.cell(c, r).ch);
        return s;
    }

    fs::path dir;
    platform::DosFiles files;
    door::ExitInfoRecord info;
    door::ConfigImage configImage;
    std::map<int, std::string> prompts{{117, "ON "}, {118, "OFF"}, {251, "Sunday"}, {254, "Wednesday"},
                                       {477, "DD-MM-YY"}, {489, "Nobody"}, {653, "Female"}};
    std::vector<std::string> commands;
    std::unique_ptr<door::ControlCodes> codes;
};

std::string ctrlF(char c) { return std::string("\x06") + c; }
std::string ctrlK(char c) { return std::string("\x0B") + c; }

}  // namespace

// ---------------------------------------------------------------- the two tables

TEST(ControlCodes, CallerCodes) {
    Rig r;
    auto u = r.info.user();
    u.setName("Anna Berg");
    u.setLocation("Lund");
    u.setDataPhone("046-1");
    u.setVoicePhone("046-2");
    u.setLastDate("12-21-26");
    u.setLastTime("13:05");
    // The lowest bit is shown leftmost: 0x05 has bits 0 and 2 set and is expected as "X-X-----",
    // while 0x80 gives "-------X".
    u.setFlags(0, 0x05);
    u.setFlags(3, 0x80);
    u.setCredit(250);
    u.setMsgsPosted(12);
    u.setHighRead(345);
    u.setSecurity(100);
    u.setTimesCalled(77);
    // The ratios expected below fit a division by uploads plus one: 10 / (0 + 1) = 10 for the
    // files and 1000 / (4 + 1) = 200 for the kilobytes.
    u.setUploads(0);
    u.setDownloads(10);
    u.setUploadsK(4);
    u.setDownloadsK(1000);
    u.setElapsed(9);
    u.setScreenLength(24);
    u.setAttribute(0x08);    // bit 3 on, bits 2, 1, 6, 7 off
    u.setAttribute2(0x81);   // bits 0 and 7 on, 1 and 2 off
    u.setHandle("Annie");
    u.setFirstDate("01-02-95");
    u.setBirthDate("03-04-70");
    u.setSubscriptionDate("05-06-27");
    u.setDateFormat(1);
    u.setComment("nice");
    u.setAddress1("Street 1");
    u.setAddress2("Box 2");
    u.setAddress3("Town 3");
    u.setSex(2);
    u.setDefaultProtocol('Z');
    u.setFileGroup(2);
    u.setMsgGroup(0);
    r.info.setDownloadLimit(500);

    const struct {
        char code;
        const char* text;
    } cases[] = {
        {'A', "Anna Berg"}, {'a', "Anna Berg"}, {'B', "Lund"},      {'C', "Unknown"},   {'D', "046-1"},
        {'E', "046-2"},     {'F', "<12-21-26>"}, {'G', "13:05"},    {'H', "X-X-----"},  {'I', "--------"},
        {'K', "-------X"},  {'L', "250"},       {'M', "12"},        {'N', "345"},       {'O', "100"},
        {'P', "77"},        {'Q', "0"},         {'R', "4"},         {'S', "10"},        {'T', "1000"},
        {'U', "9"},         {'V', "24"},        {'W', "Anna"},      {'X', "ON "},       {'Y', "OFF"},
        {'Z', "OFF"},       {'0', "OFF"},       {'1', "OFF"},       {'2', "ON "},       {'8', "OFF"},
        {';', "OFF"},       {'(', "ON "},       {'3', "Annie"},     {'4', "<01-02-95>"}, {'5', "<03-04-70>"},
        {'6', "<05-06-27>"}, {'<', "DD-MM-YY"}, {'=', "OFF"},       {'>', "Nobody"},    {'?', "10"},
        {'@', "200"},       {'[', "500"},       {'\\', "Svenska"},  {']', "nice"},      {'$', "Street 1"},
        {'%', "Box 2"},     {'&', "Town 3"},    {'\'', "Female"},   {'!', "Z"},         {'*', "2"},
        {'+', "0"},         {')', ""},          {'7', ""},          {'9', ""},          {'x', "ON "},
    };
    for (const auto& c : cases) {
        r.t.out.gotoXY(1, 2);  // each text on a line of its own: none reaches the screen's edge
        // The full stop shows that the code took exactly its own two bytes. It matters most where
        // the expected text is empty, since a code that swallowed the next character would
        // otherwise pass.
        EXPECT_EQ(r.show(ctrlF(c.code) + "."), std::string(c.text) + ".") << c.code;
    }

    // A corrupt record neither divides by zero nor overflows.
    u.setUploads(-1);
    // Adding one to -1 would give a divisor of zero, and adding one to INT32_MAX would overflow 32
    // bits. The expected results are 10 and 0.
    u.setUploadsK(INT32_MAX);
    u.setDownloadsK(INT32_MAX);
    EXPECT_EQ(r.show(ctrlF('?') + "," + ctrlF('@')), "10,0");

    // With a forwarding name set, the code that showed prompt 489 shows that name, and the switch
    // next to it turns on. A name without a space is its own first name.
    u.setForwardTo("Bo");
    u.setName("Cher");
    EXPECT_EQ(r.show(ctrlF('>') + ctrlF('=') + ctrlF('W')), "BoON Cher");
}

TEST(ControlCodes, SystemCodes) {
    Rig r;
    auto u = r.info.user();
    u.setMsgArea(7);
    u.setFileArea(8);
    u.setElapsed(11);
    r.info.setTotalCalls(12345);
    r.info.setLastCaller("Bo Ek");
    r.info.setPageCount(2);
    r.info.setTimeLeft(42);
    r.info.setLineSpeed(9600);
    r.info.setEventTime("03:30");
    door::MsgInfoRecord msgInfo;
    msgInfo.setLowMsg(5);
    msgInfo.setHighMsg(900);
    msgInfo.setTotalMsgs(880);
    writeFile(r.dir / "msg" / "MSGINFO.BBS",
              std::string(reinterpret_cast<const char*>(msgInfo.data()), door::MsgInfoRecord::kSize));
    // Three whole records of 1016 bytes and a tail of 500: ^KH must count 3, leaving the partial
    // record out.
    writeFile(r.dir / "msg" / "USERS.BBS", std::string(3 * 1016 + 500, 'u'));

    const struct {
        char code;
        const char* text;
    } cases[] = {
        {'1', "7"},    {'2', "8"},          {'A', "12345"}, {'B', "Bo Ek"},   {'C', "880"},   {'D', "5"},
        {'E', "900"},  {'F', "2"},          {'G', "Wednesday"}, {'S', "Wed"}, {'s', "Wed"},   {'H', "3"},
        {'I', "14:00"}, {'J', "<12-23-26>"}, {'M', "11"},   {'N', "00"},      {'P', "00"},    {'O', "42"},
        {'R', "9600"}, {'V', "03:30"},      {'W', "03"},    {'Z', ""},        {'\x84', ""},
    };
    for (const auto& c : cases) {
        r.t.out.gotoXY(1, 2);  // each text on a line of its own: none reaches the screen's edge
        EXPECT_EQ(r.show(ctrlK(c.code) + "."), std::string(c.text) + ".") << c.code;
    }
}

TEST(ControlCodes, DataTextsAreShownAsTheyAreAndCodesSplitAcrossWrites) {
    Rig r;
    r.info.user().setName("`F12:Eve");
    // The caller's own data is never taken for a colour code.
    EXPECT_EQ(r.show(ctrlF('A')), "`F12:Eve");
    EXPECT_EQ(r.row(1, 1, 8), "`F12:Eve");
    EXPECT_EQ(r.screen.cell(1, 1).attr, 0x07);

    // The write ends between the two bytes of a code. The ^F is held back, neither sent nor drawn,
    // until the next write brings its letter.
    EXPECT_EQ(r.show("x\x06"), "x");
    EXPECT_TRUE(r.codes->pending());
    EXPECT_EQ(r.show("A!"), "`F12:Eve!");
    EXPECT_EQ(r.show("\x0B"), "");
    EXPECT_EQ(r.show("["), "");
    EXPECT_EQ(r.show("1"), "");
    // The fourth write completes colour 1F, with a lower-case digit. Coming from 0x07, only bold
    // and the blue background change, so no foreground number is sent.
    EXPECT_EQ(r.show("fz"), "\x1B[1;44mz");
    EXPECT_EQ(r.screen.cell(r.screen.cursorCol() - 1, 1).attr, 0x1F);
    r.prompts[123] = "P123";
    std::string sent = r.show("\x0B]1");
    sent += r.show("2");
    sent += r.show("3.");
    EXPECT_EQ(sent, "P123.");
}

TEST(ControlCodes, ColourCodeSetsTheAttributeForEveryTerminal) {
    const struct {
        Mode mode;
        const char* sent;
    } cases[] = {
        {Mode::Plain, "x"},
        {Mode::Ansi, "\x1B[1;44mx"},
        {Mode::Avatar, "\x16\x01\x1Fx"},
    };
    for (const auto& c : cases) {
        Rig r(c.mode);
        EXPECT_EQ(r.show("\x0B[1Fx"), c.sent);
        EXPECT_EQ(r.screen.cell(1, 1).attr, 0x1F);
        EXPECT_EQ(r.t.out.currentAttr(), 0x1F);
    }
    // Digits that are not hexadecimal count for nothing, and take their
    // place all the same.
    Rig r;
    // G counts as 0, so G2 makes 0x02, green. Exactly two places are taken: the "a" and "b" after
    // them are shown although they are hexadecimal digits too.
    EXPECT_EQ(r.show("\x0B[G2ab"), "\x1B[32mab");
    EXPECT_EQ(r.t.out.currentAttr(), 0x02);
}

TEST(ControlCodes, PromptsShowWithTheirColour) {
    Rig r;
    // Unlike the caller's own data, prompt text has its colour codes carried out. The number is
    // decimal: 14 becomes attribute 0x0E and 10 becomes 0x0A.
    r.prompts[123] = "`A14:Hello";
    r.prompts[117] = "`A10:ON ";
    r.info.user().setAttribute(0x08);
    const std::string sent = r.show("\x0B]123 \x06X");
    EXPECT_EQ(r.row(1, 1, 9), "Hello ON ");
    EXPECT_EQ(r.screen.cell(1, 1).attr, 0x0E);
    EXPECT_EQ(r.screen.cell(7, 1).attr, 0x0A);
    EXPECT_EQ(sent.find('`'), std::string::npos);
    EXPECT_EQ(lantra::testing::mirrorDiffs(sent, r.screen, 1, 1), "");

    // Prompt 0, a number that is no number, an unknown prompt: nothing.
    EXPECT_EQ(r.show("\x0B]000|\x0B]x1y|\x0B]999|"), "|||");
}

TEST(ControlCodes, PromptsThatNameThemselvesComeToAnEnd) {
    Rig r;
    r.prompts[5] = "a\x0B]005";
    r.prompts[6] = "\x0BS";  // a code inside a prompt
    const std::string sent = r.show("\x0B]005.\x0B]006");
    // Each level shows its "a"; past the limit the prompt is shown as it
    // reads (what follows its ^K glyph placed where the screen has it: a VT
    // terminal draws no glyph there).
    EXPECT_EQ(sent, std::string(door::ControlCodes::kMaxPromptNesting, 'a') + "a\x0B\x1B[1;7H]005.Wed");
    EXPECT_FALSE(r.codes->collecting());
}

TEST(ControlCodes, CentringMeasuresTheExpandedText) {
    Rig r;
    r.info.user().setName("Bob Smith");  // 9 characters
    r.screen.gotoXY(1, 5);
    // The literal is split because a hexadecimal escape takes in all the digits that follow:
    // "\x06A" would be one character, 0x6A. Other literals here are split for the same reason.
    r.t.out.write("`C:\x06" "A");
    EXPECT_EQ(r.row(5, 37, 9), "Bob Smith");
    // Measuring starts no collector: the file name is still collected
    // when the text is shown, and "ab|cd" is what was measured.
    r.screen.gotoXY(1, 6);
    r.t.out.write("`C:\x0B!ab|cd");
    // Column 39 fits the five measured characters, 41 - 5 / 2 with the fraction dropped, just as
    // nine gave 41 - 4 = 37. The two characters actually shown would have started in column 40.
    EXPECT_EQ(r.row(6, 39, 2), "cd");
    EXPECT_FALSE(r.codes->collecting());
}

// ---------------------------------------------------------------- waits, beeps, hang-up

TEST(ControlCodes, WaitsBeepsAndHangUp) {
    Rig r;
    const platform::TimeMs start = r.clock.nowMs();
    // The keys arrive five seconds into the rig's own clock. ^A has to wait for them, which moves
    // that clock on, and the typed "x" must not reach the output.
    r.keyboard.type("x\r", start + 5000);
    EXPECT_EQ(r.show("a\x01" "b"), "ab");
    EXPECT_EQ(r.clock.nowMs(), start + 5000);

    EXPECT_EQ(r.show("c\x17" "d"), "cd");
    EXPECT_EQ(r.clock.nowMs(), start + 6000);

    r.screen.gotoXY(1, 2);
    // The beep goes to the caller but draws nothing, and ^Z is neither sent nor drawn, so the
    // cursor stays in column 1.
    EXPECT_EQ(r.show("\x07\x1A"), "\x07");
    EXPECT_EQ(r.screen.cell(1, 2).ch, ' ');
    EXPECT_EQ(r.screen.cursorCol(), 1);

    // A local logon must leave the line alone; the same code, here in lower case, drops DTR once
    // the caller is remote.
    r.t.state.localLogon = true;
    r.show("\x0BX");
    EXPECT_TRUE(r.line.dtr());
    r.t.state.localLogon = false;
    r.show("\x0Bx");
    EXPECT_FALSE(r.line.dtr());
}

TEST(ControlCodes, ClearToEndOfLine) {
    Rig r;
    r.t.out.write("abcdef\r");
    EXPECT_EQ(r.show("ab\x0B\\"), "ab\x1B[K");
    EXPECT_EQ(r.row(1, 1, 6), "ab    ");
}

// ---------------------------------------------------------------- commands

TEST(ControlCodes, CommandsRunOnlyWhenTheBbsAllowsThem) {
    Rig r;
    r.t.out.write("keep");
    // While commands are not allowed only the ^X itself disappears, and the command text with its
    // bar is shown as ordinary text.
    EXPECT_EQ(r.show("\x18" "DIR /W|x"), "DIR /W|x");
    EXPECT_TRUE(r.commands.empty());

    r.configImage.setCommandCodesAllowed(true);
    r.screen.gotoXY(1, 3);
    EXPECT_EQ(r.show("\x18" "C:\\BIN\\TOOL.EXE *N|y"), "y");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0], "C:\\BIN\\TOOL.EXE *N");
    // The command's screen is gone again and the cursor is back.
    EXPECT_EQ(r.row(1, 1, 4), "keep");
    EXPECT_EQ(r.row(3, 1, 2), "y ");

    // Split across writes, with a backtick starting a colour code inside.
    r.show("\x18" "RUN`F2:");
    r.show(" A|");
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[1], "RUN A");
}

TEST(ControlCodes, UnclosedCollectorsStayBoundedAndEndWithTheLine) {
    Rig r;
    r.configImage.setCommandCodesAllowed(true);
    // A stray ^K! or ^X does not swallow the rest of the session.
    EXPECT_EQ(r.show("\x0B!NAME never closed\r\nnext"), "\r\nnext");
    EXPECT_EQ(r.show("\x18" "never closed\rnext"), "\rnext");
    EXPECT_FALSE(r.codes->collecting());

    // A very long command line is cut at the limit.
    r.show("\x18" + std::string(100000, 'c'));
    r.show("|");
    // A count of one also proves that the unclosed command above was not run.
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0], std::string(door::ControlCodes::kCollectLimit, 'c'));
}

TEST(ControlCodes, StrayControlCharactersDoNotHurt) {
    Rig r;
    // Enter presses are queued beforehand because the stream holds ^A, which waits for a key;
    // without them the test could be left waiting.
    r.keyboard.type(std::string(64, '\r'));
    std::string text;
    // 37 is odd, so 256 steps in a row reach each byte value once, and 4096 steps go through them
    // all 16 times in a scrambled order.
    for (int i = 0; i < 4096; ++i) text.push_back(static_cast<char>((i * 37 + 11) % 256));
    text += "\r\n\r\n\r\n\r\n";
    r.t.out.write(text);
    // Whatever the stream left open has been closed by the line ends.
    EXPECT_FALSE(r.codes->collecting());
    EXPECT_FALSE(r.codes->pending());
    EXPECT_EQ(r.show("\x1B[0mok"), "\x1B[0m\x1B[0;37;40mok");  // the reset followed by the colours meant
}

// ---------------------------------------------------------------- the BBS's files

TEST(ControlCodes, MessageBaseFilesMissingEmptyOrShort) {
    const struct {
        const char* what;
        std::optional<std::string> msgInfo, users;
        const char* c;
        const char* d;
        const char* e;
        const char* h;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt, "0", "0", "0", "0"},
        {"empty", std::string(), std::string(), "0", "0", "0", "0"},
        {"short", std::string("\x05\x01\x09", 3), std::string(1015, 'u'), "0", "261", "9", "0"},
        {"longer", std::string("\x01\x00\x02\x00\x03\x00\xFF\xFF", 8), std::string(2032, 'u'), "3", "1", "2",
         "2"},
    };
    for (const auto& c : cases) {
        Rig r;
        // Written in mixed case here and in capitals in the system code test; both must be found,
        // also where the file system tells case apart.
        if (c.msgInfo) writeFile(r.dir / "msg" / "MsgInfo.Bbs", *c.msgInfo);
        if (c.users) writeFile(r.dir / "msg" / "Users.Bbs", *c.users);
        EXPECT_EQ(r.show("\x0B" "C," "\x0B" "D," "\x0B" "E," "\x0B" "H"),
                  std::string(c.c) + "," + c.d + "," + c.e + "," + c.h)
            << c.what;
    }
}

TEST(ControlCodes, GroupNamesFromTheStartOrTheBbsDirectory) {
    // Lays the records end to end as in a group file. A group's number is its place counted from
    // 1, so 2 picks "Games" from the first list.
    auto groupFile = [](std::vector<std::string> names) {
        std::string bytes;
        for (const auto& n : names) {
            door::GroupRecord g;
            g.setName(n);
            bytes.append(reinterpret_cast<const char*>(g.data()), door::GroupRecord::kSize);
        }
        return bytes;
    };
    Rig r;
    auto u = r.info.user();
    const auto names = [&](uint16_t fileGroup, uint16_t msgGroup) {
        u.setFileGroup(fileGroup);
        u.setMsgGroup(msgGroup);
        return r.show("\x06#|\x06)");
    };
    EXPECT_EQ(names(1, 1), "|");  // no files at all
    writeFile(r.dir / "bbs" / "FGROUPS.RA", groupFile({"Files", "Games"}));
    writeFile(r.dir / "bbs" / "MGROUPS.RA", groupFile({"Local"}) + std::string(100, 'x'));
    EXPECT_EQ(names(2, 1), "Games|Local");
    EXPECT_EQ(names(0, 2), "|");  // group 0, and a record cut short
    EXPECT_EQ(names(3, 300), "|");
    // The start directory wins over the BBS directory, and the choice is made per file: the
    // message groups still come from the BBS directory. Files change between calls here, so names
    // kept from an earlier read would fail.
    writeFile(r.dir / "start" / "FGROUPS.RA", groupFile({"Node files"}));
    EXPECT_EQ(names(1, 1), "Node files|Local");
    writeFile(r.dir / "bbs" / "MGROUPS.RA", "");
    EXPECT_EQ(names(1, 1), "Node files|");
}

TEST(ControlCodes, UninstalledOnDestruction) {
    Rig r;
    r.codes.reset();
    // Shown as text; what follows a glyph not every terminal draws is placed.
    EXPECT_EQ(r.show("\x06" "A"), "\x06\x1B[1;2H" "A");
}
