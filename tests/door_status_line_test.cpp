/*
 * Checks the sysop's two-line status display: the text of the numbered pages, the caller's age
 * shown on one of them, and what is drawn locally as opposed to sent down the line. The text tests
 * change the exit information, modem and paging state of a started door, then ask for a page and
 * compare it with a line laid out by column. Both sides must have lost their trailing spaces
 * before they are compared. The drawing tests go through showStatusLine(), doorWatch() or function
 * keys and read the screen cells back.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "door/status_line.h"
#include "support/board_fixture.h"
#include "support/exit_info_layout.h"
#include "platform/keyboard.h"

using namespace lantra;
using namespace lantra::testing;
using lantra::testing::Session;
namespace scan = platform::scan;

namespace {

// An 80-column line with texts placed at 1-based columns; later texts
// overwrite earlier ones. Trailing spaces are dropped, as page() leaves them.
std::string placed(std::vector<std::pair<int, std::string>> texts) {
    std::string line(80, ' ');
    // Columns start at 1, so a column of 0 would wrap to a huge index and make replace() throw. A
    // text that runs past column 80 makes the line longer instead of being cut.
    for (const auto& [col, text] : texts) line.replace(static_cast<size_t>(col - 1), text.size(), text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Leading spaces stay, because the centring check for page 6 counts them.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The result is 80 characters long, blanks included, so column c is at index c - 1: substr(56, 12)
// reads columns 57 to 68.
std::string rowText(const platform::CellScreen& screen, int row) {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += static_cast<char>(screen.cell(col, row).ch);
    return s;
}

// The session comes from the fixture, and s only points to it, so it must not be used once f is
// gone. doorStart() has already run when the constructor returns, so a test can change the exit
// information at once.
struct Started {
    BoardFixture f;
    Session* s;
    explicit Started(const std::string& description) : f(description) {
        s = &f.makeSession();
        s->kit->doorStart();
    }
    door::DoorKit& kit() { return *s->kit; }
    // Trims both lines to match placed(). A test that needs the full width has to ask
    // kit().statusLine() itself.
    door::StatusPage page(int n) {
        door::StatusPage p = kit().statusLine().page(n);
        return {trimmed(p.first), trimmed(p.second)};
    }
};

}  // namespace

namespace lantra::door {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// StatusPage. In the unnamed namespace above it would be passed over.
void PrintTo(const StatusPage& p, std::ostream* os) { *os << "{\"" << p.first << "\", \"" << p.second << "\"}"; }
}  // namespace lantra::door

TEST(StatusLine, PageOne) {
    Started t("1 busy name=\"Tess Tester\" city=Lund speed=38400 security=100 timeleft=60");
    auto& info = t.kit().exitInfo();
    // With this off, the speed is shown bare as "38400", without a suffix.
    info.setErrorFreeConnect(false);
    EXPECT_EQ(t.page(1), (door::StatusPage{placed({{1, "Tess Tester of Lund at 38400 bps"}, {59, "[PAGE ON]"},
                                                  {70, "[Line: 1]"}}),
                                           placed({{1, "Security: 100   Time: 60 mins"}, {44, "[ANSI]"},
                                                   {70, "[F9]=Help"}})}));

    // A long name and town: [EMSI] cuts at column 50, [PAGE at column 57.
    info.user().setName(std::string(35, 'N'));
    info.user().setLocation(std::string(25, 'L'));
    info.setErrorFreeConnect(true);
    t.kit().modem().setErrorFreeSuffix("ARQ");
    info.setEmsiSession(true);
    info.setSysopNext(true);
    // The largest 16-bit level fills the five places of the number. The level 100 above is padded
    // to the same width, so "Time:" starts in column 17 both times.
    info.user().setSecurity(65535);
    t.s->terminal->state.avatarMode = true;
    t.kit().paging().setPagingMode(2);
    // The parts add up to 35 + 4 + 25 + 17 = 81 characters, far past the column where the [EMSI]
    // mark cuts the line.
    const std::string head = std::string(35, 'N') + " of " + std::string(25, 'L') + " at 38400/ARQ bps";
    EXPECT_EQ(t.page(1).first,
              placed({{1, head.substr(0, 50)}, {52, "[EMSI]"}, {59, "[PAGE OFF]"}, {70, "[Line: 1]"}}));
    EXPECT_EQ(t.page(1).second, placed({{1, "Security: 65535 Time: 60 mins"}, {39, "[SN]"}, {44, "[ANSI]"},
                                        {51, "[AVT]"}, {70, "[F9]=Help"}}));

    // A suffix with its own slash gets no second one; RIP replaces both marks.
    info.setEmsiSession(false);
    t.kit().modem().setErrorFreeSuffix("/V42");
    info.user().setName("Al");
    info.user().setLocation("Ry");
    // avatarMode is still on from the block above, so it is RIP mode that makes [AVT] disappear.
    info.setRipMode(true);
    EXPECT_EQ(t.page(1).first, placed({{1, "Al of Ry at 38400/V42 bps"}, {59, "[PAGE OFF]"}, {70, "[Line: 1]"}}));
    EXPECT_EQ(t.page(1).second,
              placed({{1, "Security: 65535 Time: 60 mins"}, {39, "[SN]"}, {44, "[RIP]"}, {70, "[F9]=Help"}}));
}

TEST(StatusLine, OtherPages) {
    Started t("1 busy name=\"Tess Tester\" city=Lund speed=38400");
    auto& info = t.kit().exitInfo();
    // The setters of this local object reach the record itself: the setComment() further down
    // changes what page 4 shows.
    auto user = info.user();
    // One digit too many on purpose. The label takes columns 1 to 8, which leaves 15 characters
    // before "Last Call" in column 24, so the final 2 is dropped.
    user.setVoicePhone("046-123456789012");
    user.setDataPhone("046-99");
    user.setLastTime("21:15");
    // Dates are stored as month-day-year and shown as day, month name, year: 12-20-26 becomes
    // 20-Dec-26.
    user.setLastDate("12-20-26");
    user.setFirstDate("01-02-99");
    user.setBirthDate("12-31-99");
    user.setTimesCalled(321);
    user.setUploadsK(12), user.setUploads(3), user.setDownloadsK(456), user.setDownloads(7);
    // Flags are drawn with the lowest bit on the left: 5 sets bits 0 and 2 and gives X-X-----,
    // while 0x80 marks only the last place.
    user.setFlags(0, 0), user.setFlags(1, 5), user.setFlags(2, 0x80), user.setFlags(3, 0xFF);
    user.setMsgsPosted(44), user.setHighRead(1234), user.setGroup(3), user.setCredit(250);
    user.setHandle("Tessie");
    info.setLastCaller("Bo Bengtsson");
    info.setTotalCalls(98765);
    user.setComment("   ");
    info.setEventStatus(0);

    EXPECT_EQ(t.page(2).first, placed({{1, "Voice#: 046-12345678901"}, {24, "Last Call    : 21:15 on 20-Dec-26"},
                                       {57, "  First Call : 02-Jan-99"}}));
    EXPECT_EQ(t.page(2).second, placed({{1, "Data #: 046-99"}, {23, "Times Called : 321"}, {48, "Age : 26"},
                                        {59, "Birthdate : 31-Dec-99"}}));
    EXPECT_EQ(t.page(3).first, placed({{1, "UpLoads: 12k, 3 files"}, {33, "Downloads: 456k, 7 files"}}));
    EXPECT_EQ(t.page(3).second,
              "Flags: (A):--------  (B):X-X-----  (C):-------X  (D):XXXXXXXX");
    // A comment of only spaces adds nothing.
    EXPECT_EQ(t.page(4), (door::StatusPage{placed({{1, "Last Caller: Bo Bengtsson    Total System Calls : 98765"},
                                                  {68, "[Time:14:00]"}}),
                                           "Next Event: none, errlvl: 0"}));
    user.setComment("  owes a postcard ");
    info.setEventStatus(1);
    info.setEventTime("03:30");
    info.setEventErrorLevel(7);
    EXPECT_EQ(t.page(4).second, "Next Event: 03:30, errlvl: 7, Com: owes a postcard");

    // The name ends in column 65 whatever its length: seven letters would start at 66 - 7 = 59. An
    // empty name would leave nothing to check, hence the assertion.
    const std::string language = t.kit().language().languageName();
    ASSERT_FALSE(language.empty());
    EXPECT_EQ(t.page(5).first, placed({{1, "Msgs posted    : 44"}, {30, "Highread : 1234"},
                                       {66 - static_cast<int>(language.size()), language}, {68, "Group : 3"}}));
    EXPECT_EQ(t.page(5).second, placed({{1, "Netmail credit : 250"}, {30, "Handle   : Tessie"}}));

    // Page 6: two centred lines of fixed lengths.
    const door::StatusPage six = t.page(6);
    // 61 / 2 is cut to 30, so the text follows 10 spaces and the line ends at 71. For the second
    // line it is 40 - 36 + 72 = 76.
    EXPECT_EQ(six.first.size(), 40 - 61 / 2 + 61u);
    EXPECT_EQ(six.second.size(), 40 - 72 / 2 + 72u);
    EXPECT_EQ(six.first.find_first_not_of(' '), 40 - 61 / 2u);

    // Page 7: EMSI software with its last word moved to the second line.
    EXPECT_EQ(t.page(7).first.size(), 29u);
    EXPECT_EQ(t.page(7).second, "");
    info.setEmsiSession(true);
    info.setEmsiSoftware("Frontdoor Mailer 2.33");
    info.setEmsiRequests("HAT,FNC");
    // The software name starts at index 16 of the first line and its version at index 14 of the
    // second. The requests take indexes 72 to 78, which makes the line exactly 79 long.
    const door::StatusPage seven = t.page(7);
    EXPECT_EQ(seven.first.substr(16), "Frontdoor Mailer");
    EXPECT_EQ(seven.second.substr(14, 4), "2.33");
    EXPECT_EQ(seven.second.size(), 79u);
    EXPECT_EQ(seven.second.substr(72), "HAT,FNC");

    EXPECT_EQ(t.page(8), (door::StatusPage{"", ""}));
    EXPECT_EQ(t.page(9).first, "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS");
    // Asked of the kit directly, since t.page() would strip any trailing spaces and could report a
    // shorter line.
    EXPECT_EQ(t.kit().statusLine().page(9).second.size(), 79u);
    EXPECT_EQ(t.page(10), (door::StatusPage{"", ""}));
}

TEST(StatusLine, CallerAgeUsesACenturyWindow) {
    platform::DosDateTime today;
    today.year = 2026, today.month = 12, today.day = 23;
    // Dates are month-day-year. Seen from 2026, year 26 is 2026 and year 27 is 1927, which gives
    // 99. A birthday counts from the day itself: 12-23-00 gives 26, 12-24-00 still 25. Impossible
    // dates, and ones later this year, give 0.
    const struct {
        const char* birth;
        int age;
    } cases[] = {
        {"12-31-99", 26},  // two-digit years alone would give 0
        {"01-01-00", 26}, {"12-23-00", 26}, {"12-24-00", 25}, {"06-15-26", 0}, {"12-24-26", 0},
        {"01-01-27", 99}, {"13-01-80", 0},  {"00-10-80", 0},  {"02-32-80", 0}, {"ab-cd-ef", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(door::callerAge(c.birth, today), c.age) << c.birth;
}

TEST(StatusLine, DrawnOnTheLocalScreenOnly) {
    Started t("1 busy name=\"Tess Tester\" city=Lund speed=38400 timeleft=60 statusline=10");
    auto& kit = t.kit();
    auto& screen = t.s->screen;
    auto& config = kit.config();
    // Yellow on blue packs into the attribute 0x1E, the background in the high half.
    config.setStatusLineForeground(14), config.setStatusLineBackground(1);
    // 12 on 0 would be 0x0C; the mark is expected as 0x8C, with the blink bit added.
    config.setWantsChatForeground(12), config.setWantsChatBackground(0);
    kit.exitInfo().setWantsChat(true);
    // Drops what the start of the door sent, so the searches at the end see only output from here
    // on.
    t.s->line.clearSent();
    // Puts the cursor on a row the status line is about to take, so that it has to be moved out.
    screen.gotoXY(5, 25);
    kit.showStatusLine(1);
    const door::StatusPage p = kit.statusLine().page(1);
    for (int col = 1; col <= 80; ++col) {
        const bool chat = col >= 57 && col < 57 + 12;
        const char first = col <= static_cast<int>(p.first.size()) ? p.first[col - 1] : ' ';
        EXPECT_EQ(screen.cell(col, 24), (platform::Cell{static_cast<uint8_t>(first), 0x1E})) << col;
        if (!chat) {
            const char second = col <= static_cast<int>(p.second.size()) ? p.second[col - 1] : ' ';
            EXPECT_EQ(screen.cell(col, 25), (platform::Cell{static_cast<uint8_t>(second), 0x1E})) << col;
        }
    }
    EXPECT_EQ(rowText(screen, 25).substr(56, 12), "[WANTS CHAT]");
    EXPECT_EQ(screen.cell(57, 25).attr, 0x8C);
    // The cursor leaves the status line's rows; the window is rows 1 to 23.
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(screen.cursorCol(), 5);
    EXPECT_EQ(screen.windowBottom(), 23);

    // Minutes and the chat mark follow without a full redraw.
    screen.setCell(1, 25, {'#', 7});
    kit.exitInfo().setTimeLeft(7);
    kit.doorWatch();
    // The minutes start in column 23. The spaces after "7 mins" matter: they prove that the last
    // letter of the longer "60 mins" was wiped.
    EXPECT_EQ(rowText(screen, 25).substr(22, 10), "7 mins    ");
    EXPECT_EQ(screen.cell(1, 25).ch, '#');

    // Page 4's clock once a minute.
    kit.showStatusLine(4);
    EXPECT_EQ(rowText(screen, 24).substr(67, 12), "[Time:14:00]");
    // After 59 seconds the old time must still stand; two more make 61 and bring the new minute.
    t.s->clock.advance(59 * 1000);
    kit.doorWatch();
    EXPECT_EQ(rowText(screen, 24).substr(67, 12), "[Time:14:00]");
    t.s->clock.advance(2 * 1000);
    kit.doorWatch();
    EXPECT_EQ(rowText(screen, 24).substr(67, 12), "[Time:14:01]");

    // Page 10 blanks the rows in attribute 7 and gives them back.
    kit.showStatusLine(10);
    EXPECT_EQ(trimmed(rowText(screen, 24)), "");
    EXPECT_EQ(screen.cell(1, 24).attr, 7);
    EXPECT_EQ(screen.windowBottom(), 25);
    EXPECT_EQ(kit.statusLineMode(), 10);
    // Hidden again: nothing is rewritten.
    screen.setCell(3, 25, {'x', 7});
    kit.showStatusLine(10);
    kit.showStatusLine(20);
    EXPECT_EQ(screen.cell(3, 25).ch, 'x');

    // Not a byte of any of it went to the caller.
    EXPECT_EQ(t.s->line.sent().find("Security"), std::string::npos);
    EXPECT_EQ(t.s->line.sent().find("WANTS"), std::string::npos);
}

TEST(StatusLine, FunctionKeysSwitchPagesAndTheRecordTakesThePageBack) {
    BoardFixture f("1 busy name=\"Tess Tester\" city=Lund speed=38400 statusline=1");
    Session& s = f.makeSession();
    std::vector<std::string> seen;
    for (int n = 1; n <= 9; ++n) {
        // A function key arrives as character 0 plus a scan code. The codes for F1 to F9 are
        // consecutive, so F1 + n - 1 is the key for page n.
        s.keyboard.press({0, static_cast<uint8_t>(scan::F1 + n - 1)}, s.at(2 + n));
        // Reads the row halfway between two key presses, when page n has been drawn and the next
        // key has not yet come.
        s.when(s.at(2.5 + n), [&s, &seen] { seen.push_back(trimmed(rowText(s.screen, 24))); });
    }
    // Leaves page 3 showing at the end, so the record check below can tell the sysop's page from
    // the caller's page 1.
    s.keyboard.press({0, scan::F1 + 2}, s.at(20));
    s.line.feed("\x1B", s.at(21));
    EXPECT_EQ(s.run(), 0);
    ASSERT_EQ(seen.size(), 9u);
    // The pages are composed again after the run. Page 4 has the clock in its first line, so the
    // comparison holds only while the whole run stays within one minute.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(seen[n - 1], trimmed(s.kit->statusLine().page(n).first)) << n;
    EXPECT_NE(seen[0].find("Tess Tester of Lund"), std::string::npos);
    // The program hands back the page the caller came with, whatever the
    // sysop chose meanwhile.
    EXPECT_EQ(static_cast<uint8_t>(readFile(f.exitInfoFile())[exit_info::kStatusLinePage]), 1);
    EXPECT_EQ(s.line.sent().find("Tess Tester of Lund"), std::string::npos);
    EXPECT_EQ(s.line.sent().find("[F9]=Help"), std::string::npos);
}
