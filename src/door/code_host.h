// What the control codes and the display files ask of the session they run
// in: its record and configuration, directories and node, the language,
// programs and waits. The kit is the host of a door session; tests make
// their own. The values are asked at each use, so the host may fill in its
// directories and node number after the codes are made (the door start-up
// does).
#pragma once

#include <cstdint>
#include <string>

#include "door/records.h"

namespace lantra::door {

class CodeHost {
public:
    virtual ~CodeHost() = default;
    virtual const ExitInfoRecord& exitInfo() const = 0;
    virtual const ConfigImage& config() const = 0;
    // Directories with a trailing separator.
    virtual std::string startDir() const = 0;
    virtual std::string programDir() const = 0;
    virtual std::string bbsDir() const = 0;
    virtual uint8_t nodeNumber() const = 0;

    // The rest a host may leave as they are: prompts are then empty (the
    // more prompt falls back to its built-in text), dates stay MM-DD-YY,
    // the language has no name and no text directory, ^X runs nothing and
    // ^W waits on the terminal's own clock.
    virtual std::string prompt(int /*number*/) const { return {}; }
    // MM-DD-YY in the caller's date format.
    virtual std::string formatDate(const std::string& mmddyy) const { return mmddyy; }
    virtual std::string languageName() const { return {}; }
    virtual std::string languageTextDir() const { return {}; }
    // Splits the command line into program and parameters and runs it,
    // with its *-codes replaced; never through a shell.
    virtual void runCommand(const std::string& /*commandLine*/) {}
    // Waits ms with the session's checks running; false leaves the wait to
    // the caller.
    virtual bool delay(int /*ms*/) { return false; }
};

}  // namespace lantra::door
