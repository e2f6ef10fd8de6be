/*
 * Pins the text, number, CRC, date, path and file-lookup helpers to exact results, mostly through
 * tables of input and expected value that a loop checks row by row. The conversion and padding
 * helpers are plain calls with no state, so their expectations stand alone. The word and item
 * splitters shorten the string they are given, so there each expectation depends on the calls
 * before it. Dates come from a virtual clock set by hand, and the TextFiles fixture puts real
 * files in a temporary directory for the lookup tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/crc32.h"
#include "platform/paths.h"
#include "platform/text.h"

using namespace lantra::platform;
using lantra::platform::DosDateTime;
using lantra::platform::DosFiles;
using lantra::platform::VirtualClock;

// intToStr shows zero and everything below it as "0", while signedToStr keeps the sign, so the two
// can't be swapped where a negative value may occur.
TEST(TextNumbers, IntToStrShowsOnlyPositiveValues) {
    EXPECT_EQ(intToStr(0), "0");
    EXPECT_EQ(intToStr(-1), "0");
    EXPECT_EQ(intToStr(INT32_MIN), "0");
    EXPECT_EQ(intToStr(7), "7");
    EXPECT_EQ(intToStr(INT32_MAX), "2147483647");
    EXPECT_EQ(signedToStr(-42), "-42");
    // The magnitude 2147483648 does not fit an int32_t, so a conversion that simply negated the
    // value first would overflow here.
    EXPECT_EQ(signedToStr(INT32_MIN), "-2147483648");
    EXPECT_EQ(signedToStr(0), "0");
}

// Blanks come off both ends, then an optional sign and an optional $ for hexadecimal are read, and
// every character left must be a digit. Thus "-$10" is -16, while "12a" gives 0 and not 12. Eight
// hex digits fill the 32 bits as they are, so "$FFFFFFFF" is -1, but decimal 2147483648 is one
// above the maximum and gives 0.
TEST(TextNumbers, StrToIntTrimsAndGivesZeroForAnythingUnparsable) {
    const struct {
        // A std::string, because one row holds NUL bytes: built with an explicit length it keeps
        // them, where a bare literal would end at the first.
        std::string text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {" \t  ", 0},
        {"+", 0},
        {"-", 0},
        {"12a", 0},
        {"1 2", 0},
        {" \t 42\t ", 42},
        {std::string("\0\xFF", 2) + "9" + std::string("\xFF\0", 2), 9},
        {"-17", -17},
        {"+5", 5},
        {"007", 7},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$", 0},
        {"$1G", 0},
        {"$123456789", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"99999999999999999999", 0},
    };
    // The quotes in the message make blank inputs visible when a row fails.
    for (const auto& c : cases) EXPECT_EQ(strToInt(c.text), c.value) << '"' << c.text << '"';
}

// Stricter than strToInt about blanks: a trailing space or a leading tab turns the whole text into
// 0.
TEST(TextNumbers, ValOrZeroSkipsOnlyLeadingSpaces) {
    EXPECT_EQ(valOrZero("  42"), 42);
    EXPECT_EQ(valOrZero("42 "), 0);
    EXPECT_EQ(valOrZero("\t42"), 0);
    EXPECT_EQ(valOrZero("-3"), -3);
    EXPECT_EQ(valOrZero(""), 0);
}

// Two digits is a minimum width and not a limit: 5 gains a zero, while 123 and 2026 come out
// whole.
TEST(TextNumbers, TwoDigitsAndHex) {
    EXPECT_EQ(twoDigits(5), "05");
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(12), "12");
    EXPECT_EQ(twoDigits(123), "123");
    EXPECT_EQ(twoDigits(2026), "2026");

    EXPECT_EQ(hexByte(0x00), "00");
    EXPECT_EQ(hexByte(0x1F), "1F");
    EXPECT_EQ(hexByte(0xAB), "AB");
    EXPECT_EQ(hexByte(0xFF), "FF");

    EXPECT_EQ(hexToByte("1F"), 0x1F);
    EXPECT_EQ(hexToByte("1-x:f"), 0x1F);  // other characters skipped, case ignored
    // G is no hex digit and drops out, which leaves the single digit 7.
    EXPECT_EQ(hexToByte("G7"), 0x07);
    EXPECT_EQ(hexToByte("1234"), 0x34);  // low 8 bits
    EXPECT_EQ(hexToByte("zz"), 0x00);
    EXPECT_EQ(hexToByte(""), 0x00);
}

// Padding only ever adds: a text already as wide as asked, or wider, comes back whole.
TEST(TextPadding, PadAndReplicate) {
    EXPECT_EQ(replicate('x', 0), "");
    EXPECT_EQ(replicate('x', 3), "xxx");
    EXPECT_EQ(replicate('x', -2), "");
    // Counts above 255 are cut to 255, and padRight has the same ceiling below.
    EXPECT_EQ(replicate('x', 300).size(), 255u);

    EXPECT_EQ(padLeft("ab", 5, '0'), "000ab");
    EXPECT_EQ(padLeft("ab", 5), "   ab");
    EXPECT_EQ(padLeft("abcdef", 3, '0'), "abcdef");
    EXPECT_EQ(padRight("ab", 5, '.'), "ab...");
    EXPECT_EQ(padRight("ab", 4), "ab  ");
    EXPECT_EQ(padRight("abcdef", 6, '.'), "abcdef");
    EXPECT_EQ(padRight("", 400, '.').size(), 255u);
}

// The left fill is half the spare width, rounded down: "abc" in 10 has 7 to spare, so 3 go before
// it and, with fillRight, 4 after it. Without the flag nothing follows the text, and a text wider
// than the field is left uncut.
TEST(TextPadding, Centre) {
    const struct {
        std::string text;
        int width;
        bool fillRight;
        std::string expected;
    } cases[] = {
        {"abc", 10, true, "---abc----"},
        {"abc", 10, false, "---abc"},
        {"abcd", 10, true, "---abcd---"},
        {"abc", 3, true, "abc"},
        {"abcdefghijkl", 10, true, "abcdefghij"},  // cut with the flag
        {"abcdefghijkl", 10, false, "abcdefghijkl"},
        {"", 4, true, "----"},
        {"", 4, false, "--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centre(c.text, c.width, '-', c.fillRight), c.expected) << c.text << " in " << c.width;
    // With no fill character given, spaces are used; the split is again 3 before and 4 after.
    EXPECT_EQ(centre("abc", 10, true), "   abc    ");
    EXPECT_EQ(centre("abc", 9, false), "   abc");
}

// The four are NUL, tab, space and byte FFh. A carriage return is not among them, so the one after
// the b survives each trim.
TEST(TextPadding, TrimRemovesTheFourBlanksOnly) {
    // The explicit length of 4 is needed because the first piece begins with a NUL and would
    // otherwise be an empty string.
    const std::string padded = std::string("\0\t \xFF", 4) + "a b\r" + std::string("\xFF \t\0", 4);
    EXPECT_EQ(trim(padded), "a b\r");
    EXPECT_EQ(trimLeft(padded), "a b\r" + std::string("\xFF \t\0", 4));
    EXPECT_EQ(trimRight(padded), std::string("\0\t \xFF", 4) + "a b\r");
    EXPECT_EQ(trim(std::string(" \0 ", 3)), "");
    // An empty string has no last character, and NUL is returned in its place.
    EXPECT_EQ(lastChar(""), '\0');
    EXPECT_EQ(lastChar("ab"), 'b');
}

// Builds the whole table of 256 expected results and compares every character code, so a mapping
// too many fails just as one too few does.
TEST(TextCase, UpCaseCharKnowsTheEightCodePage437PairsAndNothingElse) {
    std::array<unsigned char, 256> expected;
    // Every code first maps to itself; the letters and then the pairs overwrite their entries, so
    // this loop must come first.
    for (int i = 0; i < 256; ++i) expected[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<unsigned char>(c - 32);
    const std::pair<int, int> pairs[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                         {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& [lower, upper] : pairs) expected[lower] = static_cast<unsigned char>(upper);
    // Results are compared as unsigned char, since a signed char would make codes from 80h up
    // negative.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(static_cast<unsigned char>(upCaseChar(static_cast<char>(i))), expected[i]) << "char " << i;

    // The letter after \x87 is written \x61 because a plain a is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(upCaseStr("m\x81ller \x87\x61"), "M\x9ALLER \x80\x41");
    EXPECT_EQ(asciiUpCase("m\x81ller"), "M\x81LLER");
}

// The word is cut off the front of the line together with the blanks on both sides of it, so what
// remains starts at the next word. Tabs count as blanks around a word, yet only a space ends one.
TEST(TextWords, NextWordSplitsAtSpacesAndSkipsBlanksAround) {
    std::string line = " \t hello \t world  a\tb  ";
    EXPECT_EQ(nextWord(line, false), "hello");
    EXPECT_EQ(line, "world  a\tb  ");
    EXPECT_EQ(nextWord(line, true), "WORLD");
    EXPECT_EQ(nextWord(line, false), "a\tb");  // a tab does not end a word
    EXPECT_EQ(line, "");
    // A used-up line gives an empty word and stays empty.
    EXPECT_EQ(nextWord(line, false), "");

    std::string accents = "m\x81ller x";
    EXPECT_EQ(nextWord(accents, true), "M\x81LLER");  // a-z only
}

// Blanks at the start of an item are dropped and those at its end kept, so " two " becomes "two ".
TEST(TextWords, NextItemSplitsAtCommasAndKeepsBlanksBeforeThem) {
    std::string items = ",One, two ,\tthree,,";
    // The fifth call takes the last comma, so the sixth reads an already empty string: an empty
    // last item and the end of the list look alike.
    const char* expected[] = {"", "One", "two ", "three", "", ""};
    for (const char* e : expected) EXPECT_EQ(nextItem(items, false), e);
    EXPECT_EQ(items, "");
    std::string lower = "abc,def";
    EXPECT_EQ(nextItem(lower, true), "ABC");
    EXPECT_EQ(lower, "def");
}

TEST(TextCrc, Crc32HasNoInversionAndChains) {
    // Not inverted: the zip check value CBF43926h is the complement of this.
    EXPECT_EQ(crc32Update("123456789", 0xFFFFFFFFu), 0x340BC6D9u);
    // With no final inversion, the result of one call serves unchanged as the start value of the
    // next, so data can be summed in pieces.
    const uint32_t part = crc32Update("1234", 0xFFFFFFFFu);
    EXPECT_EQ(crc32Update("56789", part), 0x340BC6D9u);
    // Single bytes from 0 read the table itself: reflected, polynomial EDB88320h.
    EXPECT_EQ(crc32Update("\x80", 1, 0), 0xEDB88320u);
    EXPECT_EQ(crc32Update("\x01", 1, 0), 0x77073096u);
}

TEST(TextDates, DateAndTimeTexts) {
    VirtualClock clock;
    // The 510 milliseconds show as 51 hundredths; the 70 used further down must show as 07 and not
    // 7.
    clock.setLocal(2026, 12, 22, 23, 59, 58, 510);  // a Tuesday
    // The time is held by value, so setting the clock again later does not alter it.
    const DosDateTime t = clock.dosNow();
    EXPECT_EQ(dateText(t), "12-22-26");
    EXPECT_EQ(longDateTime(t), "Tue, 22 Dec 2026 (23:59:58)");
    EXPECT_EQ(timeText(t, true, true), "23:59:58.51");

    clock.setLocal(2005, 3, 6, 9, 5, 3, 70);  // a Sunday
    const DosDateTime m = clock.dosNow();
    EXPECT_EQ(dateText(m), "03-06-05");
    EXPECT_EQ(longDateTime(m), "Sun, 06 Mar 2005 (09:05:03)");
    EXPECT_EQ(timeText(m, false, false), "09:05");
    EXPECT_EQ(timeText(m, true, false), "09:05:03");
    // The two flags are independent: without seconds, the hundredths follow the minutes directly.
    EXPECT_EQ(timeText(m, false, true), "09:05.07");

    clock.setLocal(2000, 1, 1, 0, 0, 0);  // a Saturday, year 00
    EXPECT_EQ(dateText(clock.dosNow()), "01-01-00");
    EXPECT_EQ(longDateTime(clock.dosNow()), "Sat, 01 Jan 2000 (00:00:00)");
}

// The added separator follows the path's own style, and a name with neither kind gets a backslash.
// A bare "C:" stays as it is because in DOS "C:\" would mean the root and not the drive's current
// directory.
TEST(TextPaths, AddBackslashAndJustFileName) {
    const std::pair<const char*, const char*> backslash[] = {
        {"", ""},
        {"  ", ""},
        {"C:", "C:"},
        {"C:\\RA", "C:\\RA\\"},
        {" C:\\RA\\ ", "C:\\RA\\"},
        {"SEMA", "SEMA\\"},
        {"/srv/bbs", "/srv/bbs/"},
        {"/srv/bbs/", "/srv/bbs/"},
    };
    for (const auto& [in, out] : backslash) EXPECT_EQ(addBackslash(in), out) << in;

    // The name is what follows the last backslash, slash or colon, so a path that ends in a
    // separator has an empty one.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\RA\\CONFIG.RA", "CONFIG.RA"},
        {"C:NODE3.RA", "NODE3.RA"},
        {"/srv/bbs/ENGLISH.RAL", "ENGLISH.RAL"},
        {"ENGLISH.RAL", "ENGLISH.RAL"},
        {"C:\\RA\\", ""},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(justFileName(in), out) << in;
}

TEST(TextPaths, FullDirKeepsTheFormItIsGiven) {
    // Drive D lies inside drive C's directory, so one host path can belong to both; one root is
    // given with a closing slash and one without.
    const DosFiles files({{'C', "/srv/bbs/"}, {'D', "/srv/bbs/node1"}});
    const struct {
        const char* path;
        const char* cwd;
        const char* expected;
    } cases[] = {
        {"c:ra/sema", "/home/u", "C:\\ra\\sema\\"},
        {"C:\\RA\\..\\..\\X", "/home/u", "C:\\X\\"},
        {"C:", "/home/u", "C:\\"},
        {" C:\\RA\\ ", "/home/u", "C:\\RA\\"},
        {"/tmp/x/../y/.", "/home/u", "/tmp/y/"},
        {"\\RA\\SEMA\\", "/home/u", "\\RA\\SEMA\\"},
        {"/", "/home/u", "/"},
        {"sema", "/home/u", "/home/u/sema/"},
        {"", "/home/u/", "/home/u/"},
        {"..\\..\\..\\x", "/home/u", "/x/"},
        {"sema", "/srv/bbs", "C:\\sema\\"},
        {"", "/srv/bbs", "C:\\"},
        {"..\\x", "/srv/bbs/", "C:\\x\\"},
        {"SEMA\\", "/srv/bbs/node1/work", "D:\\work\\SEMA\\"},  // the closest drive wins
        {"sema", "/srv/bbsx", "/srv/bbsx/sema/"},              // not inside /srv/bbs
    };
    for (const auto& c : cases) EXPECT_EQ(fullDir(files, c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;

    EXPECT_EQ(fullDir(DosFiles(), "sema", "/srv/bbs"), "/srv/bbs/sema/");  // no drives: host form
}

TEST(TextPaths, EnvDirFallsBackToTheProgramDirectory) {
    const DosFiles files;
    EXPECT_EQ(envDir(files, "", "/opt/lantra", "/home/u"), "/opt/lantra/");
    EXPECT_EQ(envDir(files, "  ", "/opt/lantra/", "/home/u"), "/opt/lantra/");
    EXPECT_EQ(envDir(files, "C:\\LANTRA", "/opt/lantra", "/home/u"), "C:\\LANTRA\\");
    // A relative setting is resolved from the current directory and not from the program's, which
    // serves only when the setting is blank.
    EXPECT_EQ(envDir(files, "conf", "/opt/lantra", "/home/u"), "/home/u/conf/");
}

class TextFiles : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-text"};
    void SetUp() override {
        root_ = temp_.root();
        std::filesystem::create_directories(root_ + "/Lantra");
        // Names are stored in mixed or lower case while the tests ask in capitals, so a lookup
        // that minded case would fail. The unnamed stream closes at the end of the statement, so
        // the file is complete before a test looks.
        std::ofstream(root_ + "/Lantra/qx-cfg.all") << "x";
        std::ofstream(root_ + "/raxit3.7") << "";
    }
    std::string root_;
};

TEST_F(TextFiles, FileExistsAndFileInEnvDir) {
    const DosFiles files({{'C', root_}});
    EXPECT_FALSE(fileExists(files, ""));
    EXPECT_TRUE(fileExists(files, "C:\\LANTRA\\QX-CFG.ALL"));
    EXPECT_TRUE(fileExists(files, "C:\\LANTRA"));  // directories count
    EXPECT_TRUE(fileExists(files, "C:\\RAXIT3.*"));
    EXPECT_FALSE(fileExists(files, "C:\\RAXIT4.*"));
    // The file exists one level down, but subdirectories are not searched.
    EXPECT_FALSE(fileExists(files, "C:\\QX-CFG.ALL"));

    EXPECT_TRUE(fileInEnvDir(files, "QX-CFG.ALL", "C:\\LANTRA"));
    // A host directory works as well as a drive path, and its case is ignored too.
    EXPECT_TRUE(fileInEnvDir(files, "QX-CFG.ALL", root_ + "/lantra/"));
    EXPECT_TRUE(fileInEnvDir(files, "C:\\RAXIT3.7", ""));  // found as given
    EXPECT_FALSE(fileInEnvDir(files, "QX-CFG.ALL", ""));
    EXPECT_FALSE(fileInEnvDir(files, "QX-CFG.XYZ", "C:\\LANTRA"));
}

// CR LF counts as one line end, and the end after the last line adds no empty line. The part of a
// line beyond the limit is dropped and does not become a new line: 300 x's give one line of 255.
TEST(TextFileLines, SplitAsDosTextFilesDo) {
    struct Case {
        const char* what;
        // In the Ctrl-Z row the literal is split after \x1A, since the b that follows would
        // otherwise join the escape.
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF, LF and a lone CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"Ctrl-Z ends the file", "a\r\n\x1A" "b\r\n", {"a"}},
        {"nothing", "", {}},
        {"long lines cut", std::string(300, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textFileLines(c.bytes), c.lines);
    }
    EXPECT_EQ(textFileLines("abcdef\r\n", 3), std::vector<std::string>({"abc"}));
}
