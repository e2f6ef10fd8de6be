// The caller's session as the screens and the program above the kit see
// it: the caller's record and the board's settings, the node, the clock
// and the caller's time, the texts of the caller's language, the log, the
// status line, the caller's level and the programs run from the door. The
// door kit is the one session; tests make a small one of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/records.h"
#include "platform/clock.h"

namespace lantra::door {

class CallerSession {
public:
    virtual ~CallerSession() = default;

    virtual ExitInfoRecord& exitInfo() = 0;
    virtual const ConfigImage& config() const = 0;
    virtual uint8_t nodeNumber() const = 0;
    // A variable of the environment the door was started with.
    virtual std::string envValue(const std::string& name) const = 0;

    virtual const platform::Clock& clock() const = 0;
    // While the caller's time stands still, no minute is taken off it.
    virtual bool timeFrozen() const = 0;
    virtual void setTimeFrozen(bool frozen) = 0;
    // A delay that keeps the door's checks running.
    virtual void delay(int ms) = 0;

    // The caller's language: a prompt by number, and a date (MM-DD-YY) in
    // format 1..4 (0: the caller's own format).
    virtual std::string prompt(int number) const = 0;
    virtual std::string formatDate(std::string_view date, uint8_t format) const = 0;
    // The chat's opening and closing texts, fetched at start-up.
    virtual const std::string& chatStartPrompt() const = 0;
    virtual const std::string& chatEndPrompt() const = 0;

    virtual void logWrite(const std::string& text) = 0;

    // The sysop's status line: the page in force (1..10, 10 = hidden), and
    // showing one; unless forced, nothing happens when it is in force already.
    virtual uint8_t statusLineMode() const = 0;
    virtual void showStatusLine(int page, bool force) = 0;

    // The new level with time left and download limit from LIMITS.RA.
    virtual void setSecurity(uint16_t level) = 0;
    // Runs a program with the program-call codes replaced, handing the
    // session record and the line over and taking them back.
    virtual void runProgram(const std::string& commandLine) = 0;
};

// The caller's time stands still for as long as this lives, and is as it
// was again however the scope ends.
class FrozenTime {
public:
    explicit FrozenTime(CallerSession& session) : session_(session), was_(session.timeFrozen()) {
        session_.setTimeFrozen(true);
    }
    ~FrozenTime() { session_.setTimeFrozen(was_); }
    FrozenTime(const FrozenTime&) = delete;
    FrozenTime& operator=(const FrozenTime&) = delete;

private:
    CallerSession& session_;
    bool was_;
};

}  // namespace lantra::door
