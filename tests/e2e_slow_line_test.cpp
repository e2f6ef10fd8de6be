// The real door program for a caller at 2400 bps whose line buffers: a
// modem or a terminal server takes 4 KB of what the door sends before the
// door's own socket shows any of it queued. The ticker must not fill that
// buffer, or every key's answer waits behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "lib/home_template.h"
#include "support/board_fixture.h"
#include "support/buffered_path.h"
#include "support/door_process.h"

namespace lantra {
namespace {

using Clock = std::chrono::steady_clock;
using testing::BufferedPath;
using testing::DoorProcess;
using testing::TempBoard;

constexpr int kBytesPerSecond = 240;  // 2400 bps, ten bits a byte
constexpr size_t kPathBuffer = 4096;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Reads as the caller until done(received), if given, or until seconds have
// passed; false when the line ended or stayed quiet for the harness's
// patience.
bool readFor(DoorProcess& door, double seconds, const std::function<bool(const std::string&)>& done = nullptr) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto finished = [&](const std::string& got) { return Clock::now() >= until || (done && done(got)); };
    // In steps well inside the harness's patience, which counts from each.
    while (!finished(door.received())) {
        const auto step = std::min(until, Clock::now() + std::chrono::seconds(5));
        if (!door.readUntil([&](const std::string& got) { return finished(got) || Clock::now() >= step; })) return false;
    }
    return true;
}

// The door on node 1 of board, for a caller behind the buffering path, the
// list drawn with ticker as its ticker script.
struct SlowCaller {
    SlowCaller(const TempBoard& board, std::string_view ticker)
        : path(kBytesPerSecond, kPathBuffer), door(board, 1, {}, path.takeDoorEnd(), path.takeCallerEnd()) {
        testing::writeFile(board.board.lantraDir / "JOES.QX", ticker);
    }
    // The key's mark on the path: what the door sent from then on answers it.
    BufferedPath::KeyMark press(std::string_view key) {
        door.send(key);
        std::optional<BufferedPath::KeyMark> mark;
        for (int i = 0; i < 5000 && !(mark = path.lastKey()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!mark) throw std::runtime_error("the key never reached the door");
        return *mark;
    }
    BufferedPath path;
    DoorProcess door;
};

constexpr std::string_view kMovingTicker =
    "ER0:`F14:Everything on this line keeps moving, one column a tenth of a second\r\n"
    "GL0:\r\n";

// The key's answer reached the caller at once: its first byte within a
// second, and shown (the text) within two.
void expectAnsweredAtOnce(SlowCaller& c, const BufferedPath::KeyMark& mark, const std::string& shown) {
    ASSERT_TRUE(readFor(c.door, 20, [&](const std::string& got) { return got.find(shown, mark.doorBytesBefore) != std::string::npos; }));
    const size_t at = c.door.received().find(shown, mark.doorBytesBefore);
    ASSERT_NE(at, std::string::npos) << "no " << shown << " within twenty seconds";
    const auto firstByte = c.path.deliveredAt(mark.doorBytesBefore);
    const auto arrived = c.path.deliveredAt(at);
    ASSERT_TRUE(firstByte && arrived);
    EXPECT_LE(secondsBetween(mark.at, *firstByte), 1.0);
    EXPECT_LE(secondsBetween(mark.at, *arrived), 2.0) << shown;
}

bool listDrawn(const std::string& got) { return got.find("No. Name") != std::string::npos; }

// The list with a ticker that would take the line's every byte (it scrolls
// long texts at ten frames a second): after twenty seconds idle, H brings
// the help at once, and the ticker has had no more than half the line.
TEST(SlowLine, AKeyIsAnsweredAtOnceBehindABufferingPath) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=2400 calls=17");
    for (const tools::EmbeddedFile& file : tools::homeTemplate())
        if (file.name == "MAINUSER.HLP") testing::writeFile(board.board.lantraDir / "MAINUSER.HLP", file.bytes);
    SlowCaller c(board, std::string(kMovingTicker) +
                            "ER0:`F11:And then the same again from the right, over and over\r\n"
                            "GR0:\r\n");
    ASSERT_TRUE(c.door.readUntil(listDrawn)) << c.door.received();

    // The list's own drawing takes the line for a while; the ticker's share
    // is measured after it.
    ASSERT_TRUE(readFor(c.door, 12));
    const size_t idleFrom = c.path.delivered().size();
    const auto idleStart = Clock::now();
    ASSERT_TRUE(readFor(c.door, 10));
    const double idleRate = static_cast<double>(c.path.delivered().size() - idleFrom) / secondsBetween(idleStart, Clock::now());

    expectAnsweredAtOnce(c, c.press("H"), "General User help");

    // The ticker goes on, on half the line at most.
    EXPECT_GT(idleRate, 0.1 * kBytesPerSecond);
    EXPECT_LE(idleRate, 0.55 * kBytesPerSecond);
}

// Every node of the list changes at once: the timed refresh that shows it
// takes seconds of a 2400 bps line, row by row. A key whose answer does not
// clear the screen (M, the menu drawn over the list) is answered while
// that goes on, not after it; the rows the refresh had yet to send reach
// the caller afterwards, while the menu waits.
TEST(SlowLine, AnAnswerOverTheListGoesAheadOfABigRefresh) {
    constexpr int kNodes = 9;  // a page of the list
    std::string nodes;
    for (int n = 1; n <= kNodes; ++n)
        nodes += std::to_string(n) + " busy name=\"Caller " + std::to_string(n) + "\" city=Lund speed=2400 calls=" +
                 std::to_string(n) + " doing=\"Reading\"\n";
    TempBoard board(nodes);
    SlowCaller c(board, kMovingTicker);
    ASSERT_TRUE(c.door.readUntil(listDrawn)) << c.door.received();
    ASSERT_TRUE(readFor(c.door, 12));

    const auto name = [](int n) { return "Somebody Else Entirely " + std::to_string(n); };
    const auto activity = [](int n) { return "Now writing a long letter, node " + std::to_string(n); };
    for (int n = 2; n <= kNodes; ++n) {
        auto record = tools::readNodeRecord(board.board, n).value();
        record.setName(name(n));
        ASSERT_TRUE(tools::writeNodeRecord(board.board, n, record));
        testing::writeFile(board.board.activityFile(n), activity(n) + "\r\n");
    }
    // The refresh has begun to reach the caller: the first changed row.
    const size_t changedFrom = c.door.received().size();
    const auto refreshing = [&](const std::string& got) { return got.find(name(2), changedFrom) != std::string::npos; };
    ASSERT_TRUE(readFor(c.door, 30, refreshing));
    ASSERT_TRUE(refreshing(c.door.received())) << "no refresh within thirty seconds";

    const BufferedPath::KeyMark mark = c.press("M");
    // The footer first, then the menu over the list.
    expectAnsweredAtOnce(c, mark, "The online information is not updated.");
    expectAnsweredAtOnce(c, mark, "(Main)");

    // With the menu up, the rest of the refresh arrives: every node's rows
    // as the door has them, left of the menu.
    for (int n = 2; n <= kNodes; ++n) {
        const int row = 5 + 2 * (n - 1);
        EXPECT_TRUE(c.door.screenShows(row, name(n))) << "row " << row;
        EXPECT_TRUE(c.door.screenShows(row + 1, activity(n))) << "row " << row + 1;
    }
}

}  // namespace
}  // namespace lantra
