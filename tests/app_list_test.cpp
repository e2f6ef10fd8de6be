// The node list in a whole door session: layout and colours, scrolling,
// redraws from the files, the ways the program ends and the terminal check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "door/records.h"
#include "lib/board.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "support/scripted_screens.h"
#include "support/board_fixture.h"
#include "support/session.h"
#include "support/vterm_mirror.h"
#include "term/output.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::Session;
using testing::Snapshot;
using testing::TempBoard;
using testing::kListShown;
using testing::trimRight;

// The single vertical line of code page 437, which separates the cells of the title row and of the
// footer.
constexpr char kTee = '\xB3';

// Fills up on the right and never cuts: a text longer than the column comes back whole and would
// push the following columns along. Expected values therefore have to be given already cut, as the
// 20-character city in the ListViews cases is.
std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The right-aligned counterpart for numbers, with the same rule that a longer text is returned
// uncut. Node 3 in a width of 3 becomes two blanks and the digit.
std::string padLeftTo(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// A user entry's first line as the column layout gives it: number 1-3,
// name 5-39, city 41-60, speed 62-67, calls 69-73, flags 74-79.
std::string userLine(int node, const std::string& name, const std::string& city, const std::string& speed,
                     int calls, const std::string& flags = "      ") {
    // The widths and single blanks add up to 3+1+35+1+20+1+6+1+5 = 73 characters, so the flags
    // begin at column 74 with no separator of their own. A flags text therefore has to bring its
    // leading blank, and its second character stands under the Q heading in column 75.
    return padLeftTo(std::to_string(node), 3) + " " + pad(name, 35) + " " + pad(city, 20) + " " +
           padLeftTo(speed, 6) + " " + padLeftTo(std::to_string(calls), 5) + flags;
}

// Trailing blanks are dropped, so an empty row compares equal to "" and expected texts need no
// filling up to 80 columns. Colours are not part of this comparison and have to be checked with
// attr().
std::string rowText(const Snapshot& shot, int row) { return trimRight(shot.row(row)); }

// The search goes on one character after each hit and not after its end, so overlapping hits would
// count as well. An empty needle must not be passed, as it is found at every position.
int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Every list drawing ends with the footer, whose time-left text is sent once.
int footersSent(const std::string& sent) { return count(sent, "(Time left: "); }

// Reads the number in columns 1-3 of row 5, where the first entry stands. stoi skips the leading
// blanks, so " 10" gives 10, but it throws when the cell is empty, which ends the test with an
// exception instead of a wrong number.
int topNodeShown(const Snapshot& shot) { return std::stoi(shot.text(1, 5, 3)); }

// The built-in board cut down to its first nodes.
std::string firstNodesOfDefault(int nodes) {
    // Goes through the description line by line and copies what is kept, so the system line and
    // other lines without a leading number survive unchanged and in their order.
    std::string out;
    const std::string text(tools::defaultDescriptionText());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline. Taking the end of the text then makes pos run past
        // the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const bool nodeLine = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
        // rfind with position 0 can only match at the start of the line, so it works as a prefix
        // test. All message lines go, whatever nodes they name.
        if (line.rfind("message", 0) == 0) continue;
        // stoi reads the leading digits and stops at the blank after them: with nodes = 5 a line
        // beginning "12 " gives 12 and is dropped, one beginning "5 " stays.
        if (nodeLine && std::stoi(line) > nodes) continue;
        out += line + "\n";
    }
    return out;
}

// An empty difference is the pass; otherwise the text of the difference is printed. As a macro and
// not a function, it makes a failure report the line of the test that used it.
#define EXPECT_MIRRORED(shot) EXPECT_EQ("", (shot).mirrorDiff())

// ---------------------------------------------------------------------------
// Layout and colours

