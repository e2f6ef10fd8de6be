/*
 * Covers how the ticker finds and reads its script: the calendar sums behind the file names, the
 * choice among the files that exist, the block reader, and opening, closing and line splitting in
 * Ticker itself. The fixture gives each test a temporary directory and a door terminal whose clock
 * stands at 24 December 2026, so the date decides which file is expected. Tests write files with
 * make and then read them through BufferedReader or a Ticker opened on the same directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/door_terminal.h"
#include "support/temp_dir.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"
#include "ticker/buffered_reader.h"
#include "ticker/joe_file.h"
#include "ticker/ticker.h"

using namespace lantra;
using ticker::BufferedReader;
using ticker::Ticker;
namespace fs = std::filesystem;

namespace {

class TickerFilesTest : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-ticker"};
    void SetUp() override {
        root_ = temp_.root();
        dir_ = temp_.dir();
    }

    // The name is appended to dir_ as it stands, and an existing file is truncated first, so
    // calling this again replaces a script or data file while a reader is using it.
    void make(const std::string& name, const std::string& content = "") const {
        std::ofstream(dir_ + name, std::ios::binary | std::ios::trunc) << content;
    }
    std::unique_ptr<BufferedReader> reader(const std::string& name) {
        return BufferedReader::init(files, dir_ + name, 512, terminal.out);
    }
    // Reads to the end of the file, but stops at 1 MiB so that a reader whose more() stays true
    // gives a failed comparison instead of a test that never ends.
    static std::string drain(BufferedReader& r) {
        std::string bytes;
        while (r.more() && bytes.size() < 1 << 20) bytes.push_back(static_cast<char>(r.readByte()));
        return bytes;
    }
    std::string rowText(int row) const {
        std::string text;
        for (int col = 1; col <= 80; ++col) text.push_back(static_cast<char>(screen.cell(col, row).ch));
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    std::string root_, dir_;
    // The shared door terminal, on Christmas Eve.
    lantra::testing::DoorTerminal rig_{lantra::testing::CallerMode::Ansi, platform::localToMs(2026, 12, 24, 14, 0, 0)};
    // These references bind into rig_, so rig_ must stay declared above them: members are
    // initialised in the order of declaration.
    platform::VirtualClock& clock = rig_.clock;
    platform::CellScreen& screen = rig_.screen;
    platform::ScriptedLine& line = rig_.line;
    term::Terminal& terminal = rig_.t;
    platform::DosFiles files;
};

// The weekday is taken as given and not worked out from the date, so tests that don't look at the
// weekday file name pass 0.
platform::DosDateTime date(int year, int month, int day, int weekday) {
    platform::DosDateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.weekday = weekday;
    return d;
}

}  // namespace

// Leap years follow the full Gregorian rule, with 1900 and 2100 short and 2000 long, and a month
// outside the year has 0 days. The week number is the day of the year divided by 7, rounded down:
// day 6 gives W00, day 7 gives W01 and day 358 gives W51.
TEST(TickerCalendar, DaysInMonthAndWeekOfYear) {
    const struct {
        int year, month;
        int days;
    } months[] = {{1995, 1, 31}, {1995, 4, 30}, {1995, 2, 28}, {1996, 2, 29}, {1900, 2, 28},
                  {2000, 2, 29}, {2100, 2, 28}, {2026, 11, 30}, {2026, 12, 31}, {2026, 13, 0}};
    for (const auto& m : months)
        EXPECT_EQ(ticker::daysInMonth(static_cast<uint16_t>(m.year), static_cast<uint8_t>(m.month)), m.days)
            << m.year << "-" << m.month;

    const struct {
        int year, month, day;
        int dayOfYear;
        const char* weekFile;
    } days[] = {
        {2026, 1, 1, 1, "JOE_W00.QX"},     {2026, 1, 6, 6, "JOE_W00.QX"},    {2026, 1, 7, 7, "JOE_W01.QX"},
        {1996, 2, 29, 60, "JOE_W08.QX"},   {1996, 3, 1, 61, "JOE_W08.QX"},   {1995, 3, 1, 60, "JOE_W08.QX"},
        {1996, 12, 31, 366, "JOE_W52.QX"}, {1995, 12, 31, 365, "JOE_W52.QX"}, {2026, 12, 24, 358, "JOE_W51.QX"},
    };
    for (const auto& d : days) {
        const auto when = date(d.year, d.month, d.day, 0);
        EXPECT_EQ(ticker::dayOfYear(when), d.dayOfYear) << d.year << "-" << d.month << "-" << d.day;
        EXPECT_EQ(ticker::joeFileNames(when)[2], d.weekFile) << d.year << "-" << d.month << "-" << d.day;
    }
}

TEST_F(TickerFilesTest, FileChoiceGoesDownTheTableAsFilesAreMissing) {
    const auto christmasEve = date(2026, 12, 24, 4);
    const std::array<std::string, 5> expected = {"JOE_1224.QX", "JOE_DOW4.QX", "JOE_W51.QX", "JOE_M12.QX",
                                                 "JOES.QX"};
    EXPECT_EQ(ticker::joeFileNames(christmasEve), expected);
    EXPECT_EQ(ticker::joeFileNames(date(2027, 3, 5, 0))[0], "JOE_0305.QX");
    EXPECT_EQ(ticker::joeFileNames(date(2027, 3, 5, 0))[3], "JOE_M03.QX");

    EXPECT_EQ(ticker::joeFileFor(files, christmasEve, dir_), "");
    // Names are matched whatever their case on disk.
    make("joes.qx");
    make("JOE_M12.QX");
    make("Joe_W51.qx");
    make("JOE_DOW4.QX");
    make("JOE_1224.QX");
    // The files for 25 December and for weekday 3 are there to be passed over. They outlast the
    // loop, so the empty result at the end shows that neither is taken for this date.
    make("JOE_1225.QX");
    make("JOE_DOW3.QX");
    for (const std::string& name : expected) {
        EXPECT_EQ(ticker::joeFileFor(files, christmasEve, dir_), dir_ + name);
        // Removing the file just chosen makes the next name in the table the best one left.
        ASSERT_TRUE(platform::removeFile(files.hostPath(dir_ + name)));
    }
    EXPECT_EQ(ticker::joeFileFor(files, christmasEve, dir_), "");
}

TEST_F(TickerFilesTest, ReaderDeliversEveryByteWithOneFillPerBlockAndOneMoreForAFullLastBlock) {
    for (const size_t size : {0, 1, 511, 512, 513, 1000, 1024}) {
        std::string content;
        for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 7 + 3) % 256));
        make("DATA.BIN", content);
        auto r = reader("DATA.BIN");
        ASSERT_TRUE(r) << size;
        EXPECT_EQ(r->more(), size > 0) << size;
        EXPECT_EQ(drain(*r), content) << size;
        EXPECT_FALSE(r->more()) << size;
        // A block shorter than 512 bytes marks the end, so a file that fills its last block needs
        // one more fill to find nothing: 511 bytes take 1 fill, 512 take 2 and 1024 take 3.
        EXPECT_EQ(r->fills(), static_cast<long>(size / 512 + 1)) << size;
        EXPECT_EQ(r->readByte(), 0) << "past the end, size " << size;

        r->rewind();
        EXPECT_EQ(drain(*r), content) << "after rewind, size " << size;
        r->done();
        EXPECT_FALSE(r->more());
    }
}

TEST_F(TickerFilesTest, ReaderNeverHoldsTheFileAndFollowsItsReplacement) {
    make("DATA.BIN", std::string(512, 'a') + std::string(100, 'b'));
    auto r = reader("DATA.BIN");
    ASSERT_TRUE(r);
    // Between fills the file is closed, so it can be taken exclusively.
    {
        platform::File exclusive;
        ASSERT_TRUE(exclusive.open(files.hostPath(dir_ + "DATA.BIN"), platform::File::Mode::ReadWrite,
                                   platform::Share::DenyAll));
    }
    for (int i = 0; i < 512; ++i) ASSERT_EQ(r->readByte(), 'a');
    // The second block was read as the first ran out: a replacement shows from the rewind on.
    make("DATA.BIN", "new");
    EXPECT_EQ(drain(*r), std::string(100, 'b'));
    r->rewind();
    EXPECT_EQ(drain(*r), "new");

    // Removed: the next fill reads nothing.
    make("DATA.BIN", std::string(600, 'c'));
    r->rewind();
    // Using up the first 512 bytes brings in the remaining 88 at once, which is why they can still
    // be read after the file is gone.
    for (int i = 0; i < 512; ++i) r->readByte();
    EXPECT_TRUE(r->more());
    fs::remove(dir_ + "DATA.BIN");
    make("OTHER.BIN", "x");
    EXPECT_EQ(drain(*r), std::string(88, 'c'));  // already in the buffer
    r->rewind();
    EXPECT_FALSE(r->more());
}

TEST_F(TickerFilesTest, NoMemoryForTheBufferLeavesTheTickerOffWithTheMessageOnBothScreens) {
    make("JOES.QX", "PT:Hello\r\n");
    Ticker t(terminal, files, 23, 1);
    // An allocator that returns null stands in for a machine out of memory; it has to be set
    // before open, which is where the buffer is asked for.
    t.setAllocator([](size_t) { return std::unique_ptr<uint8_t[]>(); });
    // The message appears at the cursor, so placing it on row 5 tells the test which row to read.
    screen.gotoXY(1, 5);
    t.open(dir_);
    EXPECT_FALSE(t.active());
    EXPECT_EQ(rowText(5), "BUFSYS: Not enough memory available!");
    EXPECT_NE(line.sent().find("BUFSYS: Not enough memory available!\r\n"), std::string::npos);
    EXPECT_EQ(t.nextFrameDue(), platform::kNever);
    line.clearSent();
    clock.advance(10000);
    t.step();
    EXPECT_TRUE(line.sent().empty());
}

TEST_F(TickerFilesTest, OpenTakesTheDayOfTheClockAndStaysOffWithoutAFile) {
    Ticker t(terminal, files, 23, 1);
    t.open(dir_);
    EXPECT_FALSE(t.active());
    EXPECT_EQ(t.nextFrameDue(), platform::kNever);

    make("JOES.QX", "PT:every day\r\n");
    make("JOE_1224.QX", "PT:christmas eve\r\n");
    t.open(dir_, "`F14:`B1:toolong");
    ASSERT_TRUE(t.active());
    EXPECT_EQ(t.path(), dir_ + "JOE_1224.QX");
    // The colour keeps 10 characters: 5 for the first code, 4 for the second and one letter of the
    // rest.
    EXPECT_EQ(t.colour(), "`F14:`B1:t");
    t.close();
    EXPECT_FALSE(t.active());

    clock.setLocal(2026, 12, 25, 9, 0, 0);
    t.open(dir_);
    EXPECT_EQ(t.path(), dir_ + "JOES.QX");
}

// CR and LF each end a line by themselves, so a CR LF pair yields an extra empty line. Of the 300
// x's the last 45 are dropped, and the next read starts after the CR, not inside the long line.
// The result is false for the line that ends with the file, though its text is still delivered.
TEST_F(TickerFilesTest, ReadLineSplitsAtEveryCrOrLfAndKeeps255Characters) {
    make("JOES.QX", "one\r\ntwo\n\n" + std::string(300, 'x') + "\rlast");
    Ticker t(terminal, files, 23, 1);
    t.open(dir_);
    ASSERT_TRUE(t.active());
    const struct {
        std::string line;
        bool more;
    } expected[] = {{"one", true}, {"", true}, {"two", true}, {"", true}, {std::string(255, 'x'), true},
                    {"last", false}};
    for (const auto& e : expected) {
        std::string got;
        EXPECT_EQ(t.readLine(got), e.more) << e.line;
        EXPECT_EQ(got, e.line);
    }
}
