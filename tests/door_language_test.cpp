/*
 * Checks where the door's prompt texts come from: the built-in table, the conversion of a language
 * file's entries, date formatting with month prompts, and the Language class that picks a .RAL
 * file through Language.Ra. The Language tests write their files into a temporary directory, call
 * open() on an Opened, and then look at the prompts, the messages shown, the time waited and the
 * language number left behind. Files must be in place before open(), since that call decides which
 * one is used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/language.h"
#include "door/language_files.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using namespace lantra;
using door::Language;
using door::RalEntry;

namespace {

// Owns one directory on disk with two subdirectories, for the two places where language files are
// looked up, and deletes it all when it goes out of scope.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id separates test programs running side by side, the counter separates
        // objects within one program.
        path = fs::temp_directory_path() / ("door_lang_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        // A process id can come round again, so leftovers of an earlier run are removed first.
        fs::remove_all(path);
        fs::create_directories(path / "start");
        fs::create_directories(path / "bbs");
    }
    ~TempDir() { fs::remove_all(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // Ends in a slash because file names are appended to it directly.
    std::string start() const { return (path / "start").string() + "/"; }
    std::string bbs() const { return (path / "bbs").string() + "/"; }
};

void writeFile(const fs::path& p, const std::string& bytes) {
    // Binary mode keeps line-end bytes untouched. The stream closes on return, so the file is
    // complete before anything opens it.
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Records are simply laid end to end without a header; the position in the list, counted from 1,
// is the language number.
std::string languageList(const std::vector<std::pair<std::string, std::string>>& languages) {
    std::string out;
    for (const auto& [name, ral] : languages) {
        door::LanguageRecord r;
        r.setLanguageName(name);
        r.setRalPath(ral);
        out.append(reinterpret_cast<const char*>(r.data()), r.kSize);
    }
    return out;
}

// The callbacks capture this, so an Opened must stay where it was built. Members are destroyed in
// reverse order: the language goes before the files object it works with, and the directory goes
// last.
struct Opened {
    TempDir dir;
    platform::DosFiles files;
    std::vector<std::string> lines, logged;
    // Waits are added up instead of slept through.
    int waitedMs = 0;
    Language language;
    // Both input and output: open() may change the number it is given, and the tests read the
    // result here.
    uint8_t callerLanguage = 1;

    void open(uint8_t n) {
        callerLanguage = n;
        Language::Context context{files, dir.start(), dir.bbs(),
                                  [this](const std::string& s) { lines.push_back(s); },
                                  [this](int ms) { waitedMs += ms; },
                                  [this](const std::string& s) { logged.push_back(s); }};
        language.open(context, callerLanguage);
    }
};

}  // namespace

TEST(DoorPrompts, BuiltInTableHoldsTheKitsTexts) {
    // Far fewer texts than the highest number suggests: the numbering has gaps, and the last loop
    // of this test probes some of them.
    EXPECT_EQ(door::builtInPromptCount(), 87u);
    const std::vector<std::pair<uint16_t, std::string>> cases = {
        {1, "Y Yes"},
        {40, "minutes"},
        {65, "WARNING -- Time remaining:"},
        {68, "YN= Continue? [Yes/no/=]"},
        {98, "Choose a user (enter the line number): "},
        {117, "ON "},
        {169, "Name" + std::string(25, ' ') + "Line" + std::string(3, ' ') + "BaudRate" + std::string(3, ' ') +
                  "Status" + std::string(5, ' ') + "Location"},
        {175, "Quest'naire"},
        {257, "Saturday"},
        {274, "Delete ending   at line #"},
        {283, "Begin your message now. Words are wrapped automaticaly."},
        {307, "To      :"},
        {384, "Jan"},
        {395, "Dec"},
        {480, "DD-Mmm-YY"},
        {653, "Female"},
    };
    for (const auto& [n, text] : cases) {
        const auto got = door::builtInPrompt(n);
        // Fatal, because reading an empty optional on the next line would be undefined.
        ASSERT_TRUE(got.has_value()) << n;
        EXPECT_EQ(*got, text) << n;
    }
    for (uint16_t none : {0, 3, 72, 73, 300, 396, 473, 654}) EXPECT_FALSE(door::builtInPrompt(none)) << none;
}

TEST(DoorPrompts, EntryColourAndHotKeyMarker) {
    // The entry's text as a view (with its NULs): an array of strings here
    // trips GCC 12's -Wmaybe-uninitialized at -O3.
    struct Case {
        uint8_t colour;
        std::string_view text;
        const char* want;
    };
    // Colour 14 puts "`A14:" in front, colour 0 puts nothing. A closing 0xFF marks a key list: the
    // part up to the first blank stays ahead of the colour code, and without a blank the whole
    // text is coloured. The marker and trailing NULs vanish, and an empty text stays empty
    // whatever its colour. The views containing NULs need an explicit length, as a plain literal
    // would stop at the first one.
    const Case cases[] = {
        {14, "Hello", "`A14:Hello"},
        {0, "Hello", "Hello"},
        {14, "YN= Continue? [Yes/no/=]\xFF", "YN= `A14:Continue? [Yes/no/=]"},
        {14, "YN=\xFF", "`A14:YN="},
        {7, std::string_view("Text\0\0\xFF\0", 8), "`A7:Text"},
        {14, std::string_view("\0\xFF", 2), ""},
        {14, "", ""},
    };
    for (const Case& c : cases) {
        const RalEntry entry{c.colour, std::string(c.text)};
        EXPECT_EQ(door::promptFromEntry(entry), c.want) << entry.text;
    }
}

TEST(DoorPrompts, FormatDate) {
    // Month 1 is prompt 384, "Jan", and month 12 is prompt 395, "Dec".
    auto month = [](int m) { return std::string(*door::builtInPrompt(static_cast<uint16_t>(383 + m))); };
    struct Case {
        const char* date;
        uint8_t format, callerFormat;
        const char* want;
    };
    // Input is month-day-year. Formats 1 to 4 give day first, month first, year first and the
    // month's name; 0 takes the caller's format, and a number out of range falls to the named
    // month. Results are padded to 9 characters. Text after the year is ignored and a missing year
    // reads as 00, so "12-2" becomes "02-12-00 ", whereas month 0 or 13 and day 32 are invalid.
    const Case cases[] = {
        {"12-21-26", 1, 1, "21-12-26 "}, {"12-21-26", 2, 1, "12-21-26 "}, {"12-21-26", 3, 1, "26-12-21 "},
        {"12-21-26", 4, 1, "21-Dec-26"}, {"12-21-26", 0, 3, "26-12-21 "}, {"12-21-26", 0, 9, "21-Dec-26"},
        {"12-21-26", 7, 1, "21-Dec-26"}, {"01-05-99xyz", 4, 1, "05-Jan-99"}, {"13-01-95", 1, 1, "Invalid  "},
        {"13-01-95", 4, 1, "Invalid  "}, {"00-10-95", 2, 1, "Invalid  "},  {"02-32-95", 2, 1, "Invalid  "},
        {"ab-cd-ef", 2, 1, "Invalid  "}, {"", 2, 1, "Invalid  "},          {"12-2", 1, 1, "02-12-00 "},
    };
    for (const Case& c : cases) EXPECT_EQ(door::formatDate(c.date, c.format, c.callerFormat, month), c.want) << c.date;
    // Month prompts with a colour (as a language file gives them): the text only.
    auto coloured = [](int m) { return "`A14:" + std::string(*door::builtInPrompt(static_cast<uint16_t>(383 + m))); };
    // The colour code in front of the month name must go, or it would land in the middle of the
    // date.
    EXPECT_EQ(door::formatDate("12-23-26", 4, 1, coloured), "23-Dec-26");
    EXPECT_EQ(door::formatDate("12-23-26", 0, 4, coloured), "23-Dec-26");
}

TEST(DoorLanguage, ReadsPromptsFromTheCallersFile) {
    Opened o;
    // Entries are numbered from 1 in the order given, so these four are prompts 1 to 4.
    auto ral = door::ralBuild({{0, "First"}, {14, "Second"}, {3, ""}, {9, "Last of the file"}});
    ASSERT_TRUE(ral);
    writeFile(o.dir.path / "bbs" / "MINE.RAL", *ral);
    // NONE.RAL is never written. Had open() tried language 1 on the way, a message would have
    // appeared in lines.
    writeFile(o.dir.path / "bbs" / "Language.Ra",
              languageList({{"English", o.dir.bbs() + "NONE.RAL"}, {"Mine", o.dir.bbs() + "MINE.RAL"}}));
    o.open(2);
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(o.language.languageName(), "Mine");
    EXPECT_EQ(o.language.promptCount(), 4);
    EXPECT_EQ(o.language.getPrompt(1), "First");
    EXPECT_EQ(o.language.getPrompt(2), "`A14:Second");
    EXPECT_EQ(o.language.getPrompt(3), "");           // empty entry, no built-in text
    EXPECT_EQ(o.language.getPrompt(4), "`A9:Last of the file");
    EXPECT_EQ(o.language.getPrompt(40), "minutes");   // beyond the count: built-in
    EXPECT_EQ(o.language.getPrompt(0), "");
    EXPECT_EQ(o.callerLanguage, 2);
    // After closing, prompt 2 comes from the built-in table again instead of the file's "Second".
    o.language.close();
    EXPECT_EQ(o.language.getPrompt(2), "N No");
}

// Language.Ra lies in the start directory here, not in the board's. An entry with no text gives
// way to the built-in one, so prompt 2 reads "N No" although the file has an entry for it.
TEST(DoorLanguage, EmptyEntryFallsBackToBuiltIn) {
    Opened o;
    auto ral = door::ralBuild({{14, "Yes please"}, {14, ""}});
    writeFile(o.dir.path / "start" / "Language.Ra", languageList({{"Eng", o.dir.start() + "E.RAL"}}));
    writeFile(o.dir.path / "start" / "E.RAL", *ral);
    o.open(0);
    EXPECT_EQ(o.callerLanguage, 1);  // 0 is taken as language 1 and stored so
    EXPECT_EQ(o.language.getPrompt(1), "`A14:Yes please");
    EXPECT_EQ(o.language.getPrompt(2), "N No");
}

TEST(DoorLanguage, FallbackChain) {
    const std::string requested = "Unable to use requested .RAL file. Trying language 1.";
    const std::string english = "Unable to use language 1. Trying ENGLISH.RAL";
    const std::string none = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
    auto ral = *door::ralBuild({{0, "From the file"}});
    {
        // Language 2 missing, language 1 works: the record keeps 2.
        Opened o;
        // X.RAL does not exist, which is what makes language 2 fail.
        writeFile(o.dir.path / "bbs" / "Language.Ra", languageList({{"One", o.dir.bbs() + "ONE.RAL"}, {"Two", "X.RAL"}}));
        writeFile(o.dir.path / "bbs" / "ONE.RAL", ral);
        o.open(2);
        EXPECT_EQ(o.lines, std::vector<std::string>{requested});
        // One second for each message that announces another try. The last case shows three
        // messages but waits 2000, so the final warning adds no pause.
        EXPECT_EQ(o.waitedMs, 1000);
        EXPECT_EQ(o.language.languageName(), "One");
        EXPECT_EQ(o.language.getPrompt(1), "From the file");
        EXPECT_EQ(o.callerLanguage, 2);
    }
    {
        // No Language.Ra: ENGLISH.RAL in the start directory; the record gets 0.
        Opened o;
        writeFile(o.dir.path / "start" / "ENGLISH.RAL", ral);
        o.open(0);
        EXPECT_EQ(o.lines, (std::vector<std::string>{requested, english}));
        EXPECT_EQ(o.language.languageName(), "Default");
        EXPECT_EQ(o.language.getPrompt(1), "From the file");
        EXPECT_EQ(o.callerLanguage, 0);
        // Falling back to ENGLISH.RAL is shown on screen but not logged; only the complete failure
        // below is.
        EXPECT_TRUE(o.logged.empty());
    }
    {
        // Nothing at all: the built-in texts, a warning on screen and in the log.
        Opened o;
        o.open(5);
        EXPECT_EQ(o.lines, (std::vector<std::string>{requested, english, none}));
        EXPECT_EQ(o.logged, std::vector<std::string>{none});
        EXPECT_EQ(o.waitedMs, 2000);
        EXPECT_FALSE(o.language.fileOpen());
        EXPECT_EQ(o.language.getPrompt(64), "Sorry, daily time limit exceeded -- call back tomorrow.");
        EXPECT_EQ(o.language.getPrompt(72), "");
    }
}

TEST(DoorLanguage, MalformedFilesNeverReadPastTheirEnd) {
    // Low byte first: 500 becomes F4 01.
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const std::string good = *door::ralBuild({{14, "One"}, {14, "Two"}, {14, "Three"}});
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<uint16_t, std::string>> expect;
    };
    // A file is a count, one offset per prompt, then entries of a colour byte and text, each
    // running to the next offset or the end of the file. A prompt within the count whose entry
    // cannot be read yields an empty string, not the built-in text; prompts beyond the count still
    // get the built-in one. With offsets 9 and 6, entry 1 would end before it starts and is empty,
    // while entry 2 runs to the end. Literals are split after "\x0E" because the hex escape would
    // otherwise swallow a following A.
    const std::vector<Case> cases = {
        {"count past the end", u16(500) + u16(6) + "\x0E" "A", {{1, ""}, {2, ""}, {40, ""}, {501, ""}}},
        {"index past the end", u16(2) + u16(6) + u16(60000) + "\x0E" "Abc", {{1, ""}, {2, ""}, {37, std::string(*door::builtInPrompt(37))}}},
        {"entries out of order", u16(2) + u16(9) + u16(6) + "\x0E" "Abcdef", {{1, ""}, {2, "`A14:Abcdef"}}},
        {"cut short", good.substr(0, good.size() - 3), {{1, "`A14:One"}, {2, "`A14:Two"}, {3, "`A14:Th"}}},
        {"count only", u16(3), {{1, ""}, {2, ""}, {3, ""}, {4, ""}}},
        {"one byte", "\x05", {{1, "Y Yes"}}},
        {"empty", "", {{1, "Y Yes"}, {2, "N No"}}},
        {"zero prompts", u16(0), {{1, "Y Yes"}}},
    };
    for (const Case& c : cases) {
        Opened o;
        writeFile(o.dir.path / "bbs" / "Language.Ra", languageList({{"Bad", o.dir.bbs() + "BAD.RAL"}}));
        writeFile(o.dir.path / "bbs" / "BAD.RAL", c.bytes);
        o.open(1);
        for (const auto& [n, want] : c.expect) EXPECT_EQ(o.language.getPrompt(n), want) << c.what << " prompt " << n;
        // Sweeps the whole number range in steps of 97 for the reads themselves; the texts are not
        // looked at. The counter is 32 bits wide because a 16-bit one could never exceed 0xFFFF
        // and the loop would not end.
        for (uint32_t n = 0; n <= 0xFFFF; n += 97) o.language.getPrompt(static_cast<uint16_t>(n));
    }
}