TEST(ListScreen, DefaultBoardFirstPageLayoutAndColours) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    std::vector<Snapshot> shots;
    // Keys and snapshots are only scheduled here; they take place while run() plays the session.
    // The vector is filled from inside run(), so its size has to be asserted before an element is
    // used.
    testing::snapshotAt(s, s.at(5), shots);
    s.line.feed("\x1B", s.at(10));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_MIRRORED(shot);

    // Title: white on blue, product name light cyan, the rest of the row blue.
    EXPECT_EQ(std::string(" \xF0 ") + pad("Lantra Test BBS", 42) + kTee + " ", shot.text(1, 1, 47));
    EXPECT_EQ("Marblecrest Lantra/Pro 1.0G1", shot.text(48, 1, 28));
    for (int col : {1, 3, 20, 46, 47}) EXPECT_EQ(0x1F, shot.attr(col, 1)) << col;
    for (int col : {48, 75}) EXPECT_EQ(0x1B, shot.attr(col, 1)) << col;
    // The mask keeps the three background bits of the attribute. The cell is blank, so its
    // foreground colour cannot be seen and is left open.
    EXPECT_EQ(0x10, shot.attr(80, 1) & 0x70);
    EXPECT_EQ("", rowText(shot, 2));

    EXPECT_EQ("No. " + pad("Name", 35) + " " + pad("City", 20) + " " + pad("Speed", 6) + " " + pad("Calls", 5) + " Q",
              rowText(shot, 3));
    EXPECT_EQ(0x0E, shot.attr(1, 3));
    // Column 75 is the Q, the last heading a viewer without the sysop columns gets.
    EXPECT_EQ(0x0E, shot.attr(75, 3));
    // Rows of the code page 437 horizontal line, one run under each heading and as wide as the
    // column.
    const auto rule = [](int n) { return std::string(static_cast<size_t>(n), '\xC4'); };
    EXPECT_EQ(rule(3) + " " + rule(35) + " " + rule(20) + " " + rule(6) + " " + rule(5) + " " + rule(1),
              rowText(shot, 4));
    EXPECT_EQ(0x0C, shot.attr(1, 4));
    EXPECT_EQ(0x0C, shot.attr(75, 4));

    // One entry of two screen rows; row is the first of them. Nodes without a user to describe
    // have an empty second line, which must then be blank on the screen too.
    struct Entry {
        int row;
        std::string first, second;
        uint8_t textAttr;  // attribute of column 5 on the first line
    };
    // Four blanks put the corner under the first letter of the name: corner in column 5, line in
    // column 6, a blank, and the activity text from column 8. The colour checks below look at just
    // these columns.
    const std::string lead = "    \xC0\xC4 ";
    const std::vector<Entry> entries = {
        {5, userLine(1, "Tess Tester", "Lund, Sweden", "38400", 17),
         lead + "Is looking who are on the other lines using Marblecrest Lantra/Pro", 0x0F},
        {7, userLine(2, "Anna Berg", "Lund, Sweden", "28800", 412, " Q    "), lead + "Reading the news", 0x0F},
        {9, userLine(3, "Bo Ek", "Malmo, Sweden", "14400", 58), lead + "Up- or downloading files", 0x0F},
        {11, "  4 Running the nightly maintenance", "", 0x08},
        {13, "  5 * There is someone logging on *", "", 0x0C},
        {15, userLine(6, "Carl Dahl", "Uppsala, Sweden", "2400", 9), lead + "RemoteAccess Status Description: Testing",
         0x0F},
        {17, userLine(7, "Nils Nyman", "Kiruna, Sweden", "19200", 1), lead + "Is a new user logging on", 0x0F},
        // Hidden, but the viewer is no sysop: shown in full.
        {19, userLine(8, "Sam Sysop", "Lund, Sweden", "Local", 999), lead + "Looking after the board", 0x0F},
        {21, "  9 The mailer is waiting for calls on node 9", "", 0x08},
    };
    // Nine entries of two rows each fill rows 5 to 22: entry k starts at row 5 + 2 * (k - 1),
    // which puts node 9 on row 21.
    for (const Entry& e : entries) {
        SCOPED_TRACE("row " + std::to_string(e.row));
        EXPECT_EQ(trimRight(e.first), rowText(shot, e.row));
        EXPECT_EQ(trimRight(e.second), rowText(shot, e.row + 1));
        // Column 1 belongs to the node number, which is white (0x0F) on every entry, also where
        // the text beside it is dark grey (0x08) or light red (0x0C).
        EXPECT_EQ(0x0F, shot.attr(1, e.row));
        EXPECT_EQ(e.textAttr, shot.attr(5, e.row));
        // The colours of the second line are only looked at where there is one: light red for the
        // corner and its line, light cyan for the text.
        if (!e.second.empty()) {
            EXPECT_EQ(0x0C, shot.attr(5, e.row + 1));
            EXPECT_EQ(0x0C, shot.attr(6, e.row + 1));
            EXPECT_EQ(0x0B, shot.attr(8, e.row + 1));
        }
    }
    EXPECT_EQ("", rowText(shot, 23));
    // Row 24 is the ticker line: the board's script opens by fading in its
    // welcome.
    EXPECT_EQ("Welcome to Lantra Test BBS", rowText(shot, 24));

    // Footer: more below, nothing above, cursor inside "( )", 60 minutes left.
    const std::string footer = std::string(" \x1F ") + kTee + "   " + kTee + " H)elp " + kTee + " M)enu " + kTee +
                               " ESC Quit " + kTee + " ( )";
    // Counted along this text, the mark for more below is in column 2, the mark for more above
    // would be in column 6, and the H of the help key is in column 10. The scrolling tests read
    // the same two mark columns.
    EXPECT_EQ(footer, shot.text(1, 25, static_cast<int>(footer.size())));
    // The 18 characters run from column 62 to 79, so column 80 of the last row stays unwritten.
    EXPECT_EQ("(Time left:  1:00)", shot.text(62, 25, 18));
    EXPECT_EQ(0x1F, shot.attr(1, 25));
    EXPECT_EQ(0x1C, shot.attr(10, 25));  // the H of H)elp
    EXPECT_EQ(0x1F, shot.attr(11, 25));
    EXPECT_EQ(0x1B, shot.attr(62, 25));
    EXPECT_EQ(0x10, shot.attr(50, 25) & 0x70);
    EXPECT_EQ(25, shot.screen.cursorRow());
    // The cursor rests on the blank between the brackets, so its left and right neighbours are
    // compared instead of a fixed column.
    EXPECT_EQ('(', shot.screen.cell(shot.screen.cursorCol() - 1, 25).ch);
    EXPECT_EQ(')', shot.screen.cell(shot.screen.cursorCol() + 1, 25).ch);
}

// Sysop columns, the hidden flag and the HANDLE and SHOWSYS switches.
constexpr const char* kFlagBoard = R"(system name="Flag BBS" sysop="Sam Sysop"
1 busy name="%VIEWER%" handle=Viewer city=Lund speed=38400 calls=5 security=100
2 busy name="Anna Berg" handle=Annie city="Helsingborg-Ramlosa-Bad" speed=28800 calls=412 flags=quiet,chat
3 busy name="Hidden Harry" handle=Harry city=Ystad speed=2400 calls=1 flags=hidden touch=RAXIT$.0 doing="Hiding"
4 busy name="Abcdefghij Klmnopqrst Uvwxyzabcd Ef" handle="Zyxwvutsrq Ponmlkjihg Fedcbazyxw Vu" city=Kiruna speed=0 calls=65535 status=4
message to=2 from=4 text="Hello"
)";

// Puts the viewer's name on node 1. The placeholder is 8 characters long and has to be present in
// the text: replace() throws when find() returns npos.
std::string flagBoard(const std::string& viewer) {
    std::string text = kFlagBoard;
    text.replace(text.find("%VIEWER%"), 8, viewer);
    return text;
}

// The viewer counts as sysop in two ways in these cases: by bearing the sysop name of the system
// line, or through the /SYSOP:100 switch together with the security of 100 that node 1 has.
// sysopColumns says whether the wider flag heading is expected.
struct ViewCase {
    const char* name;
    const char* viewer;
    std::vector<std::string> args;
    bool sysopColumns;
    std::string node2, node3;  // first lines of entries 2 and 3
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ListViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ListViews, ColumnsFlagsAndNames) {
    const ViewCase& c = GetParam();
    TempBoard board(flagBoard(c.viewer));
    // The switches have to be in the options before the session is made from them.
    auto options = board.options();
    options.args = c.args;
    Session s(options);
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(3), shots);
    s.line.feed("\x1B", s.at(4));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_MIRRORED(shot);

    // The Q has a one-character rule as for other viewers, and the four headings after it follow
    // without a gap, so the rule runs on from column 75 to 79.
    const std::string rule4(4, '\xC4');
    if (c.sysopColumns) {
        EXPECT_EQ(" QCHME", shot.text(74, 3, 6));
        EXPECT_EQ(" \xC4" + rule4, shot.text(74, 4, 6));
        EXPECT_EQ(0x0C, shot.attr(79, 4));
    } else {
        EXPECT_EQ(" Q", trimRight(shot.text(74, 3, 6)));
        EXPECT_EQ(" \xC4", trimRight(shot.text(74, 4, 6)));
    }
    // Entries start at row 5 and take two rows, so node 2 is on row 7, node 3 on row 9 and node 4
    // on rows 11 and 12.
    EXPECT_EQ(trimRight(c.node2), rowText(shot, 7));
    EXPECT_EQ(trimRight(c.node3), rowText(shot, 9));
    // A 25-character city is cut to 20; a 35-character name fills its column.
    EXPECT_EQ("Helsingborg-Ramlosa-", shot.text(41, 7, 20));
    // With /HANDLE the name column is filled from the handle instead of the name. Both texts of
    // node 4 are 35 characters long, so either one has to reach the last cell of the column.
    const bool handles = std::find(c.args.begin(), c.args.end(), "/HANDLE") != c.args.end();
    EXPECT_EQ(handles ? "Zyxwvutsrq Ponmlkjihg Fedcbazyxw Vu" : "Abcdefghij Klmnopqrst Uvwxyzabcd Ef",
              shot.text(5, 11, 35));
    // Starts at column 40, the gap between name and city, to show that a name filling its column
    // does not run into the next one.
    EXPECT_EQ(" Kiruna", shot.text(40, 11, 7));
    // A speed of 0 is shown as the word Local, and 65535, the largest 16-bit number, just fills
    // the five cells of the calls column. The text starts at the blank in column 61.
    EXPECT_EQ("  Local 65535", shot.text(61, 11, 13));
    EXPECT_EQ("    \xC0\xC4 Chatting with the SysOp.", rowText(shot, 12));
}

