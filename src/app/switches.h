// Command-line switches: a switch counts when it starts at a parameter's
// second character ("/HANDLE", "-handle", "xHandle"), matched without
// regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lantra::app {

// Every switch the program acts on; a name ending in ":" takes a value.
inline constexpr std::string_view kKnownSwitches[] = {"COMM:", "TELNET", "UTF8",  "N:",   "HANDLE",
                                                      "SHOWSYS", "SYSOP:", "CHECK", "BELL"};

bool paramPresent(const std::vector<std::string>& params, std::string_view name);
// The parameters that are none of the known switches, as given ("/TELENT").
std::vector<std::string> unknownSwitches(const std::vector<std::string>& params);
// The rest of the first accepted parameter after the switch, original case,
// up to 127 characters.
std::string paramValue(const std::vector<std::string>& params, std::string_view name);

}  // namespace lantra::app
