/*
 * Looks switches up in the parameter list by one shared search, so that presence and value always
 * refer to the same parameter, the first that matches.
 */
#include "door/switches.h"

#include <algorithm>

#include "platform/text.h"

namespace lantra::door {

namespace {
// Index of the parameter whose first occurrence of name is at position 1.
int findSwitch(const std::vector<std::string>& params, std::string_view name) {
    const std::string wanted = platform::upCaseStr(name);
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < params.size(); ++i) {
        // "/N:5" matches at position 1; "N:5" gives 0 and "--N:5" gives 2, so neither counts.
        if (platform::upCaseStr(params[i]).find(wanted) == 1) return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

bool paramPresent(const std::vector<std::string>& params, std::string_view name) {
    return findSwitch(params, name) >= 0;
}

std::string paramValue(const std::vector<std::string>& params, std::string_view name) {
    const int i = findSwitch(params, name);
    if (i < 0) return {};
    return params[static_cast<size_t>(i)].substr(1 + name.size(), 127);
}

std::optional<uint8_t> nodeSwitch(const std::vector<std::string>& params) {
    // Asked first because paramValue() returns an empty text both for a missing switch and for a
    // bare "/N:".
    if (!paramPresent(params, "N:")) return uint8_t{0};
    const std::string value = paramValue(params, "N:");
    // At most three digits reach std::stoi, so it can neither throw nor overflow.
    if (value.empty() || value.size() > 3 || !std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    const int node = std::stoi(value);
    if (node < 1 || node > 255) return std::nullopt;
    return static_cast<uint8_t>(node);
}

}  // namespace lantra::door
