// The door's terminal: state, FOSSIL layer, key input and output device,
// wired together over the platform's clock, waiter, local screen, local
// keyboard and caller line. Tests build one afresh per case.
#pragma once

#include <bitset>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/output.h"
#include "term/session_events.h"
#include "term/state.h"

namespace lantra::term {

struct Terminal {
    Terminal(const platform::Clock& clock, platform::Waiter& waiter, platform::CellScreen& screen,
             platform::LocalKeyboard& keyboard, platform::Line* line)
        : clock(clock),
          waiter(waiter),
          fossil(state, line, waiter, clock, session_),
          input(state, fossil, keyboard, waiter, clock, session_),
          out(state, fossil, input, screen, session_) {}
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The session this terminal serves, set once by it (and let go when it
    // ends); the null events before.
    void attach(SessionEvents& events) { session_.attach(events); }
    void detach() { session_.detach(); }

    // The door layer takes the terminal over: output reaches the caller
    // from now, both sides in grey on black. stopDoor() leaves it local.
    void startDoor();
    void stopDoor() { state.doorActive = false; }
    // The caller's terminal as the user record or the drop file gives it.
    void setModes(bool ansi, bool avatar) {
        state.ansiMode = ansi;
        state.avatarMode = avatar;
    }
    void setUtf8(bool on) { state.utf8 = on; }
    // No caller on the line at all (a line speed of 0).
    void setLocalLogon(bool local) { state.localLogon = local; }
    // The caller's side left out of the output and the keys while the sysop
    // works alone.
    void setLocalOnly(bool on) { state.localOnly = on; }
    // Whether backtick colour codes in the output are codes or text.
    void setColourCodes(bool on) { state.colourCodesOn = on; }
    // The sysop's status line on rows 24 and 25: the window is rows 1-23.
    void setStatusLineShown(bool shown) { state.statusLineShown = shown; }
    void clearStopKeys() { state.stopKeys.clear(); }
    [[nodiscard]] StopKeysPaused pauseStopKeys() { return StopKeysPaused(state.stopKeys); }

private:
    SessionLink session_;

public:
    const platform::Clock& clock;
    platform::Waiter& waiter;
    TermState state;
    Fossil fossil;
    Input input;
    DoorOutput out;
};

using CharSet = std::bitset<256>;
CharSet charSet(std::string_view chars);
CharSet charRange(uint8_t from, uint8_t to);

// One-line field editor on both screens; returns the code that ended it
// (1 Up, 2 Down, 3 Shift-Tab, 4 Left at start, 5 Right at end, 6 full, or
// the terminating key).
uint8_t editLine(Terminal& t, std::string& text, uint8_t maxLen, CharSet allowed, CharSet terminators,
                 uint8_t fill, bool startAtEnd = true);

}  // namespace lantra::term
