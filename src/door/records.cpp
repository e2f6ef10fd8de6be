/*
 * Moves the caller's user record between its place in the session record and a standalone image,
 * and turns raw configuration and limits values into text, presets and a limit column. A user
 * record taken out is a copy with no tie to the session. Changes to it reach the session only when
 * it is put back.
 */
#include "door/records.h"

#include <algorithm>
#include <cstdio>

namespace lantra::door {

UserRecord ExitInfoRecord::copyUser() const {
    UserRecord out;
    const auto src = user().bytes();
    std::copy(src.begin(), src.end(), out.data());
    return out;
}

void ExitInfoRecord::setUser(const UserRecord& u) {
    std::copy_n(u.data(), UserRecord::kSize, data() + kUserOffset);
}

// Call this before the file's bytes are read in; called later, it would replace colours the file
// supplied.
void ConfigImage::applyStartPresets() {
    for (size_t off : {1522, 1525, 1528}) setU8(off, 7);
    for (size_t off : {1527, 1543, 2586, 2953}) setU8(off, 15);
}

std::string ConfigImage::versionText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02X", static_cast<unsigned>(version() >> 8), static_cast<unsigned>(version() & 0xFF));
    return text;
}

// Matches exact speeds only: 2401 goes to Other, not to Bps2400.
LimitSlot LimitsRecord::slotForSpeed(uint16_t lineSpeed) {
    switch (lineSpeed) {
        case 0: return LimitSlot::Local;
        case 300: return LimitSlot::Bps300;
        case 1200: return LimitSlot::Bps1200;
        case 2400: return LimitSlot::Bps2400;
        case 4800: return LimitSlot::Bps4800;
        case 7200: return LimitSlot::Bps7200;
        case 9600: return LimitSlot::Bps9600;
        case 12000: return LimitSlot::Bps12000;
        case 14400: return LimitSlot::Bps14400;
        case 16800: return LimitSlot::Bps16800;
        case 19200: return LimitSlot::Bps19200;
        default: return LimitSlot::Other;
    }
}

}  // namespace lantra::door
