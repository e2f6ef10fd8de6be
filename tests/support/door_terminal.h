// A door terminal for tests: state, FOSSIL layer, input and output over a
// virtual clock, a scripted local keyboard and a scripted caller, started
// as the door start-up leaves it (active, the caller's port open).
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace lantra::testing {

enum class CallerMode { Plain, Ansi, Avatar };

struct DoorTerminal {
    explicit DoorTerminal(CallerMode mode = CallerMode::Ansi) {
        waiter.add(&keyboard);
        waiter.add(&line);
        t.fossil.selectPort(0);
        t.fossil.initFossil();
        t.state.doorActive = true;
        t.state.ansiMode = mode == CallerMode::Ansi;
        t.state.avatarMode = mode == CallerMode::Avatar;
    }
    DoorTerminal(const DoorTerminal&) = delete;
    DoorTerminal& operator=(const DoorTerminal&) = delete;

    platform::TimeMs start = platform::localToMs(2026, 12, 23, 14, 0, 0);
    platform::VirtualClock clock{start};
    platform::VirtualWaiter waiter{clock};
    platform::CellScreen screen;
    platform::ScriptedKeyboard keyboard{clock};
    platform::ScriptedLine line{clock};
    term::Terminal t{clock, waiter, screen, keyboard, &line};
};

}  // namespace lantra::testing