// What a sysop sees of the hidden node 3 unless /SHOWSYS is given: the line of a free node, with
// neither name nor activity. Viewers who are not sysop get the entry in full.
const std::string kHarryIdle = "  3 Waiting for a caller";

// The sysop flags stand under the headings in columns 75 to 79. " QC + " on node 2 is Q and C from
// its quiet and chat flags, and a plus under M for the message addressed to it. "   H !" on node 3
// is H for hidden and a mark under E for its RAXIT file. A viewer who is no sysop sees only the Q.
INSTANTIATE_TEST_SUITE_P(
    Viewers, ListViews,
    ::testing::Values(
        ViewCase{"Caller", "Tess Tester", {}, false,
                 userLine(2, "Anna Berg", "Helsingborg-Ramlosa-", "28800", 412, " Q"),
                 userLine(3, "Hidden Harry", "Ystad", "2400", 1)},
        ViewCase{"CallerWithShowsys", "Tess Tester", {"/SHOWSYS"}, false,
                 userLine(2, "Anna Berg", "Helsingborg-Ramlosa-", "28800", 412, " Q"),
                 userLine(3, "Hidden Harry", "Ystad", "2400", 1)},
        ViewCase{"Sysop", "Sam Sysop", {}, true,
                 userLine(2, "Anna Berg", "Helsingborg-Ramlosa-", "28800", 412, " QC + "), kHarryIdle},
        ViewCase{"SysopWithShowsys", "Sam Sysop", {"/SHOWSYS"}, true,
                 userLine(2, "Anna Berg", "Helsingborg-Ramlosa-", "28800", 412, " QC + "),
                 userLine(3, "Hidden Harry", "Ystad", "2400", 1, "   H !")},
        ViewCase{"SysopWithHandles", "Sam Sysop", {"/HANDLE", "/SHOWSYS"}, true,
                 userLine(2, "Annie", "Helsingborg-Ramlosa-", "28800", 412, " QC + "),
                 userLine(3, "Harry", "Ystad", "2400", 1, "   H !")},
        ViewCase{"SysopBySecurityLevel", "Tess Tester", {"/SYSOP:100"}, true,
                 userLine(2, "Anna Berg", "Helsingborg-Ramlosa-", "28800", 412, " QC + "), kHarryIdle}),
    [](const auto& info) { return std::string(info.param.name); });

// Every status text, the empty activity and idle texts, the page past the
// first one.
TEST(ListScreen, StatusTextsAndEmptyActivityFiles) {
    // Nodes 2 to 9 go through status 0 to 7, the last by way of a new user, so that they fill the
    // first page after the viewer's own entry. The odd values and the empty texts follow on the
    // second page.
    TempBoard board(R"(system name="Status BBS"
1 busy name="Tess Tester" city=Lund speed=38400 calls=1
2 busy name="U Zero" city=A speed=1200 calls=1 status=0
3 busy name="U One" city=A speed=1200 calls=1 status=1
4 busy name="U Two" city=A speed=1200 calls=1 status=2
5 busy name="U Three" city=A speed=1200 calls=1 status=3
6 busy name="U Four" city=A speed=1200 calls=1 status=4
7 busy name="U Five" city=A speed=1200 calls=1 status=5
8 busy name="U Six" city=A speed=1200 calls=1 status=6
9 newuser name="U Seven" city=A speed=1200
10 busy name="U Unknown" city=A speed=1200 calls=1 status=8
11 busy name="U Note" city=A speed=1200 calls=1 status=255 note=Testing
12 busy name="U Empty" city=A speed=1200 calls=1 status=2 doing=""
13 idle sysdoes=""
14 busy name="U TwoFiftyFour" city=A speed=1200 calls=1 status=254
)");
    Session s(board.options());
    std::vector<Snapshot> shots;
    // The first picture is taken before PgDn and the second one after it, so shots[0] holds nodes
    // 1 to 9 and shots[1] starts with node 10.
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x03", s.at(2));  // PgDn
    testing::snapshotAt(s, s.at(3), shots);
    s.line.feed("\x1B", s.at(4));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(2u, shots.size());
    const std::string lead = "    \xC0\xC4 ";
    const std::vector<std::string> first = {
        "Browsing the BBS",           "Up- or downloading files",     "Reading or Posting messages",
        "In a door or external utility", "Chatting with the SysOp.",  "Answering a questionaire",
        "Is in a Real-Time conference",  "Is a new user logging on",
    };
    // The activity line of node i + 2 is on row 8 + 2 * i: status 0 belongs to node 2 on row 8,
    // and the new user on node 9 is at row 22.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(lead + first[i], rowText(shots[0], 8 + 2 * int(i)));
    EXPECT_MIRRORED(shots[0]);

    const Snapshot& page2 = shots[1];
    EXPECT_EQ(10, topNodeShown(page2));
    // Status 8 here and 254 on node 14 have no text of their own and share this one, while 255
    // shows the note stored for the node.
    EXPECT_EQ(lead + "RemoteAccess userstatus unknown..", rowText(page2, 6));
    EXPECT_EQ(lead + "RemoteAccess Status Description: Testing", rowText(page2, 8));
    EXPECT_EQ(trimRight(lead), rowText(page2, 10));  // empty USERDOES line stays empty
    EXPECT_EQ(" 13", rowText(page2, 11));            // empty SYSDOES line stays empty
    // The empty idle text still sets its colour: the blank cell where it would begin is dark grey.
    EXPECT_EQ(0x08, page2.attr(5, 11));
    EXPECT_EQ(lead + "RemoteAccess userstatus unknown..", rowText(page2, 14));
    // Nodes 10 to 14 take rows 5 to 14. The four entries left over on the page must be blank, with
    // nothing remaining from the first page.
    for (int row = 15; row <= 22; ++row) EXPECT_EQ("", rowText(page2, row)) << row;
    // Top 10 of 14: more above, nothing more below.
    EXPECT_EQ(std::string("   \xB3 \x1E \xB3"), page2.text(1, 25, 8));
    EXPECT_MIRRORED(page2);
}

