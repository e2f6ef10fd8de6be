/*
 * Marks the door active with attribute 7 and builds character bitsets.
 */
#include "term/terminal.h"

namespace lantra::term {

void Terminal::startDoor() {
    state.doorActive = true;
    out.setCurrentAttr(7);
    state.remoteAttr = 7;
}

CharSet charSet(std::string_view chars) {
    CharSet set;
    for (char c : chars) set.set(static_cast<uint8_t>(c));
    return set;
}

CharSet charRange(uint8_t from, uint8_t to) {
    CharSet set;
    // An int counter can pass 255; a uint8_t would wrap and never end when to is 255.
    for (int c = from; c <= to; ++c) set.set(static_cast<size_t>(c));
    return set;
}

}  // namespace lantra::term
