// Command-line switches of a door: a switch counts when it starts at a
// parameter's second character ("/HANDLE", "-handle", "xHandle"), matched
// without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantra::door {

// Exit code of a command line the program cannot act on.
inline constexpr int kExitUsage = 2;

bool paramPresent(const std::vector<std::string>& params, std::string_view name);
// The rest of the first accepted parameter after the switch, original case,
// up to 127 characters.
std::string paramValue(const std::vector<std::string>& params, std::string_view name);

// The node named with /N:<number>: 0 when the switch is absent, nothing
// when its value is no node number (1 to 255).
std::optional<uint8_t> nodeSwitch(const std::vector<std::string>& params);

}  // namespace lantra::door