// Other nodes' texts cannot act on the screens: control bytes show as
// blanks, backticks as themselves, and the columns stay where they belong.
TEST(ListScreen, ControlBytesInOtherNodesDataShowAsBlanks) {
    // In a raw string the \x sequences stay as typed, and the reader of the board description
    // turns them into bytes. It takes two hex digits each time, so \x0CC is a form feed followed
    // by the letter C.
    TempBoard board(R"(system name="Odd BBS"
1 busy name="Tess Tester" city=Lund speed=38400 calls=1
2 busy name="N\x00u\x07l" handle=H city="A\x1B[2JB\x0CC" speed=2400 calls=3 doing="`S:go\x1B[1;1Hto"
3 idle sysdoes="Idle `F12:\x08\x08here"
)");
    Session s(board.options());
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x1B", s.at(2));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_MIRRORED(shot);
    EXPECT_EQ(std::string(" \xF0 Odd BBS"), shot.text(1, 1, 10));
    EXPECT_EQ("  1 Tess Tester", rowText(shot, 5).substr(0, 15));
    // Each control byte becomes exactly one blank, so no column shifts: the zero and bell bytes in
    // the name give "N u l", and in the city only the ESC disappears while "[2J" remains as plain
    // text.
    EXPECT_EQ(trimRight(userLine(2, "N u l", "A [2JB C", "2400", 3)), rowText(shot, 7));
    EXPECT_EQ("    \xC0\xC4 `S:go [1;1Hto", rowText(shot, 8));
    EXPECT_EQ("  3 Idle `F12:  here", rowText(shot, 9));
    // Column 14 is the colon of the text `F12: and it is dark grey like the rest of the idle line,
    // so the colour code was printed and not obeyed.
    EXPECT_EQ(0x08, shot.attr(14, 9));
}

struct TimeCase {
    const char* name;
    uint16_t minutes;
    int col;  // where the text starts
    const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeLeft : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLeft, FooterShowsHoursAndMinutes) {
    const TimeCase& c = GetParam();
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    // The time left is changed while the session runs, and the Space at 1.5 s then asks for a full
    // redraw so that the footer is sent again with the new value.
    s.when(s.at(1), [&] { s.kit->exitInfo().setTimeLeft(c.minutes); });
    s.line.feed(" ", s.at(1.5));
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(2), shots);
    s.line.feed("\x1B", s.at(3));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_MIRRORED(shot);
    const std::string text = c.text;
    EXPECT_EQ(text, shot.text(c.col, 25, static_cast<int>(text.size())));
    EXPECT_EQ(0x1B, shot.attr(c.col, 25));
    // Writing the last cell of the last row makes many terminals scroll, which would push the
    // title off the screen; the checks that follow look for that effect.
    EXPECT_EQ(' ', shot.screen.cell(80, 25).ch);
    // Nothing scrolled: the title is still on top, the cursor inside "( )".
    EXPECT_EQ("Marblecrest Lantra/Pro 1.0G1", shot.text(48, 1, 28));
    EXPECT_EQ("  1 Tess Tester", rowText(shot, 5).substr(0, 15));
    EXPECT_EQ('(', shot.screen.cell(shot.screen.cursorCol() - 1, 25).ch);
}

// The closing bracket stays in column 79 and longer texts start further left: 6000 minutes are
// 100:00, 19 characters from column 61, and 60000 minutes are 1000:00, 20 characters from column
// 60. 999 minutes are 16 hours and 39 minutes.
INSTANTIATE_TEST_SUITE_P(Minutes, TimeLeft,
                         ::testing::Values(TimeCase{"None", 0, 62, "(Time left:  0:00)"},
                                           TimeCase{"HourAndAQuarter", 75, 62, "(Time left:  1:15)"},
                                           TimeCase{"TwoDigitHours", 999, 62, "(Time left: 16:39)"},
                                           // Kept off column 80 of the last row.
                                           TimeCase{"HundredHours", 6000, 61, "(Time left: 100:00)"},
                                           TimeCase{"ThousandHours", 60000, 60, "(Time left: 1000:00)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The warnings of the last three minutes go on the footer row: nothing
// scrolls, the list stays whole, and the next redraw brings the footer
// back.
TEST(ListScreen, TimeWarningsLeaveTheScreenWhole) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    // Four minutes are set, so the first minute to end brings the count to 3, the first value that
    // is warned about.
    s.when(s.at(1), [&] { s.kit->exitInfo().setTimeLeft(4); });
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(30), shots);
    testing::snapshotAt(s, s.at(61), shots);   // the minute ended at 60 s: 3 left
    testing::snapshotAt(s, s.at(100), shots);  // a redraw since
    s.line.feed("\x1B", s.at(110));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(3u, shots.size());
    const Snapshot &before = shots[0], &warned = shots[1], &later = shots[2];
    // The warning is put together from two of the board's prompts with the minutes between them.
    // Colour codes and outer blanks are taken off first, so only wording and number are compared.
    EXPECT_NE(warned.row(25).find(platform::trim(term::visibleText(s.kit->getPrompt(65))) + " 3 " +
                                  platform::trim(term::visibleText(s.kit->getPrompt(40))) + "!"),
              std::string::npos)
        << warned.row(25);
    EXPECT_MIRRORED(warned);
    // Row 24 is the ticker's.
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(warned.row(row), before.row(row)) << "row " << row;
    // The warning is to be heard too: a bell must be among the bytes sent to the caller.
    EXPECT_NE(s.line.sent().find('\a'), std::string::npos);
    EXPECT_NE(later.row(25).find("ESC Quit"), std::string::npos);
    EXPECT_NE(later.row(25).find("(Time left:  0:03)"), std::string::npos);
}

// The footer goes on the caller's last line as the session record gives it.
TEST(ListScreen, FooterOnCallersLastLine) {
    // Lengths of 24 and 25 are taken as they are. A record with 0, or with more rows than the 25
    // of the local screen, puts the footer on row 25.
    for (const auto& [length, row] : std::vector<std::pair<uint16_t, int>>{{24, 24}, {25, 25}, {0, 25}, {50, 25}}) {
        SCOPED_TRACE("screen length " + std::to_string(length));
        TempBoard board(tools::defaultDescriptionText(), 12);
        const fs::path path = board.board.nodeDir(1) / "EXITINFO.BBS";
        const std::string bytes = testing::readFile(path);
        door::ExitInfoRecord record;
        // The file is copied over the record byte by byte, so both must have the same size; a
        // longer file would write past the end of the record.
        ASSERT_EQ(record.kSize, bytes.size());
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(record.data()));
        record.user().setScreenLength(length);
        // The changed record has to be on disk before the session is made and run, as the session
        // takes the caller's screen length from there.
        testing::writeFile(path, std::string(reinterpret_cast<const char*>(record.data()), record.kSize));
        Session s(board.options());
        s.line.feed(" ", s.at(kListShown + 1));
        std::vector<Snapshot> shots;
        // The order of these calls does not matter, only the times do: this picture comes half a
        // second before the Space that is already scheduled.
        testing::snapshotAt(s, s.at(kListShown + 0.5), shots);
        testing::snapshotAt(s, s.at(kListShown + 1.5), shots);
        s.line.feed("\x1B", s.at(kListShown + 2));
        ASSERT_EQ(0, s.run());
        ASSERT_EQ(2u, shots.size());
        for (const Snapshot& shot : shots) {
            EXPECT_MIRRORED(shot);
            EXPECT_NE(std::string::npos, shot.row(row).find("ESC Quit"));
            EXPECT_EQ("Marblecrest Lantra/Pro 1.0G1", shot.text(48, 1, 28));
        }
        // The sent text of a snapshot holds everything since the start, so cutting off the length
        // of the earlier one leaves just what the redraw sent.
        const std::string fresh = shots[1].sent.substr(shots[0].sent.size());
        const size_t notice = fresh.find(" Please wait a moment. Updating screen.");
        ASSERT_NE(std::string::npos, notice);
        testing::VtermMirror mirror;
        // The redraw covers the notice with the footer again, so no later snapshot can show it. A
        // second terminal is fed all bytes up to the end of the notice, which is 39 characters
        // long, and shows the screen at that moment.
        mirror.feed(shots[0].sent + fresh.substr(0, notice + 39));
        EXPECT_EQ(" Please wait a moment. Updating screen.", mirror.rowText(row).substr(0, 39));
    }
}

