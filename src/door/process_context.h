// What the process was started with: its parameters, its environment, its
// own file and directory, the node named on the command line and the
// session another BBS's drop file gave. The door kit starts a session from
// it; the installation check and the web page's server look for the board
// with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/drop_files.h"

namespace lantra::door {

// What the process was started with; tests fill it by hand.
struct ProcessContext {
    std::vector<std::string> args;             // parameters after the program name
    std::map<std::string, std::string> env;    // environment variables
    std::string programPath;                   // the program file, host path
    std::string currentDir;                    // host path with a trailing '/'
    uint8_t nodeSwitch = 0;                    // node named with /N:<n>; 0 = look it up
    // The session another BBS wrote in its drop file; used when no
    // RemoteAccess board is found.
    std::optional<DropSession> dropSession;
    std::string envValue(const std::string& name) const {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    }
};

}  // namespace lantra::door
