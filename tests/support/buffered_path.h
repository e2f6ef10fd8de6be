// A caller behind a slow line that buffers: a modem or a terminal server
// takes what the door sends into a queue of its own as fast as it comes, as
// long as the queue has room, and passes it on at the line's speed. The door
// sees none of those queued bytes in its socket's output queue, so only its
// own pacing keeps the caller's keys from waiting behind them.
//
// A thread relays between two socket pairs: the door's end (for /COMM:FD=)
// and the caller's end (read and typed on by the test). Keys go to the door
// at once. Every byte's time of delivery to the caller is kept, so a test
// can tell when the first byte the door sent after a key reached the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lantra::testing {

class BufferedPath {
public:
    using Clock = std::chrono::steady_clock;

    BufferedPath(int bytesPerSecond, size_t queueBytes);
    ~BufferedPath();
    BufferedPath(const BufferedPath&) = delete;
    BufferedPath& operator=(const BufferedPath&) = delete;

    // The ends to hand over (to the door, and to whoever reads as the
    // caller); each is taken once and then belongs to the taker.
    int takeDoorEnd();
    int takeCallerEnd();

    // When the caller's last key went to the door, and how many bytes the
    // door had sent by then: what the door sends from that byte on is its
    // answer.
    struct KeyMark {
        Clock::time_point at;
        size_t doorBytesBefore = 0;
    };
    std::optional<KeyMark> lastKey() const;
    // When the door's byte number offset (from 0, in the order sent)
    // reached the caller; nothing while it has not.
    std::optional<Clock::time_point> deliveredAt(size_t offset) const;
    // Bytes the path holds now (taken from the door, not yet delivered).
    size_t queued() const;
    // Everything delivered so far, in order.
    std::string delivered() const;

private:
    void run();

    const double bytesPerSecond_;
    const size_t queueBytes_;
    int door_[2] = {-1, -1};    // [0] the relay's, [1] the door's
    int caller_[2] = {-1, -1};  // [0] the relay's, [1] the caller's
    int stop_ = -1;             // eventfd that ends the relay
    std::thread thread_;

    mutable std::mutex mutex_;
    std::string queue_;  // taken from the door, not yet delivered
    size_t taken_ = 0;   // bytes taken from the door so far
    std::string delivered_;
    struct Delivery {
        size_t end;  // bytes delivered up to this chunk's end
        Clock::time_point at;
    };
    std::vector<Delivery> deliveries_;
    std::optional<KeyMark> lastKey_;
};

}  // namespace lantra::testing