// ---------------------------------------------------------------------------
// Scrolling

struct ScrollCase {
    const char* name;
    int nodes;
    std::vector<std::string> keys;  // caller's bytes, half a second apart
    int top;                        // first node shown afterwards
    int drawings;                   // list drawings in all
    bool below, above;              // footer marks
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class Scrolling : public ::testing::TestWithParam<ScrollCase> {};

// What the caller's terminal sends for these keys. ESC [ K stands for End when it is received,
// while the same bytes sent to the caller clear the rest of the line, as the Redraw test uses
// them. PgUp and PgDn are the single bytes Ctrl-R and Ctrl-C.
const std::string kUp = "\x1B[A", kDown = "\x1B[B", kHome = "\x1B[H", kEnd = "\x1B[K", kPgUp = "\x12",
                  kPgDn = "\x03";

TEST_P(Scrolling, KeysMoveTheFirstNode) {
    const ScrollCase& c = GetParam();
    // The description is cut to the same number of nodes as the board gets, so that no line
    // describes a node beyond the last.
    TempBoard board(firstNodesOfDefault(c.nodes), c.nodes);
    Session s(board.options());
    // Keys begin at 1 s and come half a second apart. After the loop t is half a second past the
    // last key, which leaves its redraw time to finish before the picture is taken.
    double t = 1;
    for (const std::string& key : c.keys) {
        s.line.feed(key, s.at(t));
        t += 0.5;
    }
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(t), shots);
    s.line.feed("\x1B", s.at(t + 0.5));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_MIRRORED(shot);
    EXPECT_EQ(c.top, topNodeShown(shot));
    // Counting footers counts drawings, which shows that a key that moves nothing does not cause a
    // redraw either.
    EXPECT_EQ(c.drawings + 1, footersSent(shot.sent));  // + the inactive footer at start
    // Nine entries fit on the page, fewer remain near the end: with 12 nodes and top 10 it is 12 -
    // 10 + 1 = 3, and the other six places must be blank.
    const int shown = std::min(9, c.nodes - c.top + 1);
    for (int k = 0; k < 9; ++k) {
        const int row = 5 + 2 * k;
        if (k < shown) {
            EXPECT_EQ(padLeftTo(std::to_string(c.top + k), 3), shot.text(1, row, 3)) << row;
        } else {
            EXPECT_EQ("", rowText(shot, row)) << row;
            EXPECT_EQ("", rowText(shot, row + 1)) << row;
        }
    }
    EXPECT_EQ(c.below ? '\x1F' : ' ', shot.screen.cell(2, 25).ch);
    EXPECT_EQ(c.above ? '\x1E' : ' ', shot.screen.cell(6, 25).ch);
}

