// What every drop-file reader promises of a session it gives, checked on
// each fuzz input: a name, its length, the time left and node in range.
#pragma once

#include <cstdlib>

#include "door/drop_files.h"

namespace lantra::fuzz {

inline void checkDropRead(const door::DropRead& read) {
    if (!read.session) {
        if (read.error.empty()) std::abort();  // a refusal always says why
        return;
    }
    const door::DropSession& s = *read.session;
    const bool sound = !s.realName.empty() && !s.alias.empty() && s.realName.size() <= door::kNameMax &&
                       s.alias.size() <= door::kNameMax && s.location.size() <= door::kNameMax &&
                       s.minutesLeft >= 1 && s.minutesLeft <= door::kMaxMinutes && s.node <= door::kMaxNode &&
                       static_cast<int>(s.emulation) >= 0 && static_cast<int>(s.emulation) <= 4 && s.handle >= -1;
    if (!sound) std::abort();
}

}  // namespace lantra::fuzz
