// Command-line switches of a door: a switch counts when it starts at a
// parameter's second character ("/HANDLE", "-handle", "xHandle"), matched
// without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lantra::door {

// Exit code of a command line the program cannot act on.
inline constexpr int kExitUsage = 2;

// The switches every door on the kit acts on; a name ending in ":" takes
// a value.
inline constexpr std::string_view kKitSwitches[] = {"COMM:", "TELNET", "UTF8", "N:", "BELL"};

bool paramPresent(const std::vector<std::string>& params, std::string_view name);
// The parameters that are neither the kit's switches nor programSwitches
// (the door program's own), as given ("/TELENT").
std::vector<std::string> unknownSwitches(const std::vector<std::string>& params,
                                         std::span<const std::string_view> programSwitches);
// The rest of the first accepted parameter after the switch, original case,
// up to 127 characters.
std::string paramValue(const std::vector<std::string>& params, std::string_view name);

// The node named with /N:<number>: 0 when the switch is absent, nothing
// when its value is no node number (1 to 255).
std::optional<uint8_t> nodeSwitch(const std::vector<std::string>& params);

}  // namespace lantra::door