// Down and End stop where the last node is on the last entry: with 12 nodes that is top 12 - 9 + 1
// = 4, so of five Downs three move and make four drawings with the first. PgDn goes nine further
// and may leave places empty, from 1 to 10, but does not pass the last node. PgUp from 4 stops at
// 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, Scrolling,
    ::testing::Values(ScrollCase{"UpOnFirstNode", 12, {kUp}, 1, 1, true, false},
                      ScrollCase{"HomeOnFirstPage", 12, {kHome}, 1, 1, true, false},
                      ScrollCase{"Down", 12, {kDown}, 2, 2, true, true},
                      ScrollCase{"DownStopsWithLastNodeOnLastLine", 12, {kDown, kDown, kDown, kDown, kDown}, 4, 4,
                                 false, true},
                      ScrollCase{"End", 12, {kEnd}, 4, 2, false, true},
                      ScrollCase{"UpFromEnd", 12, {kEnd, kUp}, 3, 3, true, true},
                      ScrollCase{"HomeFromEnd", 12, {kEnd, kHome}, 1, 3, true, false},
                      ScrollCase{"PgDnLeavesEmptyEntries", 12, {kPgDn}, 10, 2, false, true},
                      ScrollCase{"PgDnOnLastPage", 12, {kPgDn, kPgDn, kDown}, 10, 2, false, true},
                      ScrollCase{"PgUpBackToFirst", 12, {kPgDn, kPgUp}, 1, 3, true, false},
                      ScrollCase{"PgUpFromFourGoesToOne", 12, {kEnd, kPgUp}, 1, 3, true, false},
                      ScrollCase{"FiveNodesNothingMoves", 5, {kEnd, kPgDn, kDown, kUp, kHome, kPgUp}, 1, 1, false,
                                 false},
                      ScrollCase{"NineNodesNothingMoves", 9, {kEnd, kPgDn, kDown}, 1, 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The sysop's keyboard scrolls the same list; PgDn then PgUp by twenty
// nodes a page.
TEST(ListScreen, LocalKeysScrollOnLargeBoard) {
    TempBoard board(tools::defaultDescriptionText(), 30);
    Session s(board.options());
    // A function key of the local keyboard is a zero character with its scan code; Escape at the
    // end of the test is character 27 with scan code 1.
    s.keyboard.press({0, platform::scan::PgDn}, s.at(1));
    s.keyboard.press({0, platform::scan::PgDn}, s.at(1.5));
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(2), shots);
    s.keyboard.press({0, platform::scan::End}, s.at(2.5));
    testing::snapshotAt(s, s.at(3), shots);
    s.keyboard.press({0, platform::scan::PgUp}, s.at(3.5));
    testing::snapshotAt(s, s.at(4), shots);
    s.keyboard.press({27, 1}, s.at(5));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(3u, shots.size());
    // Each page is nine nodes: two PgDn go from 1 over 10 to 19. End puts node 30 on the last
    // entry, which is top 30 - 9 + 1 = 22, and PgUp goes from there to 13.
    EXPECT_EQ(19, topNodeShown(shots[0]));
    EXPECT_EQ(22, topNodeShown(shots[1]));
    EXPECT_EQ(13, topNodeShown(shots[2]));
    for (const Snapshot& shot : shots) EXPECT_MIRRORED(shot);
}

// ---------------------------------------------------------------------------
// Redraws read the files afresh

struct RedrawCase {
    const char* name;
    const char* trigger;  // the caller's key; empty: none (time-out)
    double at;            // when the key comes, or when the time-out falls due
};

void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class Redraw : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(Redraw, ShowsChangedRecordWithoutMoving) {
    const RedrawCase& c = GetParam();
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    s.line.feed(kDown, s.at(0.5));  // top 2: the redraw must keep it
    // Another node changes between two drawings.
    s.when(s.at(1), [&] {
        // The record is read, changed and written back, so its other fields keep their values and
        // only the name, status and flag can differ on the screen. Flag 0x08 is the one shown as
        // Q, and status 4 gives the chat text.
        auto record = tools::readNodeRecord(board.board, 3).value();
        record.setName("Bo Eklund");
        record.setStatus(4);
        record.setNodeFlags(0x08);
        ASSERT_TRUE(tools::writeNodeRecord(board.board, 3, record));
        // Node 4 has no user, so its entry shows the text of this file. The line end is not part
        // of what appears.
        testing::writeFile(board.sem("SYSDOES.4"), "Backing up\r\n");
    });
    if (*c.trigger) s.line.feed(c.trigger, s.at(c.at));
    std::vector<Snapshot> shots;
    // The two pictures enclose the redraw by 0.2 s on each side, so the bytes sent between them
    // come from this one redraw.
    testing::snapshotAt(s, s.at(c.at - 0.2), shots);
    testing::snapshotAt(s, s.at(c.at + 0.2), shots);
    s.line.feed("\x1B", s.at(c.at + 1));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(2u, shots.size());
    const Snapshot &before = shots[0], &after = shots[1];
    EXPECT_EQ(2, topNodeShown(before));
    // With node 2 at the top, node 3 is on rows 7 and 8 and node 4 on row 9. The files changed at
    // 1 s, yet the old texts are still up: the list does not follow the files until a redraw.
    EXPECT_EQ("Bo Ek", trimRight(before.text(5, 7, 35)));
    EXPECT_EQ("  4 Running the nightly maintenance", rowText(before, 9));

    EXPECT_EQ(2, topNodeShown(after));
    EXPECT_EQ(userLine(3, "Bo Eklund", "Malmo, Sweden", "14400", 58, " Q"), rowText(after, 7));
    EXPECT_EQ("    \xC0\xC4 Chatting with the SysOp.", rowText(after, 8));
    EXPECT_EQ("  4 Backing up", rowText(after, 9));
    EXPECT_MIRRORED(after);

    const std::string fresh = after.sent.substr(before.sent.size());
    if (!*c.trigger) {
        // The time-out's redraw: the caller is sent the changed cells, not
        // the notice, the unchanged entries or the footer again.
        EXPECT_EQ(std::string::npos, fresh.find("Please wait"));
        EXPECT_EQ(0, footersSent(fresh));
        // Only the end of the new name is looked for: "Bo Ek" is already on the screen, so the
        // four letters that turn it into "Bo Eklund" are all that differs.
        EXPECT_NE(std::string::npos, fresh.find("lund"));
        EXPECT_LT(fresh.size(), 200u);
        return;
    }
    // Asked for: the notice went to the caller's last line before the list
    // came again, and the whole list with it.
    EXPECT_EQ(1, footersSent(fresh));
    const size_t notice = fresh.find(" Please wait a moment. Updating screen.");
    ASSERT_NE(std::string::npos, notice);
    // The notice must come first, as its purpose is to cover the time in which the files are read
    // and the list is sent.
    EXPECT_LT(notice, fresh.find("Bo Eklund"));
    testing::VtermMirror mirror;
    // Replays the caller's bytes up to and including the three-byte clear code after the notice,
    // before the footer covers that row again.
    mirror.feed(before.sent + fresh.substr(0, fresh.find("\x1B[K", notice) + 3));
    EXPECT_EQ(" Please wait a moment. Updating screen.", mirror.rowText(25).substr(0, 39));
    EXPECT_EQ(0x70, mirror.attrAt(2, 25));
    // Only the background is compared here, since the cells behind the notice are blank and were
    // coloured by the clearing.
    EXPECT_EQ(0x70, mirror.attrAt(79, 25) & 0x70);  // cleared to the end of the line
}

INSTANTIATE_TEST_SUITE_P(Triggers, Redraw,
                         ::testing::Values(RedrawCase{"Space", " ", 4},
                                           // 15 s after the Down key at 0.5 s
                                           RedrawCase{"TimeOut", "", 15.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time-out counts whole tenths from the one it was armed in. Each
// redraw reads the files again; the caller is sent what changed on the
// screen and nothing at all when nothing did.
TEST(ListScreen, TimeOutRedrawsEveryFifteenSecondsSendingOnlyWhatChanged) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    fs::remove(board.board.lantraDir / "JOES.QX");  // the list alone, no ticker line
    Session s(board.options());
    // The change falls between the redraws at 15 s and 30 s, so it must be missing from the
    // picture at 29.9 s and present at 30.5 s.
    s.when(s.at(kListShown + 20), [&] {
        auto record = tools::readNodeRecord(board.board, 2).value();
        record.setCalls(record.calls() + 1);
        ASSERT_TRUE(tools::writeNodeRecord(board.board, 2, record));
    });
    std::vector<Snapshot> shots;
    // The times enclose the redraws: 14.9 and 15.3 the first, 29.9 and 30.5 the second, and 45.5
    // lies after the third. Any two neighbours show what was sent between them.
    for (double at : {14.9, 15.3, 29.9, 30.5, 45.5}) testing::snapshotAt(s, s.at(kListShown + at), shots);
    s.line.feed("\x1B", s.at(kListShown + 46));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(5u, shots.size());
    const auto sentBetween = [&](size_t from, size_t to) { return shots[to].sent.substr(shots[from].sent.size()); };
    // Nothing changed at 15 s or at 45 s: nothing was sent.
    EXPECT_EQ("", sentBetween(0, 1));
    EXPECT_EQ("", sentBetween(3, 4));
    // At 30 s the calls of node 2 went up by one: a move and the digits.
    EXPECT_EQ(shots[2].row(7), shots[1].row(7));
    EXPECT_NE(shots[3].row(7), shots[2].row(7));
    const std::string changed = sentBetween(2, 3);
    EXPECT_FALSE(changed.empty());
    EXPECT_LT(changed.size(), 40u) << changed;  // a full redraw is over 1000
    // One is the inactive footer at the start and one belongs to the first drawing; the three
    // timed redraws added none.
    EXPECT_EQ(2, footersSent(shots[4].sent));
    for (const Snapshot& shot : shots) EXPECT_MIRRORED(shot);
}

// While the sysop status line shows, there is neither notice nor footer.
TEST(ListScreen, StatusLineShownSuppressesNoticeAndFooter) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    s.keyboard.press({0, platform::scan::F1}, s.at(1));
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1.5), shots);
    s.line.feed(" ", s.at(2));
    testing::snapshotAt(s, s.at(2.5), shots);
    s.line.feed("\x1B", s.at(3));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(2u, shots.size());
    // Makes sure the status line really is up. Without it the missing notice and footer would
    // prove nothing.
    ASSERT_TRUE(shots[1].statusLineShown);
    const std::string fresh = shots[1].sent.substr(shots[0].sent.size());
    EXPECT_NE(std::string::npos, fresh.find("Tess Tester"));  // the list was drawn again
    EXPECT_EQ(std::string::npos, fresh.find("Please wait"));
    EXPECT_EQ(0, footersSent(fresh));
    EXPECT_MIRRORED(shots[1]);
}

