// What the list makes of the BBS's node files when they are missing, short,
// rewritten under it or unreadable for a while: shown as the files are at
// each read, logged where that is the rule, never an end of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/records.h"
#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/session.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using testing::Session;
using testing::Snapshot;
using testing::TempBoard;
using testing::kListShown;
using testing::trimRight;

constexpr size_t kRecord = door::NodeStatusRecord::kSize;

// Node numbers on the nine entries of the page, 0 for an empty entry.
std::vector<int> entriesShown(const Snapshot& shot) {
    std::vector<int> nodes;
    for (int k = 0; k < 9; ++k) {
        const std::string number = trimRight(shot.text(1, 5 + 2 * k, 3));
        nodes.push_back(number.empty() ? 0 : std::stoi(number));
        if (number.empty()) {
            EXPECT_EQ("", trimRight(shot.row(6 + 2 * k))) << "entry " << k;
        }
    }
    return nodes;
}

struct StatusFileCase {
    const char* name;
    // Replaces the 12 records of the built-in board; nullopt removes the file.
    std::function<std::optional<std::string>(const std::string& records)> contents;
    std::vector<int> shown;
};

void PrintTo(const StatusFileCase& c, std::ostream* os) { *os << c.name; }

class BadStatusFile : public ::testing::TestWithParam<StatusFileCase> {};

TEST_P(BadStatusFile, ListShowsWhatCanBeReadAndGoesOn) {
    const StatusFileCase& c = GetParam();
    TempBoard board(tools::defaultDescriptionText(), 12);
    const std::string records = testing::readFile(board.board.nodeFile());
    ASSERT_EQ(12 * kRecord, records.size());
    const auto contents = c.contents(records);
    if (contents) {
        testing::writeFile(board.board.nodeFile(), *contents);
    } else {
        fs::remove(board.board.nodeFile());
    }
    Session s(board.options());
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x1B[B\x1B[K\x03", s.at(2));  // scrolling keys change nothing on a short list
    testing::snapshotAt(s, s.at(3), shots);
    s.line.feed("\x1B", s.at(4));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(2u, shots.size());
    for (const Snapshot& shot : shots) {
        EXPECT_EQ(c.shown, entriesShown(shot));
        EXPECT_EQ(' ', shot.screen.cell(2, 25).ch);  // nothing below
        EXPECT_EQ(' ', shot.screen.cell(6, 25).ch);  // nothing above
        EXPECT_EQ("", shot.mirrorDiff());
    }
    EXPECT_NE(std::string::npos, board.log().find("Finished: Lantra"));
}

const std::vector<int> kNone(9, 0);

INSTANTIATE_TEST_SUITE_P(
    Files, BadStatusFile,
    ::testing::Values(
        StatusFileCase{"Missing", [](const std::string&) { return std::optional<std::string>(); }, kNone},
        StatusFileCase{"Empty", [](const std::string&) { return std::optional<std::string>(""); }, kNone},
        StatusFileCase{"ShorterThanOneRecord",
                       [](const std::string& r) { return std::optional<std::string>(r.substr(0, kRecord - 1)); },
                       kNone},
        // Three whole records and part of a fourth: three nodes, node 4 reads as zeros.
        StatusFileCase{"PartOfALastRecord",
                       [](const std::string& r) { return std::optional<std::string>(r.substr(0, 3 * kRecord + 100)); },
                       {1, 2, 3, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeData, ThreeRecordsMakeThreeNodes) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const std::string records = testing::readFile(board.board.nodeFile());
    testing::writeFile(board.board.nodeFile(), records.substr(0, 3 * kRecord));
    Session s(board.options());
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x1B", s.at(2));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    EXPECT_EQ(3, s.program->nodes().nodeCount());
    EXPECT_EQ(std::vector<int>({1, 2, 3, 0, 0, 0, 0, 0, 0}), entriesShown(shots[0]));
    // Past the end of the file a record reads as zeros.
    const door::NodeStatusRecord past = s.program->nodes().readNodeStatus(4);
    EXPECT_EQ(door::NodeStatusRecord(), past);
    EXPECT_EQ(3, s.program->nodes().nodeCount());
}

// An activity file that cannot be read is tried four times, 100 ms apart,
// while the line and keyboard are served. Meanwhile the other nodes go on
// writing their files: each entry shows the file as it was when it was read.
TEST(NodeData, StatusFileRewrittenWhileScreenIsDrawn) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    fs::remove(board.sem("USERDOES.2"));
    fs::create_directory(board.sem("USERDOES.2"));  // found, but no line can be read from it
    const std::string records = testing::readFile(board.board.nodeFile());
    Session s(board.options());
    // During the retries on node 2 the BBS rewrites the file: four nodes now,
    // node 3 with another caller.
    s.when(s.at(0.05), [&] {
        door::NodeStatusRecord third = tools::readNodeRecord(board.board, 3).value();
        third.setName("Changed Name");
        std::string bytes = records.substr(0, 4 * kRecord);
        bytes.replace(2 * kRecord, kRecord, reinterpret_cast<const char*>(third.data()), kRecord);
        testing::writeFile(board.board.nodeFile(), bytes);
    });
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x1B", s.at(2));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    const Snapshot& shot = shots[0];
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 0, 0, 0, 0, 0}), entriesShown(shot));
    EXPECT_EQ("Anna Berg", trimRight(shot.text(5, 7, 35)));  // read before the change
    EXPECT_EQ("    \xC0\xC4", trimRight(shot.row(8)));        // its activity could not be read
    EXPECT_EQ("Changed Name", trimRight(shot.text(5, 9, 35)));
    EXPECT_EQ(' ', shot.screen.cell(2, 25).ch);  // four nodes: nothing below
    EXPECT_EQ("", shot.mirrorDiff());
    EXPECT_NE(std::string::npos, board.log().find("Couldn't read USEDOES.xxx file!\r\n"));
}

