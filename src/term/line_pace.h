// The caller's line by the clock: at the speed the session record gives,
// when everything sent so far has reached the caller, and when output the
// caller can do without (ticker frames, timed refreshes: idle output) may
// go next. A modem or a terminal server on the way takes bytes that the
// system's output queue then no longer shows, so only the clock says when
// they have gone; the queue that is seen bounds the guess, since such a
// path holds no more than kPathBytes before the line pushes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace lantra::term {

class LinePace {
public:
    // A start bit, eight data bits, a stop bit.
    static constexpr uint32_t kBitsPerByte = 10;
    // Idle output takes at most one part in kIdleShare of the line's time.
    static constexpr int64_t kIdleShare = 2;
    // The most a path past the system's queue is taken to hold.
    static constexpr size_t kPathBytes = 8192;
    // The line time idle output takes in one go where it can be split, so
    // that a key's answer waits behind no more than that.
    static constexpr platform::TimeMs kIdlePieceMs = 250;

    // The line's speed in bits per second; 0 when none is known, and then
    // nothing is paced.
    void setBitsPerSecond(uint32_t bps) { bytesPerSecond_ = bps / kBitsPerByte; }
    bool paced() const { return bytesPerSecond_ > 0; }
    // bytes were handed to the line at clock time at.
    void sent(size_t bytes, platform::TimeMs at);
    // Of what was sent, idle output: the next idle output waits until the
    // line has had that time kIdleShare - 1 times over for anything else.
    void idleSent(size_t bytes, platform::TimeMs at);
    // The system holds queued bytes of the line's output at now.
    void queueSeen(size_t queued, platform::TimeMs now);
    // When idle output may go: all sent before it has reached the caller,
    // and its share of the line allows it.
    platform::TimeMs idleRoomAt() const;
    // When everything sent so far has reached the caller.
    platform::TimeMs clearAt() const;
    // Bytes the line carries in kIdlePieceMs (at least one).
    size_t idlePiece() const;

private:
    int64_t usFor(size_t bytes) const;
    static platform::TimeMs msAt(int64_t us) { return (us + 999) / 1000; }

    uint32_t bytesPerSecond_ = 0;
    int64_t clearAtUs_ = 0;
    int64_t idleFreeAtUs_ = 0;
};

}  // namespace lantra::term