// The keys that open other screens: the footer goes inactive while they
// run, the header comes back as far as they cleared it, and the list is
// drawn again afterwards. Upper and lower case alike.
TEST(ListScreen, ScreenKeysHandOverAndRedraw) {
    struct Case {
        const char* key;
        const char* opened;
        bool footerInactive, fullHeader;
        int footers;  // footers drawn in all, the inactive one at start included
    };
    // The message dialog puts the footer back active before the list comes.
    for (const Case& c : {Case{"m", "menu", true, false, 4}, Case{"M", "menu", true, false, 4},
                          Case{"h", "help", false, true, 3}, Case{"H", "help", false, true, 3},
                          Case{"\x13", "message", true, false, 5}}) {
        SCOPED_TRACE(c.opened + std::string(" by ") + c.key);
        TempBoard board(tools::defaultDescriptionText(), 12);
        Session s(board.options());
        std::vector<std::string> opened;
        std::vector<Snapshot> during;
        // Stands in for the screens the keys open. The functions run in the middle of the session,
        // so a snapshot taken in them shows the display just as it was handed over. They must be
        // set before run().
        testing::ScriptedScreens screens(*s.program);
        screens.mainMenu = [&] {
            opened.push_back("menu");
            during.push_back(testing::snapshot(s));
            // The menu's return value is passed on to menuCode, which the list of opened screens
            // confirms further down.
            return 2001;
        };
        screens.menuCode = [&](uint16_t code) { opened.push_back("code " + std::to_string(code)); };
        screens.mainHelp = [&](bool sysop) {
            opened.push_back(sysop ? "sysop help" : "help");
            during.push_back(testing::snapshot(s));
        };
        screens.message = [&] {
            opened.push_back("message");
            during.push_back(testing::snapshot(s));
        };
        s.line.feed(c.key, s.at(1));
        std::vector<Snapshot> after;
        testing::snapshotAt(s, s.at(2), after);
        s.line.feed("\x1B", s.at(3));
        ASSERT_EQ(0, s.run());
        ASSERT_EQ(1u, during.size());
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ(c.opened, opened.front());
        if (std::string(c.opened) == "menu") {
            EXPECT_EQ(std::vector<std::string>({"menu", "code 2001"}), opened);
        }
        // Looks at the footer row as the opened screen found it. The menu and the message dialog
        // find the inactive footer, the help screen does not.
        const bool inactive = during[0].row(25).find(" The online information is not updated.") != std::string::npos;
        EXPECT_EQ(c.footerInactive, inactive);
        if (c.fullHeader) {
            // Help starts on a cleared screen.
            EXPECT_EQ("", trimRight(during[0].row(5)));
        }
        const Snapshot& shot = after[0];
        EXPECT_MIRRORED(shot);
        EXPECT_EQ("Marblecrest Lantra/Pro 1.0G1", shot.text(48, 1, 28));
        EXPECT_EQ("  1 Tess Tester", rowText(shot, 5).substr(0, 15));
        EXPECT_NE(std::string::npos, shot.row(25).find("ESC Quit"));
        // Help cleared the whole screen, so the column headings have to be drawn again along with
        // the list.
        if (c.fullHeader) {
            EXPECT_EQ("No. Name", shot.text(1, 3, 8));
        }
        // Each count starts with the inactive footer at the start and the first drawing. Help adds
        // only the redraw, making 3. The menu adds an inactive footer and the redraw, making 4,
        // and the message dialog one more for the footer it puts back.
        EXPECT_EQ(c.footers, footersSent(shot.sent));
    }
}

// ---------------------------------------------------------------------------
// Ends

TEST(ListScreen, EscapeWritesClosingLineAndLogs) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    Session s(board.options());
    s.line.feed("\x1B", s.at(2));
    ASSERT_EQ(0, s.run());
    // Taken after run() has returned, so this is the screen the caller is left with.
    const Snapshot end = testing::snapshot(s);
    EXPECT_MIRRORED(end);
    EXPECT_EQ("Thank you for using Marblecrest Lantra/Pro 1.0G1", rowText(end, 1));
    EXPECT_EQ(0x0F, end.attr(1, 1));
    for (int row = 2; row <= 25; ++row) EXPECT_EQ("", rowText(end, row)) << row;
    const std::string log = board.log();
    const size_t started = log.find("Started: Lantra/Pro 1.0G1\r\n");
    ASSERT_NE(std::string::npos, started);
    // The search starts at the opening entry, so the closing one has to come after it in the log
    // and cannot be one from before.
    EXPECT_NE(std::string::npos, log.find("Finished: Lantra\r\n", started));
    // No activity text of this node may be left behind. Both spellings are looked for, because
    // file names can differ by case alone on some file systems.
    EXPECT_FALSE(fs::exists(board.sem("UserDoes.1")) || fs::exists(board.sem("USERDOES.1")));
}

struct KickCase {
    const char* name;
    const char* file;
    double createdAt;  // < 0: there from the start
    bool ends;
};

void PrintTo(const KickCase& c, std::ostream* os) { *os << c.name; }

class KickOff : public ::testing::TestWithParam<KickCase> {};

