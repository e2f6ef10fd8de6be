/*
 * Keeps two microsecond deadlines, one for all output and one for idle output's share; sends push
 * them later, a seen queue can only pull the first earlier, and idle output waits for the later.
 */
#include "term/line_pace.h"

#include <algorithm>
#include <limits>

namespace lantra::term {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000 * kUsPerMs;
}  // namespace

// Divides by the speed, so callers check paced() first.
int64_t LinePace::usFor(size_t bytes) const {
    return static_cast<int64_t>(bytes) * kUsPerSecond / static_cast<int64_t>(bytesPerSecond_);
}

void LinePace::sent(size_t bytes, platform::TimeMs at) {
    if (!paced() || bytes == 0) return;
    // A busy line queues the bytes behind earlier ones; an idle one starts at at. At 960 bytes per
    // second, 96 bytes add 100 ms.
    clearAtUs_ = std::max(clearAtUs_, at * kUsPerMs) + usFor(bytes);
}

void LinePace::idleSent(size_t bytes, platform::TimeMs at) {
    if (!paced() || bytes == 0) return;
    // The same 96 bytes book 200 ms here, twice their line time.
    idleFreeAtUs_ = std::max(idleFreeAtUs_, at * kUsPerMs) + usFor(bytes) * kIdleShare;
}

void LinePace::queueSeen(size_t queued, platform::TimeMs now) {
    if (!paced()) return;
    clearAtUs_ = std::min(clearAtUs_, now * kUsPerMs + usFor(queued + kPathBytes));
}

platform::TimeMs LinePace::idleRoomAt() const {
    if (!paced()) return 0;
    return msAt(std::max(clearAtUs_, idleFreeAtUs_));
}

platform::TimeMs LinePace::clearAt() const { return paced() ? msAt(clearAtUs_) : 0; }

size_t LinePace::idlePiece() const {
    if (!paced()) return std::numeric_limits<size_t>::max();
    // 960 bytes per second gives 240; below 4 the division yields 0, hence the minimum.
    return std::max<size_t>(1, static_cast<size_t>(bytesPerSecond_) * kIdlePieceMs / 1000);
}

}  // namespace lantra::term