struct RetryCase {
    const char* name;
    const char* file;   // made unreadable at the start
    double fixedAt;     // seconds: when it becomes a readable file again
    int row;            // where the text shows
    const char* shown;  // the row's text
    const char* logLine;  // logged, or empty: nothing logged
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class ActivityRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(ActivityRetry, FourAttemptsThenLog) {
    const RetryCase& c = GetParam();
    TempBoard board(tools::defaultDescriptionText(), 12);
    fs::remove(board.sem(c.file));
    fs::create_directory(board.sem(c.file));
    Session s(board.options());
    s.when(s.at(kListShown + c.fixedAt), [&] {
        fs::remove(board.sem(c.file));
        testing::writeFile(board.sem(c.file), "Readable again\r\nsecond line\r\n");
    });
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(kListShown + 1), shots);
    s.line.feed("\x1B", s.at(kListShown + 2));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    EXPECT_EQ(c.shown, trimRight(shots[0].row(c.row)));
    EXPECT_EQ("", shots[0].mirrorDiff());
    const std::string log = board.log();
    const size_t first = log.find("Couldn't read");
    if (*c.logLine) {
        EXPECT_EQ(first, log.find(c.logLine));
        EXPECT_EQ(std::string::npos, log.find("Couldn't read", first + 1));  // once only
    } else {
        EXPECT_EQ(std::string::npos, first);
    }
}

// The attempts are 110 ms apart on the PC timer: at 0, 0.11, 0.22 and 0.33 s.
INSTANTIATE_TEST_SUITE_P(
    Files, ActivityRetry,
    ::testing::Values(
        RetryCase{"UserdoesSecondAttempt", "USERDOES.2", 0.05, 8, "    \xC0\xC4 Readable again", ""},
        RetryCase{"UserdoesFourthAttempt", "USERDOES.2", 0.25, 8, "    \xC0\xC4 Readable again", ""},
        RetryCase{"UserdoesTooLate", "USERDOES.2", 0.4, 8, "    \xC0\xC4", "Couldn't read USEDOES.xxx file!\r\n"},
        RetryCase{"SysdoesFourthAttempt", "SYSDOES.4", 0.25, 11, "  4 Readable again", ""},
        RetryCase{"SysdoesTooLate", "SYSDOES.4", 0.4, 11, "  4", "Couldn't read SYSDOES.xxx file!\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty semaphore path in the BBS configuration means the BBS directory,
// for the files the list reads and for the activity file the door writes.
TEST(NodeData, EmptySemaphorePathIsTheBbsDirectory) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const fs::path config = board.board.raDir / "CONFIG.RA";
    door::ConfigImage image;
    const std::string bytes = testing::readFile(config);
    ASSERT_EQ(door::ConfigImage::kSize, bytes.size());
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(image.data()));
    image.setSemaphorePath("");
    testing::writeFile(config, std::string(reinterpret_cast<const char*>(image.data()), image.kSize));
    const fs::path here = board.board.raDir;
    for (const auto& entry : fs::directory_iterator(board.board.semDir))
        fs::rename(entry.path(), here / entry.path().filename());

    Session s(board.options());
    bool activityHere = false;
    s.when(s.at(1), [&] { activityHere = fs::exists(here / "UserDoes.1"); });
    std::vector<Snapshot> shots;
    testing::snapshotAt(s, s.at(1), shots);
    s.line.feed("\x1B", s.at(2));
    ASSERT_EQ(0, s.run());
    ASSERT_EQ(1u, shots.size());
    EXPECT_EQ("Anna Berg", trimRight(shots[0].text(5, 7, 35)));
    EXPECT_EQ("    \xC0\xC4 Reading the news", trimRight(shots[0].row(8)));
    EXPECT_EQ("  4 Running the nightly maintenance", trimRight(shots[0].row(11)));
    EXPECT_EQ("  5 * There is someone logging on *", trimRight(shots[0].row(13)));
    EXPECT_TRUE(activityHere);
}

}  // namespace
}  // namespace lantra