TEST_P(KickOff, RaxitFileOfThisNodeEndsOnNextPass) {
    const KickCase& c = GetParam();
    TempBoard board(tools::defaultDescriptionText(), 12);
    // A negative time means the file is there before the session is made; otherwise it is created
    // while the list is running.
    if (c.createdAt < 0) testing::writeFile(board.sem(c.file), "");
    Session s(board.options());
    if (c.createdAt >= 0) s.when(s.at(c.createdAt), [&] { testing::writeFile(board.sem(c.file), ""); });
    std::vector<Snapshot> shots;
    // At 14 s the file of the "WhileListShown" case has existed for 11 s, but the next pass comes
    // only with the 15 s time-out, so the list must still be up.
    testing::snapshotAt(s, s.at(14), shots);
    // Ends the sessions that the file does not concern. The others are over before this, as the
    // goodbye waits only 30 s.
    s.line.feed("\x1B", s.at(60));
    ASSERT_EQ(0, s.run());
    const Snapshot end = testing::snapshot(s);
    EXPECT_MIRRORED(end);
    if (!c.ends) {
        EXPECT_EQ("Thank you for using Marblecrest Lantra/Pro 1.0G1", rowText(end, 1));
        return;
    }
    EXPECT_EQ(" \xF0 Your connection has been terminated..  (Press ENTER or wait)", rowText(end, 1));
    EXPECT_EQ(0x1F, end.attr(2, 1));
    EXPECT_EQ(0x10, end.attr(80, 1) & 0x70);
    EXPECT_EQ("", rowText(end, 2));
    EXPECT_EQ("You can call back some other time. Goodbye..", rowText(end, 3));
    EXPECT_EQ(0x0F, end.attr(1, 3));
    // A session ended this way does not log the closing entry that Escape leaves.
    EXPECT_EQ(std::string::npos, board.log().find("Finished: Lantra"));
    EXPECT_TRUE(fs::exists(board.sem(c.file)));  // left for the BBS
    // Detected on the first pass, or after the 15 s time-out redraw; then
    // 30 s to read it.
    const double detected = kListShown + (c.createdAt < 0 ? 0 : 15);
    // Both clock values are in milliseconds; the difference is the length of the session in
    // seconds.
    EXPECT_NEAR(detected + 30, (s.clock.nowMs() - s.at(0)) / 1000.0, 0.5);
    if (c.createdAt >= 0) {
        ASSERT_EQ(1u, shots.size());
        EXPECT_EQ(" Tess Tester", shots[0].text(4, 5, 12));  // list still up before the pass
    }
}

// The digits after RAXIT must be this node's number as a whole: node 1 does not react to RAXIT13
// or RAXIT10, although both begin with a 1. The extension makes no difference.
INSTANTIATE_TEST_SUITE_P(Files, KickOff,
                         ::testing::Values(KickCase{"AtStart", "RAXIT1.0", -1, true},
                                           KickCase{"AnyExtension", "RAXIT1.255", -1, true},
                                           KickCase{"WhileListShown", "RAXIT1.0", 3, true},
                                           KickCase{"OtherNode", "RAXIT13.0", -1, false},
                                           KickCase{"LongerNumber", "RAXIT10.0", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListScreen, KeyShortensKickOffGoodbye) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    testing::writeFile(board.sem("RAXIT1.7"), "");
    Session s(board.options());
    // Any key will do and not just ENTER: the goodbye would otherwise stay for 30 s, but the
    // session ends as soon as this key arrives at 4 s.
    s.line.feed("x", s.at(4));
    ASSERT_EQ(0, s.run());
    EXPECT_NEAR(4.0, (s.clock.nowMs() - s.at(0)) / 1000.0, 0.2);
}

// ---------------------------------------------------------------------------
// The terminal check of a session without ANSI or AVATAR

struct ProbeCase {
    const char* name;
    const char* term;      // the caller's terminal in the session record
    bool attribute20h;     // bit 5 of the first attribute byte
    const char* reply;     // the caller's answer to the probe
    double replyAt;
    bool probed, listShown;
    double endsAt;  // seconds, when the list is not shown
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class TerminalCheck : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(TerminalCheck, ProbesAndDecides) {
    const ProbeCase& c = GetParam();
    TempBoard board(std::string("system name=\"Probe BBS\"\n1 busy name=\"Tess Tester\" city=Lund speed=38400 term=") +
                    c.term + "\n2 idle\n");
    if (c.attribute20h) {
        const fs::path path = board.board.nodeDir(1) / "EXITINFO.BBS";
        std::string bytes = testing::readFile(path);
        door::ExitInfoRecord record;
        ASSERT_EQ(door::ExitInfoRecord::kSize, bytes.size());
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(record.data()));
        // Only bit 5 is added and the other bits keep their values, so nothing but this flag can
        // account for the skipped probe.
        record.user().setAttribute(record.user().attribute() | 0x20);
        testing::writeFile(path, std::string(reinterpret_cast<const char*>(record.data()), record.kSize));
    }
    Session s(board.options());
    // An empty reply means that the caller stays silent, so nothing is scheduled.
    if (*c.reply) s.line.feed(c.reply, s.at(c.replyAt));
    // Leaves the list in the cases that show it. Where the check fails the session has ended long
    // before.
    s.line.feed("\x1B", s.at(5));
    ASSERT_EQ(0, s.run());
    const std::string& sent = s.line.sent();
    // ESC [ 6 n asks an ANSI terminal for its cursor position. The four backspaces, one for each
    // byte, take the cursor back on a terminal that printed the request instead.
    EXPECT_EQ(c.probed, sent.find("\x1B[6n\b\b\b\b") != std::string::npos);
    EXPECT_EQ(c.listShown, sent.find("Marblecrest Lantra/Pro 1.0G1") != std::string::npos);
    const std::string log = board.log();
    EXPECT_NE(std::string::npos, log.find("Started: Lantra/Pro 1.0G1"));
    if (c.listShown) {
        EXPECT_NE(std::string::npos, log.find("Finished: Lantra"));
        if (std::string(c.term) != "avatar") {
            EXPECT_MIRRORED(testing::snapshot(s));
        }
    } else {
        // Ends right after the one-second probe, with nothing more shown.
        EXPECT_EQ(std::string::npos, log.find("Finished: Lantra"));
        EXPECT_EQ(std::string::npos, sent.find("Thank you"));
        EXPECT_NEAR(c.endsAt, (s.clock.nowMs() - s.at(0)) / 1000.0, 0.11);
        // The request is four bytes and the backspaces another four, so the probe must be the very
        // last thing sent.
        EXPECT_EQ(sent.find("\x1B[6n\b\b\b\b") + 8, sent.size());
    }
}

// Only a full cursor report within the second opens the list. The same report at 1.5 s is too
// late, and "hello" leaves the wait to run its full second. A report without its ESC ends the
// session at once, at 0.3 s.
INSTANTIATE_TEST_SUITE_P(
    Sessions, TerminalCheck,
    ::testing::Values(ProbeCase{"AnsiSessionNotProbed", "ansi", false, "", 0, false, true, 0},
                      ProbeCase{"AvatarSessionNotProbed", "avatar", false, "", 0, false, true, 0},
                      ProbeCase{"AttributeBitSkipsProbe", "ascii", true, "", 0, false, true, 0},
                      ProbeCase{"CursorReportAnswers", "ascii", false, "\x1B[24;80R", 0.3, true, true, 0},
                      ProbeCase{"NoAnswerEnds", "ascii", false, "", 0, true, false, 1.0},
                      ProbeCase{"LateAnswerEnds", "ascii", false, "\x1B[24;80R", 1.5, true, false, 1.0},
                      ProbeCase{"OtherAnswerEnds", "ascii", false, "hello", 0.3, true, false, 1.0},
                      ProbeCase{"ReportWithoutEscEnds", "ascii", false, "[24;80R", 0.3, true, false, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lantra
