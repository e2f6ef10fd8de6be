/*
 * Checks command-line switches, the splitting of key lines, the settings reader and the program
 * paths built from it. loadSettings takes the first three letters of the language file's name as
 * the extension of the settings file, falls back to QX-CFG.ALL, and looks for the keys from the
 * [LANTRA] section on; whatever is missing ends as the home directory. The reader moves forward
 * only, so the order of key requests matters unless a section is named. The last test follows one
 * setting through a whole session.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/temp_dir.h"
#include "app/settings.h"
#include "app/switches.h"
#include "lib/board.h"
#include "support/session.h"

using namespace lantra;
namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-settings"};
    void SetUp() override {
        home_ = temp_.dir();
    }
    // Binary mode, because the tests depend on exact line ends, NUL bytes and Ctrl-Z.
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(home_ + name, std::ios::binary) << content;
    }
    // No fixture test writes a QX-CFG.ENG, so the default language ends up at QX-CFG.ALL.
    app::ProgramPaths load(const std::string& languageFile = "C:\\RA\\ENGLISH.RAL") const {
        return app::loadSettings(files_, home_, languageFile, home_);
    }

    platform::DosFiles files_;
    std::string home_;
};

}  // namespace

// The first character of a parameter is skipped unseen, so any character can introduce a switch.
// "HANDLE" alone fails because the comparison begins at its A. The value is whatever follows the
// switch, and a switch with more text behind it still counts as present.
TEST(Switches, CountFromTheParametersSecondCharacter) {
    struct Case {
        std::vector<std::string> params;
        bool present;
        std::string value;
    } cases[] = {
        {{"/handle"}, true, ""},
        {{"-HANDLE"}, true, ""},
        {{"xHandle"}, true, ""},
        {{"HANDLE"}, false, ""},         // the switch at the first character
        {{"/HANDLEBAR"}, true, "BAR"},   // characters after the switch are allowed
        {{"/X", "/sysop:100"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.back());
        EXPECT_EQ(app::paramPresent(c.params, "HANDLE"), c.present);
        EXPECT_EQ(app::paramValue(c.params, "HANDLE"), c.value);
    }
    EXPECT_EQ(app::paramValue({"/x", "/Sysop:Abc"}, "SYSOP:"), "Abc");  // original case
    EXPECT_EQ(app::paramValue({std::string(300, 'x')}, "SYSOP:"), "");
    // A value is cut to 127 characters, here from 300 nines.
    EXPECT_EQ(app::paramValue({"/SYSOP:" + std::string(300, '9')}, "SYSOP:").size(), 127u);
}

// Equals signs at the start are skipped, and the next one ends the name, so "A=b=c" has the value
// "b=c". Blanks around that sign go, the name is upper-cased, and the value keeps its case and
// trailing blanks.
TEST(SettingsKeyLine, SplitsAsTheReaderSeesIt) {
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* value;
    } cases[] = {
        {"jOePaTh = +joe", true, "JOEPATH", "+joe"},
        {"==HELPPATH=C:\\Help  ", true, "HELPPATH", "C:\\Help  "},  // value kept as written
        {"  JOEPATH=x", true, "  JOEPATH", "x"},                     // leading blanks stay in the name
        {"; a comment", false, "", ""},
        {"A=b=c", true, "A", "b=c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name, value;
        ASSERT_EQ(app::splitKeyLine(c.line, name, value), c.ok);
        // For a comment line only the result counts; name and value are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
}

// A leading + stands for the home directory, so "+joe" becomes a host path ending in a slash,
// while a drive path keeps its backslashes.
TEST_F(SettingsTest, SectionAndKeysAreUpperCasedAndPlusIsTheHomeDirectory) {
    write("QX-CFG.ALL", "; settings\r\n[lantra]\r\njOePaTh = +joe\r\nHELPPATH=C:\\HELP\r\n");
    const auto paths = load();
    EXPECT_EQ(paths.joePath, home_ + "joe/");
    EXPECT_EQ(paths.helpPath, "C:\\HELP\\");
}

// No QX-CFG.SWE exists and an empty name gives no letters, so both fall back to QX-CFG.ALL.
TEST_F(SettingsTest, TheLanguageFileChoosesTheSettingsFile) {
    write("QX-CFG.DUT", "[LANTRA]\r\nJOEPATH=C:\\DUTCH\r\n");
    write("QX-CFG.ALL", "[LANTRA]\r\nJOEPATH=C:\\ALL\r\n");
    EXPECT_EQ(load("C:\\RA\\DUTCH.RAL").joePath, "C:\\DUTCH\\");
    EXPECT_EQ(load("C:\\RA\\SWEDISH.RAL").joePath, "C:\\ALL\\");
    EXPECT_EQ(load("").joePath, "C:\\ALL\\");
}

TEST_F(SettingsTest, DefaultsWhenTheFileOrTheKeysAreMissing) {
    EXPECT_EQ(load().joePath, home_);
    // HELPPATH is present but under another section, and it must not be picked up.
    write("QX-CFG.ALL", "[OTHER]\r\nHELPPATH=C:\\X\r\n");
    // No [LANTRA] section: the search starts at the end and fails.
    EXPECT_EQ(load().helpPath, home_);
    write("QX-CFG.ALL", std::string("; only comments\r\n\r\n;\r\n"));
    EXPECT_EQ(load().joePath, home_);
}

// The section only fixes where the search begins; a later header does not end it, so JOEPATH is
// found under [OTHER].
TEST_F(SettingsTest, TheKeySearchRunsOnThroughLaterSections) {
    write("QX-CFG.ALL", "[LANTRA]\r\nX=1\r\n[OTHER]\r\nJOEPATH=C:\\LATER\r\n");
    EXPECT_EQ(load().joePath, "C:\\LATER\\");
}

// The key sits beyond 5000 bytes of comments, so it is found only if reading goes on after the
// buffer's first fill.
TEST_F(SettingsTest, AFileLongerThanItsBufferIsReadWhole) {
    std::string text = "[LANTRA]\r\n";
    while (text.size() < 5000) text += "; filler line to push the key past the buffer\r\n";
    text += "HELPPATH=C:\\FAR\r\n";
    write("QX-CFG.ALL", text);
    EXPECT_EQ(load().helpPath, "C:\\FAR\\");
}

TEST_F(SettingsTest, BadFilesNeverReadPastTheirLines) {
    static constexpr char kWithNul[] = "[LANTRA]\r\nJOE\0PATH=C:\\X\r\nJOEPATH=C:\\Y\r\n";
    // The size is given so that the NUL inside JOE\0PATH stays in the text; the 1 taken off is the
    // literal's own closing NUL. That broken line must not match, and the next one supplies the
    // path.
    const std::string withNul(kWithNul, sizeof kWithNul - 1);
    struct Case {
        const char* what;
        std::string content;
        // In the long-line row "JOEPATH=" takes 8 of the 255 characters, which leaves 247 a's.
        // They form a relative path, so the home directory goes in front before the cut to 79.
        std::string joePath;
    } cases[] = {
        {"no line ends", "[LANTRA]JOEPATH=C:\\X", home_},
        {"NUL bytes", withNul, "C:\\Y\\"},
        {"lone LF line ends", "[LANTRA]\nJOEPATH=C:\\LF\n", "C:\\LF\\"},
        {"Ctrl-Z ends the text", "[LANTRA]\r\n\x1AJOEPATH=C:\\X\r\n", home_},
        // A line longer than a text line keeps its first 255 characters;
        // the path is then cut to 79.
        {"very long line", "[LANTRA]\r\nJOEPATH=" + std::string(1000, 'a') + "\r\nHELPPATH=C:\\H\r\n",
         (home_ + std::string(247, 'a')).substr(0, 79)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round overwrites the same file, so nothing of the row before remains.
        write("QX-CFG.ALL", c.content);
        const auto paths = load();
        EXPECT_EQ(paths.joePath, c.joePath);
        EXPECT_LE(paths.helpPath.size(), 79u);
    }
}

// The calls form one pass through the file and can't be reordered.
TEST_F(SettingsTest, ReaderKindsGiveTextNumberAndBoolean) {
    write("CFG", "[A]\r\nN=42x\r\nB=true\r\nM= -7\r\n");
    app::SettingsFile f;
    ASSERT_TRUE(f.open(16, home_ + "CFG"));
    // Section and key are found whatever their case. The call succeeds because the key exists,
    // even though its text is no number.
    ASSERT_TRUE(f.getKey("n", app::SettingsFile::Integer, "a"));
    EXPECT_EQ(f.intValue, 0);  // not a number
    EXPECT_EQ(f.valueText, "42x");
    // An empty section name continues from the current place, where a named one would look for its
    // header first.
    ASSERT_TRUE(f.getKey("B", app::SettingsFile::Boolean, ""));  // goes on from there
    EXPECT_TRUE(f.boolValue);
    ASSERT_TRUE(f.getKey("M", app::SettingsFile::Integer, ""));
    EXPECT_EQ(f.intValue, -7);
    // N lies behind the reader by now. The failed search still leaves the section header readable
    // on the next line.
    EXPECT_FALSE(f.getKey("N", app::SettingsFile::Text, ""));  // already passed
    EXPECT_EQ(f.sectionHeader, "[A]");
    f.close();
    EXPECT_FALSE(f.getKey("N", app::SettingsFile::Text, "A"));
}

// The caller's language file picks the settings file in a running session.
TEST(SettingsInSession, TheLanguageOfTheSessionChoosesTheFile) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const std::string dir = (fs::temp_directory_path() / ("lantra-settings-s-" + std::to_string(::getpid()))).string();
    const tools::Board board = tools::makeBoard(dir, tools::defaultDescriptionText());
    std::ofstream(board.lantraDir / "QX-CFG.ENG", std::ios::binary) << "[LANTRA]\r\nHELPPATH=+HELP\\\r\n";
    // Points to a directory that is never made, so the help text can only appear if the English
    // file was chosen.
    std::ofstream(board.lantraDir / "QX-CFG.ALL", std::ios::binary) << "[LANTRA]\r\nHELPPATH=+WRONG\\\r\n";
    fs::create_directories(board.lantraDir / "HELP");
    std::ofstream(board.lantraDir / "HELP" / "MAINUSER.HLP", std::ios::binary) << "Help from the English settings\r\n";
    lantra::testing::SessionOptions o;
    o.nodeDir = board.nodeDir(1).string();
    o.raDir = board.raDir.string();
    o.homeDir = board.lantraDir.string();
    lantra::testing::Session s(o);
    // All keys are scheduled before run(), which plays the session and returns its result: h at 2,
    // then Esc at 3 and at 4.
    s.keyboard.type("h", s.at(2));
    s.keyboard.press({27, 0}, s.at(3));
    s.keyboard.press({27, 0}, s.at(4));
    ASSERT_EQ(s.run(), 0);
    EXPECT_NE(s.line.sent().find("Help from the English settings"), std::string::npos);
    fs::remove_all(dir);
}
