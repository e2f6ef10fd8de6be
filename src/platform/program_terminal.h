// The sysop's terminal as an external program run from the door needs it:
// handed over for the program's run and taken back afterwards, or refused
// for a shell (an attached console that has no terminal to give). The
// program sets one up; the null one gives nothing and refuses nothing.
#pragma once

#include <string>

namespace lantra::platform {

class ProgramTerminal {
public:
    virtual ~ProgramTerminal() = default;
    // Empty when a shell can run in the sysop's terminal now; else the
    // reason it cannot, for the sysop.
    virtual std::string shellRefusal() { return {}; }
    // Around a program that uses the terminal itself.
    virtual void release() {}
    virtual void reclaim() {}
};

}  // namespace lantra::platform
