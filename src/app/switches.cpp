#include "app/switches.h"

#include "platform/text.h"

namespace lantra::app {

namespace {
// Index of the parameter whose first occurrence of name is at position 1.
int findSwitch(const std::vector<std::string>& params, std::string_view name) {
    const std::string wanted = platform::upCaseStr(name);
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < params.size(); ++i) {
        if (platform::upCaseStr(params[i]).find(wanted) == 1) return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

std::vector<std::string> unknownSwitches(const std::vector<std::string>& params) {
    std::vector<std::string> unknown;
    for (const std::string& param : params) {
        bool known = false;
        for (std::string_view name : kKnownSwitches) known = known || paramPresent({param}, name);
        if (!known) unknown.push_back(param);
    }
    return unknown;
}

bool paramPresent(const std::vector<std::string>& params, std::string_view name) {
    return findSwitch(params, name) >= 0;
}

std::string paramValue(const std::vector<std::string>& params, std::string_view name) {
    const int i = findSwitch(params, name);
    if (i < 0) return {};
    // The match guarantees at least 1 + name.size() characters, so substr cannot throw.
    // "/LangEnglish" with the name "LANG" gives "English"; a bare "/Lang" gives an empty string.
    return params[static_cast<size_t>(i)].substr(1 + name.size(), 127);
}

}  // namespace lantra::app
