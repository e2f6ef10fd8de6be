// Command-line switches: a switch counts when it starts at a parameter's
// second character ("/HANDLE", "-handle", "xHandle"), matched without
// regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lantra::app {

bool paramPresent(const std::vector<std::string>& params, std::string_view name);
// The rest of the first accepted parameter after the switch, original case,
// up to 127 characters.
std::string paramValue(const std::vector<std::string>& params, std::string_view name);

}  // namespace lantra::app
