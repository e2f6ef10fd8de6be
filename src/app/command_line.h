// What the program answers from its command line alone, before any
// session: --help, --version, and the value of the /N: switch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "door/switches.h"

namespace lantra::app {

// Exit code of a command line the program cannot act on.
inline constexpr int kExitUsage = door::kExitUsage;

// When the parameters ask for help (--help, -h, /?, -?, /HELP) or the
// version (--version, /VERSION), prints it to out and returns 0.
std::optional<int> answerInfoSwitch(const std::vector<std::string>& params, std::FILE* out);

// The node named with /N:<number>: 0 when the switch is absent, nothing
// when its value is no node number (1 to 255).
using door::nodeSwitch;

// The check of the installation asked for (/CHECK).
bool checkRequested(const std::vector<std::string>& params);

}  // namespace lantra::app
