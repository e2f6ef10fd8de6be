/*
 * Drives the packed screen decoder and encoder and the form's input fields against an in-memory
 * screen and a scripted keyboard. The packed screen tests draw bytes into a CellScreen and compare
 * cells, then send random pictures through pack and unpackScreen. The field tests queue keys
 * first, call one field, which consumes them until something ends it, and then check the edited
 * value, the ending key from lastFieldKey and what is left on the screen. The order matters: a
 * field called before its keys are queued would find nothing to read.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/keyboard.h"
#include "platform/text.h"
#include "support/door_terminal.h"
#include "ui/form_fields.h"
#include "ui/packed_screen.h"

using namespace lantra;
namespace lt = lantra::testing;
using platform::Cell;
using platform::PcKey;
namespace scan = platform::scan;
namespace fk = ui::fieldkey;

namespace {

// kEdit is the attribute of a field that is waiting for keys, kNormal the one it must be left in
// afterwards.
constexpr uint8_t kEdit = 0x1E, kNormal = 0x07;

// The span points into the initializer list's temporary array, which lives until the end of the
// full expression. Use it only directly as a call argument and never store it.
std::span<const uint8_t> bytes(std::initializer_list<uint8_t> list) { return {list.begin(), list.size()}; }

// Form fields as the user editor runs them: local screen only, colour
// codes off, keys from the sysop's keyboard.
class FormTest : public ::testing::Test, public lt::DoorTerminal {
protected:
    // The form tests start in local mode, which keeps field output off the line; a test that needs
    // the caller's side switches localOnly itself.
    FormTest() {
        t.state.localOnly = true;
        t.state.colourCodesOn = false;
    }
    // Runs after each test of this fixture, so a new form test gets the check without asking for
    // it. The line is still alive here because base classes are destroyed after this body.
    ~FormTest() override { EXPECT_EQ(line.sent(), "") << "a form field sent bytes to the caller"; }

    // Reads characters only, from left to right in one row; colours have to be checked through
    // screen.cell.
    std::string text(int col, int row, int count) const {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>(screen.cell(col + i, row).ch);
        return s;
    }
    void keys(std::string_view s) { keyboard.type(s); }
    void key(uint8_t scanCode) { keyboard.press({0, scanCode}); }

    ui::FormFields fields{t};
};

}  // namespace

// ---------------------------------------------------------------- packed screens

TEST(PackedScreen, EachCodeDrawsWhatItSays) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        // Only the listed cells are compared, so a cell that must stay untouched has to be listed
        // with the filler {'.', 1}.
        std::vector<std::pair<std::pair<int, int>, Cell>> cells;  // (col, row) relative to (10, 5)
    };
    // Values below 16 set the foreground and 16 to 23 the background, starting from attribute 0:
    // 14 then 17 gives 0x1E. Repeat counts are stored one less than the cells written, so 26, 4
    // writes five. Blink is a separate bit that colour codes leave alone: 27, 2, 19 gives 0x80 +
    // 0x30 + 2 = 0xB2.
    const Case cases[] = {
        {"a character in the starting attribute, black on black", {'A'}, {{{0, 0}, {'A', 0x00}}}},
        {"foreground, then background, each keeping the other", {14, 17, 'x', 4, 'y'},
         {{{0, 0}, {'x', 0x1E}}, {{1, 0}, {'y', 0x14}}}},
        {"25, 0 writes one blank", {7, 'a', 25, 0, 'b'}, {{{0, 0}, {'a', 7}}, {{1, 0}, {' ', 7}}, {{2, 0}, {'b', 7}}}},
        {"26, 4, 205 writes five double lines", {7, 26, 4, 205, 'z'},
         {{{0, 0}, {205, 7}}, {{4, 0}, {205, 7}}, {{5, 0}, {'z', 7}}}},
        {"a repeated character below 32", {7, 26, 1, 3}, {{{0, 0}, {3, 7}}, {{1, 0}, {3, 7}}}},
        {"new line goes below the start of the line, not the cell", {7, 'a', 'b', 'c', 24, 'd', 24, 'e'},
         {{{0, 0}, {'a', 7}}, {{0, 1}, {'d', 7}}, {{1, 1}, {'.', 1}}, {{0, 2}, {'e', 7}}}},
        {"27 toggles blink, twice back", {7, 27, 'a', 27, 'b'}, {{{0, 0}, {'a', 0x87}}, {{1, 0}, {'b', 0x07}}}},
        {"blink survives colour changes", {27, 2, 'a', 19, 'b'}, {{{0, 0}, {'a', 0x82}}, {{1, 0}, {'b', 0xB2}}}},
        {"28 to 31 are ignored", {7, 28, 29, 'a', 30, 31, 'b'}, {{{0, 0}, {'a', 7}}, {{1, 0}, {'b', 7}}}},
        {"a code cut short draws nothing more", {7, 'a', 26, 3}, {{{0, 0}, {'a', 7}}, {{1, 0}, {'.', 1}}}},
    };
    for (const Case& c : cases) {
        platform::CellScreen screen;
        // Fills the screen with a mark that no row draws, so skipped cells can be told from blanks
        // that were written.
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) screen.setCell(col, row, {'.', 1});
        // Parks the cursor away from the drawing area; unpacking must leave it there, as checked
        // at the end of the loop.
        screen.gotoXY(3, 3);
        ui::unpackScreen(screen, c.data, 10, 5);
        for (const auto& [pos, cell] : c.cells) {
            const Cell got = screen.cell(10 + pos.first, 5 + pos.second);
            EXPECT_EQ(got.ch, cell.ch) << c.what << " at +" << pos.first << ",+" << pos.second;
            EXPECT_EQ(got.attr, cell.attr) << c.what << " at +" << pos.first << ",+" << pos.second;
        }
        EXPECT_EQ(screen.cursorCol(), 3) << c.what;
        EXPECT_EQ(screen.cursorRow(), 3) << c.what;
    }
}

TEST(PackedScreen, RunsPastTheLastColumnGoOnInTheNextRowAndStopAtTheScreenEnd) {
    platform::CellScreen screen;
    // 'a' lands in column 79, 'b' in 80 and 'c' wraps to column 1 of row 2.
    ui::unpackScreen(screen, bytes({7, 'a', 'b', 'c'}), 79, 1);
    EXPECT_EQ(screen.cell(80, 1).ch, 'b');
    EXPECT_EQ(screen.cell(1, 2).ch, 'c');
    // 26, 255 asks for 256 cells but only 11 are left, columns 70 to 80 of row 25. The rest, and
    // the 'r' after the new line, must not wrap round to the top, which is why cell (1, 1) is
    // checked for a blank.
    ui::unpackScreen(screen, bytes({7, 26, 255, 'q', 24, 'r'}), 70, 25);  // off the screen's end: dropped
    EXPECT_EQ(screen.cell(80, 25).ch, 'q');
    EXPECT_EQ(screen.cell(1, 1).ch, ' ');
}

TEST(PackedScreen, PicturesPackToBytesThatDrawThem) {
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const int width = 1 + static_cast<int>(random() % 80), height = 1 + static_cast<int>(random() % 25);
        ui::Picture picture(width, height, static_cast<uint8_t>(random()));
        // Runs of every length, characters of every kind, every attribute.
        for (int i = 0; i < 60; ++i) {
            const int col = 1 + static_cast<int>(random() % width), row = 1 + static_cast<int>(random() % height);
            const uint8_t ch = random() % 3 == 0 ? ' ' : static_cast<uint8_t>(random());
            // Lengths run from 0 to 299, so many are longer than the picture is wide. The
            // comparison below is with picture.cell, so it proves that packing reproduces the
            // picture, not what repeat does with such a run.
            picture.repeat(col, row, static_cast<int>(random() % 300), ch, static_cast<uint8_t>(random()));
        }
        platform::CellScreen screen;
        // Keeps the whole picture on the screen: a width of 80 leaves only column 1, a width of 1
        // leaves columns 1 to 80.
        const int col = 1 + static_cast<int>(random() % (81 - width)), row = 1 + static_cast<int>(random() % (26 - height));
        ui::unpackScreen(screen, picture.pack(), col, row);
        // The assertion ends the test at the first wrong cell, as one lost code would otherwise
        // report up to 2000 cells.
        for (int y = 1; y <= height; ++y)
            for (int x = 1; x <= width; ++x)
                ASSERT_EQ(screen.cell(col + x - 1, row + y - 1), picture.cell(x, y))
                    << "round " << round << " cell " << x << "," << y;
    }
}

// The round trip above would also pass with a longer encoding, so the exact bytes are fixed here.
// The 80 cells are 5 + 75, each count stored less one, and the trailing blanks are written out
// too.
TEST(PackedScreen, PackingUsesTheShortForms) {
    ui::Picture picture(80, 1, 7);
    picture.repeat(1, 1, 5, 205, 7);
    // 7 (foreground), 26 4 205, 25 74 (75 blanks).
    EXPECT_EQ(picture.pack(), (std::vector<uint8_t>{7, 26, 4, 205, 25, 74}));
}

// ---------------------------------------------------------------- number fields

TEST_F(FormTest, NumberOutOfRangeStaysOpenUntilValidOrEscape) {
    struct Case {
        const char* keys;
        uint16_t min;
        uint16_t expect;
        uint8_t code;
    };
    // The upper limit of 66 makes the field two digits wide. After a refusal the next digit starts
    // the number afresh: in "5\t24" the 2 replaces the 5, otherwise 52 would fill the field and be
    // accepted.
    const Case cases[] = {
        {"5\t24", 10, 24, fk::kFull},       // 5 is refused, 24 fills the field and is taken
        {"5\t\x1B", 10, 40, fk::kEscape},   // Escape brings the old number back
        {"70\r\x1B", 10, 40, fk::kEscape},  // 70 refused; the Enter does not end it either
        {"7\x1B", 0, 7, fk::kEscape},        // Escape with a valid number keeps it
        {"\x19\r", 0, 0, fk::kEnter},
    };
    for (const Case& c : cases) {
        // 40 is the old number that Escape must restore when the typed one is out of range.
        uint16_t value = 40;
        keys(c.keys);
        fields.editWord(44, 12, value, c.min, 66);
        EXPECT_EQ(value, c.expect) << c.keys;
        EXPECT_EQ(fields.lastFieldKey(), c.code) << c.keys;
        EXPECT_TRUE(keyboard.empty()) << c.keys;
        // The field is padded with shade characters to two cells, so 7 shows as 7 and one shade.
        // The row that starts with Ctrl-Y expects only shades although its value is 0.
        EXPECT_EQ(text(44, 12, 2), platform::padRight(c.keys[0] == '\x19' ? "" : platform::intToStr(c.expect), 2, '\xB0'))
            << c.keys;
    }
}

TEST_F(FormTest, EmptiedNumberIsZeroOnlyWhenZeroIsInRange) {
    int32_t value = 123;
    keys("\x19\t");  // Ctrl-Y empties the field
    fields.editLong(13, 13, value, 0, 999);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(text(13, 13, 3), "\xB0\xB0\xB0");  // shown as it was left

    value = 123;
    // With a minimum of 10 the empty field is refused at the first Tab and stays open. 50 then
    // needs its own Tab, since two digits do not fill three places.
    keys("\x19\t50\t");
    fields.editLong(13, 13, value, 10, 999);
    EXPECT_EQ(value, 50);
    EXPECT_TRUE(keyboard.empty());
}

TEST_F(FormTest, NumbersAtTheirLimits) {
    struct Case {
        int32_t max;
        const char* keys;
        int32_t expect;
        uint8_t code;
    };
    // A full field ends by itself only if the number is in range: 65536 fills five places but
    // exceeds 65535, so it stays open until Ctrl-Y empties it. The literals are split after \x19
    // because a following digit would be read as part of the hex escape.
    const Case cases[] = {
        {9999999, "99999999", 9999999, fk::kFull},  // seven digits fill the field; the eighth is left over
        {65535, "65535", 65535, fk::kFull},
        {65535, "65536\x19" "0\t", 0, fk::kTab},
        {255, "256\x19" "255", 255, fk::kFull},
        {99, "00", 0, fk::kFull},
    };
    for (const Case& c : cases) {
        int32_t value = 1;
        keys(c.keys);
        fields.editLong(13, 6, value, 0, c.max);
        EXPECT_EQ(value, c.expect) << c.keys;
        EXPECT_EQ(fields.lastFieldKey(), c.code) << c.keys;
        while (!keyboard.empty()) t.input.readKey();
        // The first row leaves its eighth 9 unread; without draining the keyboard and the input it
        // would be typed into the next row's field.
        t.input.flushKeys();
    }
}

// Leaving a field without editing must not write back the shortened or cleaned form that was
// displayed. Otherwise merely tabbing through a form would damage stored values.
TEST_F(FormTest, UntouchedFieldKeepsWhatItCannotHold) {
    int32_t big = 12345678;  // eight digits in a seven-digit field
    keys("\t");
    fields.editLong(72, 3, big, 0, 9999999);
    EXPECT_EQ(big, 12345678);
    EXPECT_EQ(fields.lastFieldKey(), fk::kTab);

    // The number is below the minimum of 0, yet Tab still leaves the field: the range does not
    // hold back a number nobody has edited.
    int32_t negative = -5;
    keys("\t");
    fields.editLong(72, 3, negative, 0, 9999999);
    EXPECT_EQ(negative, -5);

    std::string comment(80, 'c');
    keys("\t");
    fields.editText(11, 22, comment, 66);
    EXPECT_EQ(comment, std::string(80, 'c'));

    std::string name = "Bad\x1B[2J\x06Name";
    keys("\t");
    fields.editText(13, 2, name, 35);
    EXPECT_EQ(name, "Bad\x1B[2J\x06Name");
    EXPECT_EQ(text(13, 2, 12), "Bad?[2J?Name");  // shown as text, never run
    EXPECT_EQ(screen.cell(1, 1).ch, ' ');

    // Typed over, the field takes what was typed.
    keys("x\t");
    fields.editText(13, 2, name, 35);
    EXPECT_EQ(name, "x");
}

// ---------------------------------------------------------------- text fields

TEST_F(FormTest, TextFieldColoursFillAndTypingPastTheEnd) {
    std::string name = "Tess";
    keys(std::string(35, 'n') + "zz");
    keyboard.press({0, scan::Up});
    // Column 48 is the first one after the field, 13 + 35, so this mark shows whether drawing
    // overruns it.
    screen.setCell(48, 2, {'|', 7});
    fields.editText(13, 2, name, 35);
    EXPECT_EQ(name, std::string(35, 'n'));
    EXPECT_EQ(fields.lastFieldKey(), fk::kFull);
    EXPECT_EQ(screen.cell(48, 2).ch, '|');  // nothing written past the field
    EXPECT_EQ(screen.cell(13, 2).attr, kNormal);
    EXPECT_EQ(t.input.readKey(), 'z');  // the rest is for the next field
    EXPECT_EQ(t.input.readKey(), 'z');
    // A key without a character arrives as two reads, a 0 and then its scan code.
    EXPECT_EQ(t.input.readKey(), 0);
    EXPECT_EQ(t.input.readKey(), scan::Up);

    // While the field waits for keys it is yellow on blue, the rest of it
    // in light shades.
    struct Look final : platform::WaitSource {
        const platform::CellScreen* screen;
        std::vector<Cell> seen;
        // Keeps only the first look, taken before the Tab arrives. Column 13 holds the first
        // letter and column 17 the first free place after "Lund".
        void prepareWait() override {
            if (seen.empty()) seen = {screen->cell(13, 4), screen->cell(17, 4)};
        }
    } look;
    look.screen = &screen;
    waiter.add(&look);
    std::string town = "Lund";
    // The Tab is due a second later, so the field has to wait and prepareWait gets called. With
    // the key already there, the editing colours might never be seen.
    keyboard.press({'\t', 0}, clock.nowMs() + 1000);
    fields.editText(13, 4, town, 25);
    // The waiter was given a pointer to a local object, so it is taken out before that object goes
    // away.
    waiter.remove(&look);
    ASSERT_EQ(look.seen.size(), 2u);
    EXPECT_EQ(look.seen[0], (Cell{'L', kEdit}));
    EXPECT_EQ(look.seen[1], (Cell{0xB0, kEdit}));
    EXPECT_EQ(town, "Lund");
    EXPECT_EQ(text(13, 4, 6), "Lund\xB0\xB0");
    EXPECT_EQ(screen.cell(13, 4).attr, kNormal);
    EXPECT_EQ(screen.cell(17, 4).attr, kNormal);
}

TEST_F(FormTest, OneCharacterField) {
    char protocol = 'Z';
    keys("x\t");
    fields.editChar(72, 15, protocol);
    EXPECT_EQ(protocol, 'x');
    keys("\x19\t");  // emptied: the letter stays
    fields.editChar(72, 15, protocol);
    EXPECT_EQ(protocol, 'x');
    // A zero character must come back as zero after a plain Tab, not as the blank or shade shown
    // for it.
    char unset = 0;
    keys("\t");
    fields.editChar(72, 15, unset);
    EXPECT_EQ(unset, 0);
}

// ---------------------------------------------------------------- dates and flags

TEST_F(FormTest, DateParts) {
    struct Case {
        const char* date;
        int part;
        const char* keys;
        const char* blank;
        const char* expect;
    };
    // Parts are the two-digit groups counted from 1, and a single digit gets a leading zero: 7 in
    // part 2 gives 12-07-26. An empty date takes its other parts from the blank pattern, but only
    // once something is typed. The pattern also sets the separator, so "00:00" makes the same
    // field serve for times.
    const Case cases[] = {
        {"12-25-26", 2, "7\t", "00-00-00", "12-07-26"},
        {"12-25-26", 1, "\x19\t", "00-00-00", "00-25-26"},
        {"12-25-26", 3, "99", "00-00-00", "12-25-99"},
        {"12-25-26", 3, "00", "00-00-00", "12-25-00"},
        {"12-25-26", 1, "1a3", "00-00-00", "13-25-26"},  // only digits go in
        {"", 2, "5\t", "00-00-00", "00-05-00"},
        {"", 1, "\t", "00-00-00", ""},  // passed over: still no date
        {"", 2, "3\t", "00:00", "00:03"},
        {"ab-cd-ef", 2, "\t", "00-00-00", "ab-cd-ef"},
    };
    for (const Case& c : cases) {
        std::string date = c.date;
        keys(c.keys);
        fields.editDatePart(41, 7, date, c.part, c.blank);
        EXPECT_EQ(date, c.expect) << c.date << " part " << c.part << " keys " << c.keys;
        EXPECT_EQ(text(41, 7, static_cast<int>(date.size())), c.expect);
        EXPECT_EQ(screen.cell(41, 7).attr, kNormal);
        EXPECT_TRUE(keyboard.empty());
    }
}

TEST_F(FormTest, FlagPictureSetsTheMarkedBits) {
    struct Case {
        uint8_t flags;
        const char* keys;
        uint8_t expect;
        const char* shown;
    };
    // The leftmost place is bit 0: "x-X" sets bits 0 and 2, 0x01 + 0x04 = 0x05. The first key
    // clears the old picture, so the five places not typed become dashes even though the flags
    // began as 0xFF.
    const Case cases[] = {
        {0xFF, "x-X\t", 0x05, "x-X-----"},
        {0x00, "\t", 0x00, "--------"},
        {0x81, "\t", 0x81, "X------X"},
        {0x00, "XXXXXXXX", 0xFF, "XXXXXXXX"},
        {0x00, "abc-q\t", 0x00, "--------"},  // nothing but - X x goes in
    };
    for (const Case& c : cases) {
        uint8_t flags = c.flags;
        keys(c.keys);
        fields.editFlagSet(13, 9, flags);
        EXPECT_EQ(flags, c.expect) << c.keys;
        EXPECT_EQ(text(13, 9, 8), c.shown) << c.keys;
    }
}

TEST_F(FormTest, YesNoFields) {
    uint8_t attribute = 0x08;
    keys("n");
    // The last argument is a bit number, not a mask: bit 3 is 0x08, and N clears it. The letter
    // ends the field without Tab and is reported in upper case.
    fields.editYesNo(74, 6, attribute, 3);
    EXPECT_EQ(attribute, 0x00);
    EXPECT_EQ(fields.lastFieldKey(), 'N');
    EXPECT_EQ(text(74, 6, 1), "N");
    keys("y");
    fields.editYesNo(74, 7, attribute, 1);
    EXPECT_EQ(attribute, 0x02);
    EXPECT_EQ(fields.lastFieldKey(), 'Y');
    // Other letters are passed over, and Tab leaves the bit as it was.
    keys("q\t");
    fields.editYesNo(74, 7, attribute, 1);
    EXPECT_EQ(attribute, 0x02);
    EXPECT_EQ(fields.lastFieldKey(), fk::kTab);
    fields.showYesNo(74, 8, 0x80, 7);
    EXPECT_EQ(text(74, 8, 1), "Y");
    EXPECT_EQ(screen.cell(74, 8).attr, kNormal);
}

TEST_F(FormTest, KeyFieldEndsOnMovementKeysOnly) {
    struct Case {
        std::vector<PcKey> keys;
        bool spaceEnds, yesNoEnds;
        uint8_t expect;
    };
    // In each row only the last key may end the field; those before it must be swallowed. Blank
    // and Y or N end it only when their flag is set, so ' ' is skipped in the line feed row and
    // 'y' in the Enter row.
    const Case cases[] = {
        {{{0, scan::Left}, {0, scan::Right}, {'x', 0}, {0, scan::ShiftTab}}, false, false, fk::kShiftTab},
        {{{0, scan::Down}}, false, false, fk::kDown},
        {{{0, scan::Up}}, false, false, fk::kUp},
        {{{0, scan::AltD}, {' ', 0}, {'\n', 0}}, false, false, fk::kLineFeed},
        {{{'y', 0}, {'\r', 0}}, false, false, fk::kEnter},
        {{{'y', 0}}, false, true, 'Y'},
        {{{' ', 0}}, true, false, ' '},
        {{{0, scan::Home}, {27, 1}}, true, true, fk::kEscape},
    };
    for (const Case& c : cases) {
        for (PcKey k : c.keys) keyboard.press(k);
        fields.keyField(13, 5, c.spaceEnds, c.yesNoEnds);
        EXPECT_EQ(fields.lastFieldKey(), c.expect);
        EXPECT_TRUE(keyboard.empty());
        EXPECT_EQ(screen.cursorCol(), 13);
        EXPECT_EQ(screen.cursorRow(), 5);
    }
}

TEST_F(FormTest, ChoiceFieldStepsOnBlanks) {
    const auto show = [](uint8_t v) { return std::string(1, static_cast<char>('0' + v)); };
    const auto step = [](uint8_t v) { return static_cast<uint8_t>(v >= 2 ? 0 : v + 1); };
    // 7 is outside the choices 0 to 2. The first blank steps it to 0 and the second to 1, so a
    // stored value that is out of range recovers.
    uint8_t value = 7;
    keys("  \t");
    // The unary plus turns each captureless lambda into a plain function pointer.
    fields.choiceField(13, 16, value, +show, +step);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(fields.lastFieldKey(), fk::kTab);
    EXPECT_EQ(text(13, 16, 1), "1");
    EXPECT_EQ(screen.cell(13, 16).attr, kNormal);
}

TEST_F(FormTest, CallersKeysWaitWhileTheSysopWorksLocally) {
    // The fixture starts in local mode, so it is switched off here to let the caller's keys reach
    // the input buffer.
    t.state.localOnly = false;
    line.feed("999\r");
    t.input.keyWaiting();  // the caller's keys are in the buffer
    t.input.keyWaiting();
    t.state.localOnly = true;
    keys("5\r");
    uint16_t value = 1;
    fields.editWord(13, 6, value, 0, 65535);
    EXPECT_EQ(value, 5);
    // The caller's 999 is still held back but not reported in local mode. Once the mode is
    // switched off, reading resumes with its first 9, so nothing was lost or mixed into the
    // sysop's field.
    EXPECT_FALSE(t.input.keyWaiting());
    t.state.localOnly = false;
    EXPECT_EQ(t.input.readKey(), '9');
}
