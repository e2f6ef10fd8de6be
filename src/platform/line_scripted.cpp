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
    return open_ || openFailed("the line is not answering");
}

bool ScriptedLine::carrier() { return dtr_ && clock_.nowMs() < carrierLostAt_; }

bool ScriptedLine::dataReady() { return !input_.empty() && input_.front().at <= clock_.nowMs(); }

int ScriptedLine::receive() {
    if (!dataReady()) return -1;
    const uint8_t b = input_.front().b;
    input_.pop_front();
    return b;
}

void ScriptedLine::send(uint8_t b) {
    if (carrier()) sent_.push_back(static_cast<char>(b));
}

TimeMs ScriptedLine::readyAt() const {
    TimeMs t = input_.empty() ? kNever : input_.front().at;
    // A carrier that is still to drop is an event a wait must wake for.
    if (carrierLostAt_ > clock_.nowMs()) t = std::min(t, carrierLostAt_);
    return t;
}

}  // namespace lantra::platform
