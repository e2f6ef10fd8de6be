#include <algorithm>

#include "platform/line.h"

namespace lantra::platform {

void ScriptedLine::feed(std::string_view bytes, TimeMs at) {
    auto pos = std::upper_bound(input_.begin(), input_.end(), at,
                                [](TimeMs t, const Timed& k) { return t < k.at; });
    std::vector<Timed> add;
    for (char c : bytes) add.push_back(Timed{at, static_cast<uint8_t>(c)});
    input_.insert(pos, add.begin(), add.end());
}

bool ScriptedLine::open() {
    open_ = openable_;
    if (open_) released_ = false;
    return open_ || openFailed("the line is not answering");
}

void ScriptedLine::close() {
    if (open_) {
        ++releases_;
        released_ = true;
    }
    open_ = false;
}

bool ScriptedLine::carrier() { return dtr_ && clock_.nowMs() < carrierLostAt_; }

// As on a real line, a released line is neither read nor written: input
// waits until it is taken back, output is lost. (A line the test never
// opened works as an open one.)
bool ScriptedLine::dataReady() { return !released_ && !input_.empty() && input_.front().at <= clock_.nowMs(); }

bool ScriptedLine::sendReady() { return clock_.nowMs() < stopReadingAt_ || !carrier(); }

int ScriptedLine::receive() {
    if (!dataReady()) return -1;
    const uint8_t b = input_.front().b;
    input_.pop_front();
    return b;
}

void ScriptedLine::send(uint8_t b) {
    if (!released_ && carrier()) sent_.push_back(static_cast<char>(b));
}

TimeMs ScriptedLine::readyAt() const {
    // Bytes that have arrived are in the port's buffer, as on a real line:
    // a wait wakes for the next one to come, not for those not yet taken.
    const auto next = std::upper_bound(input_.begin(), input_.end(), clock_.nowMs(),
                                       [](TimeMs t, const Timed& k) { return t < k.at; });
    TimeMs t = next == input_.end() ? kNever : next->at;
    // A carrier that is still to drop is an event a wait must wake for.
    if (carrierLostAt_ > clock_.nowMs()) t = std::min(t, carrierLostAt_);
    return t;
}

}  // namespace lantra::platform
