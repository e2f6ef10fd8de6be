// The PC speaker: a tone at a frequency, or off. Silent by default; the
// recording double keeps what was played, with clock times.
#pragma once

#include <vector>

#include "platform/clock.h"

namespace lantra::platform {

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(int hertz) = 0;
    virtual void off() = 0;
};

class SilentSpeaker final : public Speaker {
public:
    void tone(int) override {}
    void off() override {}
};

class RecordingSpeaker final : public Speaker {
public:
    struct Event {
        TimeMs at;
        int hertz;  // 0 = off
    };
    explicit RecordingSpeaker(const Clock& clock) : clock_(clock) {}
    void tone(int hertz) override { events_.push_back({clock_.nowMs(), hertz}); }
    void off() override { events_.push_back({clock_.nowMs(), 0}); }
    const std::vector<Event>& events() const { return events_; }

private:
    const Clock& clock_;
    std::vector<Event> events_;
};

}  // namespace lantra::platform
