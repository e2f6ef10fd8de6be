// The end of a caller who has been locked out, by the sysop's key or by a
// program the door ran: what the caller is shown, the log line, and the
// session handed back with no time left.
#pragma once

#include <string>

#include "door/records.h"
#include "term/terminal.h"

namespace lantra::door {

// What the locked-out end asks of the session. The kit is the host; tests
// make their own.
class LockOutHost {
public:
    virtual ~LockOutHost() = default;
    virtual const ExitInfoRecord& exitInfo() const = 0;
    virtual std::string prompt(int number) const = 0;
    virtual void logWrite(const std::string& text) = 0;
    // Shows the display file of that name with no stop keys; false when
    // there is none.
    virtual bool showDisplayFile(const std::string& name) = 0;
    // This node's message file, host path.
    virtual std::string nodeMessageFile() const = 0;
    virtual void adjustTime(int minutes) = 0;
};

// Shows the "LockOut" display file (else prompt 37), logs the end, drops
// what the node's message file held for the caller, takes every minute
// left, hangs up and ends the program. The caller's level is already 0.
[[noreturn]] void endLockedOut(LockOutHost& host, term::Terminal& term);

}  // namespace lantra::door
