/*
 * Checks how DOS style names are turned into host paths and how files are opened, locked, read and
 * written. Name lookups go through a DosFiles object, which maps drive letters to host directories
 * and ignores case; the File class and the free helpers then take the resulting host paths. The
 * fixture gives the tests a directory to build trees in, so the expected paths are written
 * relative to it. Locking is tested within one process, with several File objects open on the same
 * path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "platform/files.h"

using namespace lantra::platform;
namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-files"};
    void SetUp() override {
        root_ = temp_.root();
    }

    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // Creates missing parent directories first. The stream is a temporary that closes at the end
    // of the statement, so the content is on disk before the next call looks for it.
    void make(const std::string& rel, const std::string& content = "") const {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    // A file that cannot be opened gives a marker text, so a comparison fails readably instead of
    // throwing on an empty optional.
    std::string contents(const std::string& rel) const {
        const auto data = readWholeFile(path(rel), 1 << 20, Share::DenyNone);
        return data.value_or("<unreadable>");
    }

    std::string root_;
};

}  // namespace

TEST_F(FilesTest, HostPathFindsEveryComponentWhateverItsCase) {
    make("Bbs/Sema/NODE3.RA");
    make("Bbs/Sema/node5.ra");
    make("Bbs/Sema/DUP.TXT");
    make("Bbs/Sema/dup.txt");
    // The root is given with a trailing slash here and without one in the search test; neither
    // form may leave a doubled or missing slash in the result.
    const DosFiles files({{'C', root_ + "/"}});
    // Dots are folded before the lookup: in BBS\.\SEMA\..\sema the "." drops out and ".." cancels
    // SEMA, which leaves BBS\sema. For DUP the two spellings differ only in case, and upper case
    // sorts first, so Dup.Txt finds DUP.TXT.
    const std::pair<const char*, std::string> cases[] = {
        {"C:\\BBS\\SEMA\\NODE3.RA", path("Bbs/Sema/NODE3.RA")},
        {"c:\\bbs\\sema\\NODE5.RA", path("Bbs/Sema/node5.ra")},
        {"C:/bBs/SeMa/node3.ra", path("Bbs/Sema/NODE3.RA")},
        {"C:\\BBS\\SEMA\\", path("Bbs/Sema/")},
        {"C:\\BBS\\.\\SEMA\\..\\sema\\node3.ra", path("Bbs/Sema/NODE3.RA")},
        {"C:\\..\\..\\BBS", path("Bbs")},  // never above the drive's root
        {"C:\\", root_ + "/"},
        {"C:", root_},
        // What does not exist keeps the spelling given, below it too.
        {"C:\\BBS\\NewDir\\Sema\\File.TXT", path("Bbs/NewDir/Sema/File.TXT")},
        {"C:\\BBS\\SEMA\\NODE9.RA", path("Bbs/Sema/NODE9.RA")},
        // An exact spelling wins; otherwise the first in order.
        {"C:\\BBS\\SEMA\\dup.txt", path("Bbs/Sema/dup.txt")},
        {"C:\\BBS\\SEMA\\Dup.Txt", path("Bbs/Sema/DUP.TXT")},
    };
    for (const auto& [dos, host] : cases) EXPECT_EQ(files.hostPath(dos), host) << dos;

    // Host paths are looked up the same way.
    EXPECT_EQ(files.hostPath(root_ + "\\BBS/sema\\node3.RA"), path("Bbs/Sema/NODE3.RA"));
}

// Every drive inside the test's own directory: what the machine has under
// /srv or /mnt (a board installed as the README says) changes nothing.
TEST_F(FilesTest, DriveMapFromSetting) {
    // Spaces, a lower case letter and a trailing slash are accepted. "junk" has no "=" and E has
    // no directory, so both entries are dropped and only C, D and F remain. The directories are
    // made after this line, so the disk is consulted at lookup and not when the setting is parsed.
    const DosFiles files = DosFiles::fromSetting(" c=" + path("bbs") + "/ ; D=" + path("d") + ";junk;E=;F=" + root_);
    make("Data/x.dat");
    make("bbs/ra/config.ra");
    EXPECT_EQ(files.hostPath("C:\\RA\\CONFIG.RA"), path("bbs/ra/config.ra"));
    EXPECT_EQ(files.hostPath("C:\\RA\\NEW.RA"), path("bbs/ra/NEW.RA"));
    // A name right after the colon counts from the mapped directory, and that directory need not
    // exist.
    EXPECT_EQ(files.hostPath("d:x"), path("d/x"));
    EXPECT_EQ(files.hostPath("F:\\DATA\\X.DAT"), path("Data/x.dat"));
    // Not mapped: the host's root (a name there that no machine has).
    const std::string none = fs::path(root_).filename().string() + "-none";
    EXPECT_EQ(files.hostPath("E:\\" + none), "/" + none);
    EXPECT_EQ(files.hostPath("Q:\\" + none + "\\x"), "/" + none + "/x");
    EXPECT_EQ(files.drives().size(), 3u);
}

TEST(DosWildcards, MatchesAsAnFcbSearchDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"RAXIT3.*", "RAXIT3.0", true},
        {"RAXIT3.*", "raxit3.255", true},
        {"RAXIT3.*", "RAXIT31.0", false},
        {"RAXIT3.*", "RAXIT3", true},
        {"RAXIT3.*", "RAXIT3.LONGX", false},  // not 8.3
        {"RAXIT3.*", "raxit3.0.bak", false},
        {"RAXIT?.*", "RAXIT3.0", true},
        {"RAXIT?.*", "RAXIT.0", true},  // "?" may match nothing at a field's end
        {"RAXIT?.*", "RAXIT31.0", false},
        {"R?XIT3.0", "RXIT3.0", false},  // but not inside it
        {"NODE?.R?", "NODE3.R", true},
        {"*.RA", "NODE3.RA", true},
        {"*.RA", "NODE3.RAX", false},
        {"*.RA", "NODE3", false},
        {"NODE*.RA", "node12.ra", true},
        {"NODE*X.RA", "NODE12.RA", true},  // what follows "*" in a field is ignored
        {"*.*", "README", true},
        {"*.*", "LongFileName.txt", false},
        {"*.*", ".profile", false},
        {"*.*", "NAME.", false},
        {"*", "README", true},
        {"*", "NODE3.RA", false},  // no extension in the pattern: none in the name
        {"JOE_*.QX", "JOE_1224.QX", true},
        {"LongFileName.txt", "LONGFILENAME.TXT", true},  // no wildcards: any form, any case
        {"NODE3.RA", "NODE3.RB", false},
    };
    // Base name and extension are compared as separate fields, by position. RAXIT? accepts RAXIT
    // because the "?" falls on the blank after the name, but R?XIT3 refuses RXIT3: there "?" takes
    // the X, and the pattern's X then meets I.
    for (const auto& c : cases) EXPECT_EQ(DosFiles::matches83(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST_F(FilesTest, ExistsAndFindSearchTheDirectory) {
    make("Sema/RAXIT3.0");
    make("Sema/raxit3.255");
    make("Sema/RAXIT31.0");
    make("Sema/raxit3.longext");
    fs::create_directories(path("Sema/Raxit3.D"));
    const DosFiles files({{'C', root_}});

    // Results come in byte order, upper case before lower, and a subdirectory counts as a match.
    // RAXIT31.0 fails on the base name and raxit3.longext on its extension of more than three
    // characters.
    EXPECT_EQ(files.find("C:\\SEMA\\RAXIT3.*"),
              (std::vector<std::string>{path("Sema/RAXIT3.0"), path("Sema/Raxit3.D"), path("Sema/raxit3.255")}));
    EXPECT_TRUE(files.exists("C:\\SEMA\\RAXIT31.*"));
    EXPECT_FALSE(files.exists("C:\\SEMA\\RAXIT4.*"));
    // A missing directory simply means no match; it is no error.
    EXPECT_FALSE(files.exists("C:\\NOPE\\*.*"));
    EXPECT_TRUE(files.exists("c:\\sema\\RAXIT3.LONGEXT"));  // exact names need not be 8.3
    EXPECT_TRUE(files.exists("C:\\SEMA"));                  // directories count
    EXPECT_FALSE(files.exists("C:\\SEMA\\RAXIT3.1"));
    EXPECT_FALSE(files.exists(""));
    EXPECT_EQ(files.find("C:\\SEMA\\raxit3.0"), (std::vector<std::string>{path("Sema/RAXIT3.0")}));
    EXPECT_EQ(files.find("C:\\SEMA\\*.255").size(), 1u);
}

TEST_F(FilesTest, DenyAllExcludesEveryOtherOpen) {
    make("EXITINFO.BBS", "data");
    const std::string p = path("EXITINFO.BBS");
    {
        File writer;
        // DenyAll shuts out even openers that deny nothing themselves, including the helpers that
        // open and close the file on their own.
        ASSERT_TRUE(writer.open(p, File::Mode::ReadWrite, Share::DenyAll));
        File reader;
        EXPECT_FALSE(reader.open(p, File::Mode::Read, Share::DenyNone));
        EXPECT_FALSE(reader.isOpen());
        EXPECT_FALSE(readFirstLine(p, 255, Share::DenyNone).has_value());
        EXPECT_FALSE(appendToFile(p, "x", Share::DenyNone));
        // The moved-to object holds the lock until the block ends; only then can the opens below
        // succeed.
        File moved(std::move(writer));  // the lock goes with the descriptor
        EXPECT_FALSE(reader.open(p, File::Mode::Read, Share::DenyNone));
    }
    File reader;
    ASSERT_TRUE(reader.open(p, File::Mode::Read, Share::DenyNone));
    File second;
    EXPECT_TRUE(second.open(p, File::Mode::Read, Share::DenyWrite));  // readers share
    File writer;
    // The readers opened above are still holding the file, so a request to deny everyone else
    // cannot be granted.
    EXPECT_FALSE(writer.open(p, File::Mode::Write, Share::DenyAll));
    EXPECT_EQ(writer.error(), "in use by another program");
}

TEST_F(FilesTest, CreateOrTruncateLeavesALockedFileAlone) {
    make("USERDOES.3", "Reading mail");
    const std::string p = path("USERDOES.3");
    File reader;
    ASSERT_TRUE(reader.open(p, File::Mode::Read, Share::DenyNone));
    // The refused write must not have emptied the file, so truncation has to wait until the lock
    // is held.
    EXPECT_FALSE(writeTextFile(p, {"Chatting"}, Share::DenyAll));
    reader.close();
    EXPECT_EQ(contents("USERDOES.3"), "Reading mail");
    ASSERT_TRUE(writeTextFile(p, {"Chatting"}, Share::DenyAll));
    // Each line is written with CR LF after it, the last one too.
    EXPECT_EQ(contents("USERDOES.3"), "Chatting\r\n");
}

TEST_F(FilesTest, OpenModes) {
    make("Dir/file", "abcdef");
    File f;
    EXPECT_FALSE(f.open(path("missing"), File::Mode::Read, Share::DenyNone));
    EXPECT_EQ(f.error(), "No such file or directory");
    // ReadWrite needs an existing file and must not create one, as the check on the directory
    // below confirms.
    EXPECT_FALSE(f.open(path("missing"), File::Mode::ReadWrite, Share::DenyNone));
    EXPECT_FALSE(f.open(path("Dir"), File::Mode::Read, Share::DenyNone));  // not a file
    EXPECT_EQ(f.error(), "a directory, not a file");
    EXPECT_FALSE(fs::exists(path("missing")));

    ASSERT_TRUE(f.open(path("Dir/file"), File::Mode::ReadWrite, Share::DenyWrite));
    // A successful open clears the message left by the failed ones.
    EXPECT_EQ(f.error(), "");
    EXPECT_EQ(f.size(), 6);
    EXPECT_TRUE(f.writeAt(2, "XY", 2));
    char buf[16] = {};
    // The write at offset 2 made abcdef into abXYef. Reading 16 bytes from offset 1 gets the 5
    // that are left, and the zeroed buffer ends the string.
    EXPECT_EQ(f.readAt(1, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "bXYef");
    // Reading at the end of the file gives 0, while reading from a closed file, below, gives -1.
    EXPECT_EQ(f.readAt(6, buf, sizeof buf), 0);
    EXPECT_TRUE(f.truncate(3));
    EXPECT_EQ(f.size(), 3);
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.readAt(0, buf, 1), -1);

    ASSERT_TRUE(f.open(path("new"), File::Mode::CreateOrTruncate, Share::DenyAll));
    EXPECT_EQ(f.size(), 0);
}

TEST_F(FilesTest, WholeFileHelpers) {
    const std::string p = path("NODE3.RA");
    EXPECT_FALSE(readWholeFile(p, 100, Share::DenyNone).has_value());
    EXPECT_TRUE(appendToFile(p, "first\r\n", Share::DenyNone));  // created
    EXPECT_TRUE(appendToFile(p, "second\r\n", Share::DenyNone));
    EXPECT_EQ(contents("NODE3.RA"), "first\r\nsecond\r\n");
    // A file longer than the limit is cut to it and not refused.
    EXPECT_EQ(readWholeFile(p, 4, Share::DenyNone), "firs");

    // An empty entry still makes a line of its own, whereas an empty list, below, leaves an empty
    // file.
    ASSERT_TRUE(writeTextFile(p, {"one", "", "three"}, Share::DenyAll));
    EXPECT_EQ(contents("NODE3.RA"), "one\r\n\r\nthree\r\n");
    ASSERT_TRUE(writeBinaryFile(p, std::string("a\0b", 3), Share::DenyAll));  // shorter: truncated
    EXPECT_EQ(contents("NODE3.RA"), std::string("a\0b", 3));
    ASSERT_TRUE(writeTextFile(p, {}, Share::DenyAll));
    EXPECT_EQ(contents("NODE3.RA"), "");

    EXPECT_TRUE(removeFile(p));
    EXPECT_FALSE(removeFile(p));
    EXPECT_FALSE(fs::exists(p));
}

// The first line ends at LF, CR LF or the byte 1A, but a CR without LF is kept as text. The limit
// counts text alone: "abc\r\n" with a limit of 4 gives "abc", without the CR.
TEST_F(FilesTest, ReadFirstLine) {
    const std::string longLine(600, 'x');
    const struct {
        std::string content;
        size_t maxLen;
        std::string line;
    } cases[] = {
        {"abc\r\ndef\r\n", 255, "abc"},
        {"abc\ndef", 255, "abc"},
        {"abc", 255, "abc"},
        {"", 255, ""},
        {"\r\nnext", 255, ""},
        {"abcdef\r\n", 3, "abc"},
        {"abc\r\n", 3, "abc"},
        {"abc\r\n", 4, "abc"},
        {"a\rb\r\n", 255, "a\rb"},
        {"abc\x1A" "def\r\n", 255, "abc"},
        {longLine + "\r\nnext", 255, std::string(255, 'x')},
        {longLine, 600, longLine},
    };
    for (const auto& c : cases) {
        make("USERDOES.1", c.content);
        EXPECT_EQ(readFirstLine(path("USERDOES.1"), c.maxLen, Share::DenyNone), c.line) << c.content.substr(0, 20);
    }
    // A missing file gives no value, which callers can tell from the empty string of an empty
    // file.
    EXPECT_FALSE(readFirstLine(path("USERDOES.2"), 255, Share::DenyNone).has_value());
}

TEST_F(FilesTest, RelativeNamesAreTakenInTheCurrentDirectory) {
    make("Node1/EXITINFO.BBS");
    make("Node1/raxit1.0");
    make("Bbs/Config.RA");
    DosFiles files;
    // No drives are mapped here, so names without a root depend on this directory alone; its
    // trailing slash is not doubled in the results.
    files.setCurrentDir(root_ + "/Node1/");
    EXPECT_EQ(files.hostPath("exitinfo.bbs"), path("Node1/EXITINFO.BBS"));
    // Unlike in a drive path, ".." stays in the result and is left for the host to resolve, while
    // the components after it are still matched without regard to case.
    EXPECT_EQ(files.hostPath("..\\BBS\\CONFIG.RA"), root_ + "/Node1/../Bbs/Config.RA");
    EXPECT_TRUE(files.exists("RAXIT1.*"));
    EXPECT_EQ(files.find("RAXIT1.*"), std::vector<std::string>({path("Node1/raxit1.0")}));
    EXPECT_EQ(files.hostPath(path("Bbs/config.ra")), path("Bbs/Config.RA"));  // rooted names stay
}
