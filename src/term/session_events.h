// What the terminal asks of the session above it, in one interface: the
// door kit implements it and attaches itself to the terminal once; until
// then (and in tests that want none) the terminal runs with the null one.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace lantra::term {

class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // The session's periodic checks (time, carrier, status line), run on
    // every key poll; may end the program.
    virtual void watch() = 0;
    // Clock time at which watch() has something to do next.
    virtual platform::TimeMs watchDeadline() const = 0;
    // After each poll: whether a key is waiting, for the idle count.
    virtual void idle(bool keyWaiting) = 0;
    // Shows status-line page 1..10 (10 hides it). Forced, it is drawn even
    // when it is the page in force (the sysop's F1..F10, a redraw).
    virtual void showStatusPage(int page, bool force) = 0;
    // The screen has just been cleared.
    virtual void afterClearScreen() = 0;
    // The status-line page in force, kept with a whole-screen save.
    virtual uint8_t statusLineMode() const = 0;
    // A send that found the line's output buffer full, or a drain, has
    // been waiting since waitingSince. The session checks what may end it
    // (signals, carrier, a caller who stopped reading; may end the program)
    // and writes nothing: the output waiting may stand in the middle of a
    // sequence. It says when it wants to be asked again.
    virtual void lineWaits(platform::TimeMs waitingSince) = 0;
    virtual platform::TimeMs lineWaitDeadline(platform::TimeMs waitingSince) const = 0;
};

class NullSessionEvents final : public SessionEvents {
public:
    void watch() override {}
    platform::TimeMs watchDeadline() const override { return platform::kNever; }
    void idle(bool) override {}
    void showStatusPage(int, bool) override {}
    void afterClearScreen() override {}
    uint8_t statusLineMode() const override { return 0; }
    void lineWaits(platform::TimeMs) override {}
    platform::TimeMs lineWaitDeadline(platform::TimeMs) const override { return platform::kNever; }
};

// The terminal's one link to its session: the null events until a session
// attaches.
class SessionLink {
public:
    SessionLink() = default;
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    SessionEvents& operator*() const { return *events_; }
    SessionEvents* operator->() const { return events_; }
    void attach(SessionEvents& events) { events_ = &events; }
    void detach() { events_ = &null_; }

private:
    NullSessionEvents null_;
    SessionEvents* events_ = &null_;
};

}  // namespace lantra::term
