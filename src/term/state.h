// Terminal state shared by the output and the input side of the door: who
// the caller's terminal is, what the remote side's colour is taken to be,
// which keys interrupt output. Only term/ writes it; the layers above read
// it and change it through the Terminal's operations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace lantra::term {

// How the caller's terminal is driven. AVATAR wins when the user record
// asks for both.
enum class TerminalKind : uint8_t { Plain, Ansi, Avatar };

// The keys that interrupt output, and whether one has.
struct StopKeys {
    std::string keys;
    bool triggered = false;  // one was pressed: the rest of the output is dropped

    bool empty() const { return keys.empty(); }
    void clear() { *this = StopKeys{}; }
    // New keys, none pressed yet.
    StopKeys& operator=(std::string newKeys) {
        keys = std::move(newKeys);
        triggered = false;
        return *this;
    }
};

// Stop keys out of force for a scope (a hot key's or the ticker's own
// output), back as they were, pressed or not, however the scope ends.
class StopKeysPaused {
public:
    explicit StopKeysPaused(StopKeys& keys) : keys_(keys), saved_(std::move(keys)) { keys_.clear(); }
    ~StopKeysPaused() { keys_ = std::move(saved_); }
    StopKeysPaused(const StopKeysPaused&) = delete;
    StopKeysPaused& operator=(const StopKeysPaused&) = delete;

private:
    StopKeys& keys_;
    StopKeys saved_;
};

struct TermState {
    bool doorActive = false;    // door layer started; before, output is local only
    bool localOnly = false;     // remote output suppressed (the sysop working alone)
    bool localLogon = false;    // no caller on the line at all
    bool ansiMode = false;
    bool avatarMode = false;    // wins over ansiMode when both are set
    bool utf8 = false;          // the caller's terminal speaks UTF-8 (/UTF8), not code page 437
    bool colourCodesOn = true;  // backtick colour codes are interpreted
    bool avatarInsert = false;  // AVATAR insert mode of the local screen
    uint8_t remoteAttr = 7;     // attribute the caller's terminal has, as far as we know
    // False when the terminal may be in colours of its own (a reset in a
    // text passed through, the line handed on): the next colour goes whole.
    bool remoteColoursKnown = true;
    bool statusLineShown = false;  // sysop status line on rows 24-25: window is rows 1-23
    StopKeys stopKeys;

    // The one place the two modes become a kind.
    TerminalKind terminalKind() const {
        return avatarMode ? TerminalKind::Avatar : ansiMode ? TerminalKind::Ansi : TerminalKind::Plain;
    }
};

}  // namespace lantra::term
