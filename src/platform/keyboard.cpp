/*
 * Plays back key presses by clock time: press() inserts into a time-ordered queue, so checking the
 * front entry alone tells whether a key is due, and readKey() returns an empty key until then.
 */
#include "platform/keyboard.h"

#include <algorithm>

namespace lantra::platform {

void ScriptedKeyboard::press(PcKey key, TimeMs at, bool shift) {
    // Keep the queue ordered by time; equal times keep their order.
    auto pos = std::upper_bound(keys_.begin(), keys_.end(), at,
                                [](TimeMs t, const Timed& k) { return t < k.at; });
    keys_.insert(pos, Timed{at, key, shift});
}

void ScriptedKeyboard::type(std::string_view text, TimeMs at) {
    for (char c : text) press(PcKey{static_cast<uint8_t>(c), 0}, at);
}

bool ScriptedKeyboard::keyPressed() { return !keys_.empty() && keys_.front().at <= clock_.nowMs(); }

PcKey ScriptedKeyboard::readKey() {
    if (!keyPressed()) return {};
    PcKey k = keys_.front().key;
    lastShift_ = keys_.front().shift;
    keys_.pop_front();
    return k;
}

// Gives the front entry's time, the earliest in the queue, even if already past.
TimeMs ScriptedKeyboard::readyAt() const { return keys_.empty() ? kNever : keys_.front().at; }

}  // namespace lantra::platform
