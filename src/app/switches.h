// The door's command-line switches, as every door on the kit reads them.
#pragma once

#include "door/switches.h"

namespace lantra::app {

using door::paramPresent;
using door::paramValue;

// The switches this program adds to the kit's (door::kKitSwitches).
inline constexpr std::string_view kProgramSwitches[] = {"HANDLE", "SHOWSYS", "SYSOP:", "CHECK"};

}  // namespace lantra::app
