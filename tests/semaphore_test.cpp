/*
 * Checks the rules that turn semaphore files on disk into a node's status text, and the day
 * arithmetic beside them. The fixture's loaded() writes a rule file into the temporary directory
 * and parses it, touch() creates semaphore files of a chosen age, and description(node) is then
 * asked which text applies. File stamps are taken from the same virtual clock the rules are given,
 * and no test here moves it, so ages come out exact to the second.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "nodes/semaphore.h"
#include "platform/clock.h"

using namespace lantra;
namespace fs = std::filesystem;

namespace {

class SemaphoreTest : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-sema"};
    void SetUp() override {
        dir_ = temp_.dir();
        files_.setCurrentDir(dir_);  // where bare names are looked for
    }

    void touch(const std::string& name, int secondsAgo = 0) const {
        std::ofstream(dir_ + name) << "";
        // The stamp is local time, as the virtual clock's is.
        const platform::DosDateTime now = clock_.dosNow();
        std::tm t{};
        t.tm_year = now.year - 1900;
        t.tm_mon = now.month - 1;
        t.tm_mday = now.day;
        t.tm_hour = now.hour;
        t.tm_min = now.minute;
        // mktime() carries a negative count back into minutes and hours: 5000 seconds before
        // 12:30:00 goes in as second -5000 and comes out as 11:06:40.
        t.tm_sec = now.second - secondsAgo;
        // -1 lets mktime() work out whether summer time applies on that date; a fixed 0 could
        // shift the stamp by an hour.
        t.tm_isdst = -1;
        const timespec stamp{std::mktime(&t), 0};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + name).c_str(), times, 0), 0);
    }
    nodes::SemaphoreRules loaded(const std::string& text) {
        std::ofstream(dir_ + "SEMAFORE.QX", std::ios::binary) << text;
        nodes::SemaphoreRules rules(files_, clock_);
        // EXPECT rather than ASSERT: an ASSERT returns without a value, which does not compile in
        // a function that has to return one.
        EXPECT_EQ(rules.load(dir_ + "SEMAFORE.QX"), 0);
        return rules;
    }

    platform::DosFiles files_;
    platform::VirtualClock clock_{platform::localToMs(2026, 6, 15, 12, 30, 0)};
    std::string dir_;
};

}  // namespace

TEST(DayArithmetic, DayNumberAndSecondsSince1970) {
    EXPECT_EQ(nodes::dayNumber(1970, 1, 1), 25568);
    EXPECT_EQ(nodes::secondsSince1970(1970, 1, 1, 0, 0, 0), 0u);
    EXPECT_EQ(nodes::secondsSince1970(2026, 12, 23, 14, 0, 0), 1798034400u);
    // 1 March comes one day later after a 29 February.
    EXPECT_EQ(nodes::dayNumber(2024, 3, 1) - nodes::dayNumber(2024, 2, 28), 2);
    EXPECT_EQ(nodes::dayNumber(2023, 3, 1) - nodes::dayNumber(2023, 2, 28), 1);
    // Sixteen bits wrap: day 65535 is passed late in 2079.
    EXPECT_LT(nodes::dayNumber(2080, 1, 1), nodes::dayNumber(2079, 1, 1));
}

TEST_F(SemaphoreTest, RulesAreParsedAsWritten) {
    const auto rules = loaded(
        "; comment\r\n"
        "   file$.sem Busy on $\r\n"
        "\r\n"
        "!C:\\RA\\NODEUP.$  \t Node $ is off\r\n"
        "?alive.$,300 Mailer on $ stale\r\n"
        "?ping.$ Ping\r\n"
        "?zero.$,abc Zero\r\n"
        "1bad line\r\n");
    const auto& r = rules.rules();
    EXPECT_EQ(r[0].filePart, "FILE$.SEM");
    EXPECT_EQ(r[0].description, "Busy on $");  // description keeps its case
    EXPECT_EQ(r[0].kind, ' ');
    EXPECT_EQ(r[1].filePart, "C:\\RA\\NODEUP.$");
    EXPECT_EQ(r[1].kind, '!');
    EXPECT_EQ(r[1].description, "Node $ is off");
    EXPECT_EQ(r[2].kind, '?');
    EXPECT_EQ(r[2].age, 300);
    EXPECT_EQ(r[2].filePart, "ALIVE.$");
    EXPECT_EQ(r[3].age, 60);  // no comma: a minute
    EXPECT_EQ(r[4].age, 0);   // no number
    EXPECT_TRUE(r[5].filePart.empty());
}

TEST_F(SemaphoreTest, TheFirstRuleThatHoldsGivesTheText) {
    // A plain rule holds while its file exists, one with '!' while it is missing. With A.1 there
    // but neither B.1 nor FILE1.SEM, no rule holds and the text is empty.
    auto rules = loaded("!A.$ First $\r\nB.$ Second $\r\nFILE$.SEM Busy on $\r\n");
    EXPECT_EQ(rules.description(1), "First 1");
    touch("A.1");
    EXPECT_EQ(rules.description(1), "");
    touch("B.1");
    EXPECT_EQ(rules.description(1), "Second 1");
    // Without A.7 the first rule would hold and answer "First 7" before the FILE$.SEM rule is
    // reached.
    touch("A.7");
    touch("FILE7.SEM");
    EXPECT_EQ(rules.description(7), "Busy on 7");
    touch("A.12");
    touch("FILE12.SEM");
    EXPECT_EQ(rules.description(12), "Busy on 12");
}

TEST_F(SemaphoreTest, StaleFilesByTheirAge) {
    auto rules = loaded("?old.$,60 Stale $\r\n?zero.$,0 Zero $\r\n");
    EXPECT_EQ(rules.description(1), "Stale 1");  // missing
    // Stamped 12:29:00 against a clock at 12:30:00, so exactly on the limit of 60; the 61 further
    // down is the first whole second that counts as stale.
    touch("OLD.1", 60);
    EXPECT_EQ(rules.fileAgeSeconds(dir_ + "OLD.1"), 60);
    touch("ZERO.1", 5000);
    EXPECT_EQ(rules.description(1), "");  // 60 is not older than 60; age 0 never stale
    touch("OLD.1", 61);
    EXPECT_EQ(rules.description(1), "Stale 1");
    EXPECT_EQ(rules.fileAgeSeconds(dir_ + "NONE.*"), 0);
}

TEST_F(SemaphoreTest, WildcardsAndPathsInTheFilePart) {
    fs::create_directories(dir_ + "mail");
    // The file on disk is mail/out3.pkt while the rule spells MAIL/OUT$.*, so the match has to
    // ignore case. The second rule's directory does not exist, which must count as a missing file
    // and not as a hit.
    auto rules = loaded("" + dir_ + "MAIL/OUT$.* Mail for $\r\nMISSING/DIR/X.$ Never\r\n");
    EXPECT_EQ(rules.description(3), "");
    touch("mail/out3.pkt");
    EXPECT_EQ(rules.description(3), "Mail for 3");
    EXPECT_EQ(rules.description(31), "");  // OUT31.* is another name
}

TEST_F(SemaphoreTest, BadFilesAreBounded) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "R" + std::to_string(i) + ".$ Rule " + std::to_string(i) + "\r\n";
    auto rules = loaded(many);
    EXPECT_EQ(rules.rules()[15].filePart, "R15.$");  // the rest is ignored
    touch("R20.1");
    EXPECT_EQ(rules.description(1), "");

    auto longLine = loaded("X" + std::string(400, 'Y') + " " + std::string(400, 'd') + "\r\n");
    EXPECT_EQ(longLine.rules()[0].filePart.size(), 127u);
    EXPECT_LE(longLine.rules()[0].description.size(), 75u);

    nodes::SemaphoreRules none(files_, clock_);
    EXPECT_NE(none.load(dir_ + "NOPE.QX"), 0);
    EXPECT_EQ(none.description(1), "");
}
