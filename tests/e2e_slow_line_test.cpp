// The real door program for a caller at 2400 bps whose line buffers: a
// modem or a terminal server takes 4 KB of what the door sends before the
// door's own socket shows any of it queued. The ticker must not fill that
// buffer, or every key's answer waits behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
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

// Reads as the caller until seconds have passed; false when the line ended
// or stayed quiet for the harness's patience.
bool readFor(DoorProcess& door, double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // In steps well inside the harness's patience, which counts from each.
    while (Clock::now() < until) {
        const auto step = std::min(until, Clock::now() + std::chrono::seconds(5));
        if (!door.readUntil([&](const std::string&) { return Clock::now() >= step; })) return false;
    }
    return true;
}

// The list with a ticker that would take the line's every byte (it scrolls
// long texts at ten frames a second): after twenty seconds idle, H brings
// the help at once, and the ticker has had no more than half the line.
TEST(SlowLine, AKeyIsAnsweredAtOnceBehindABufferingPath) {
    TempBoard board("1 busy name=\"Tess Tester\" city=Lund speed=2400 calls=17");
    for (const tools::EmbeddedFile& file : tools::homeTemplate())
        if (file.name == "MAINUSER.HLP") testing::writeFile(board.board.lantraDir / "MAINUSER.HLP", file.bytes);
    testing::writeFile(board.board.lantraDir / "JOES.QX",
                       "ER0:`F14:Everything on this line keeps moving, one column a tenth of a second\r\n"
                       "GL0:\r\n"
                       "ER0:`F11:And then the same again from the right, over and over\r\n"
                       "GR0:\r\n");
    BufferedPath path(kBytesPerSecond, kPathBuffer);
    DoorProcess door(board, 1, {}, path.takeDoorEnd(), path.takeCallerEnd());
    ASSERT_TRUE(door.readUntil([](const std::string& got) { return got.find("No. Name") != std::string::npos; }))
        << door.received();

    // The list's own drawing takes the line for a while; the ticker's share
    // is measured after it.
    ASSERT_TRUE(readFor(door, 12));
    const size_t idleFrom = path.delivered().size();
    const auto idleStart = Clock::now();
    ASSERT_TRUE(readFor(door, 10));
    const double idleRate = static_cast<double>(path.delivered().size() - idleFrom) / secondsBetween(idleStart, Clock::now());

    door.send("H");
    std::optional<BufferedPath::KeyMark> mark;
    for (int i = 0; i < 5000 && !(mark = path.lastKey()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(mark);
    const std::string title = "General User help";
    ASSERT_TRUE(door.readUntil([&](const std::string& got) { return got.find(title, mark->doorBytesBefore) != std::string::npos; }))
        << "no help within the harness's patience";
    const auto firstByte = path.deliveredAt(mark->doorBytesBefore);
    const auto titled = path.deliveredAt(door.received().find(title, mark->doorBytesBefore));
    ASSERT_TRUE(firstByte && titled);
    EXPECT_LE(secondsBetween(mark->at, *firstByte), 1.0);
    EXPECT_LE(secondsBetween(mark->at, *titled), 2.0);

    // The ticker goes on, on half the line at most.
    EXPECT_GT(idleRate, 0.1 * kBytesPerSecond);
    EXPECT_LE(idleRate, 0.55 * kBytesPerSecond);
}

}  // namespace
}  // namespace lantra
