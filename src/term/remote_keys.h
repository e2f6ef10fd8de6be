// The caller's keys: what the terminals callers use send for a key (ANSI-BBS
// and SyncTERM, VT220, xterm and PuTTY, rxvt, the Linux console), decoded
// by one table into the PC key codes the local keyboard gives. The decoder
// takes one byte at a time and never waits itself: a sequence in progress
// has a deadline, and timeOut() settles it once the deadline has passed.
// A complete escape sequence that is not in the table is dropped whole, so
// it never reaches the program as a stray Escape; a sequence that runs on
// and on is bounded. ESC and a letter is Alt and that letter, as xterm-type
// terminals send it; ESC is the Escape key when nothing follows in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace lantra::term {

// One row of the table: the bytes after ESC, and the key they stand for.
struct RemoteKeyRow {
    std::string_view sequence;
    platform::PcKey key;
};

// Every escape sequence the decoder knows.
std::span<const RemoteKeyRow> remoteKeyTable();
// Single control bytes that stand for an extended key (^A word left, ...).
std::span<const RemoteKeyRow> remoteControlTable();

// Where decoded input goes.
class RemoteKeySink {
public:
    virtual ~RemoteKeySink() = default;
    virtual void key(platform::PcKey key) = 0;
    // The terminal's answer to a cursor position request (ESC[6n).
    virtual void cursorReport(int row, int col) = 0;
};

class RemoteKeyDecoder {
public:
    // How long the caller's terminal gets to follow a lone ESC or 00h.
    static constexpr platform::TimeMs kSequenceGapMs = 100;
    // Bytes of one sequence kept; a longer one is read to its end and dropped.
    static constexpr size_t kSequenceLimit = 16;

    // One byte received at time now.
    void feed(uint8_t b, platform::TimeMs now, RemoteKeySink& sink);
    // Settles a lone ESC or 00h whose follower did not come in time.
    void timeOut(platform::TimeMs now, RemoteKeySink& sink);
    // When timeOut() has something to settle (kNever: nothing).
    platform::TimeMs deadline() const;
    // In the middle of a sequence.
    bool pending() const { return state_ != State::Idle; }
    // The line is gone: a sequence in progress cannot end any more.
    void reset();

private:
    enum class State { Idle, Nul, Esc, Csi, Ss3, ConsoleKey };
    void start(uint8_t b, platform::TimeMs now, RemoteKeySink& sink);
    void finish(uint8_t final, RemoteKeySink& sink);
    void collect(uint8_t b);
    // ESC O with nothing after it yet: SS3, or Alt-O when nothing comes.
    bool bareAltO() const;

    State state_ = State::Idle;
    platform::TimeMs since_ = 0;
    std::string sequence_;  // after ESC: the introducer, parameters and so on
    bool overlong_ = false;
};

}  // namespace lantra::term
