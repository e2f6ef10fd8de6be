// A door terminal for tests: state, FOSSIL layer, input and output over a
// virtual clock, a scripted local keyboard and a scripted caller, started
// as the door start-up leaves it (active, the caller's port open).
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace lantra::testing {

enum class CallerMode { Plain, Ansi, Avatar };

// Session events a test scripts: each does nothing until the test says.
struct TestEvents final : term::SessionEvents {
    std::function<void()> onWatch;
    std::function<platform::TimeMs()> deadline;
    std::function<void(bool keyWaiting)> onIdle;
    std::function<void(int page, bool force)> onStatusPage;
    std::function<void()> onClearScreen;
    std::function<uint8_t()> mode;

    void watch() override {
        if (onWatch) onWatch();
    }
    platform::TimeMs watchDeadline() const override { return deadline ? deadline() : platform::kNever; }
    void idle(bool keyWaiting) override {
        if (onIdle) onIdle(keyWaiting);
    }
    void showStatusPage(int page, bool force) override {
        if (onStatusPage) onStatusPage(page, force);
    }
    void lineWaits(platform::TimeMs) override {}
    platform::TimeMs lineWaitDeadline(platform::TimeMs) const override { return platform::kNever; }
    void afterClearScreen() override {
        if (onClearScreen) onClearScreen();
    }
    uint8_t statusLineMode() const override { return mode ? mode() : 0; }
};

struct DoorTerminal {
    explicit DoorTerminal(CallerMode mode = CallerMode::Ansi,
                          platform::TimeMs startAt = platform::localToMs(2026, 12, 23, 14, 0, 0))
        : start(startAt) {
        waiter.add(&keyboard);
        waiter.add(&line);
        t.fossil.selectPort(0);
        t.fossil.initFossil();
        t.state.doorActive = true;
        t.state.ansiMode = mode == CallerMode::Ansi;
        t.state.avatarMode = mode == CallerMode::Avatar;
        t.attach(events);
    }
    DoorTerminal(const DoorTerminal&) = delete;
    DoorTerminal& operator=(const DoorTerminal&) = delete;

    platform::TimeMs start;
    platform::VirtualClock clock{start};
    platform::VirtualWaiter waiter{clock};
    platform::CellScreen screen;
    platform::ScriptedKeyboard keyboard{clock};
    platform::ScriptedLine line{clock};
    TestEvents events;
    term::Terminal t{clock, waiter, screen, keyboard, &line};
};

}  // namespace lantra::testing
