// The telnet stage of the caller's line: any bytes from the client, split
// anywhere across reads, leave less data than came in, and every answer
// the door sends is bounded by what it was asked.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/telnet_line.h"
#include "support.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    platform::VirtualClock clock{1000};
    auto scripted = std::make_unique<platform::ScriptedLine>(clock);
    platform::ScriptedLine& wire = *scripted;
    platform::TelnetLine line(std::move(scripted));
    if (!line.open()) std::abort();
    const size_t offers = wire.sent().size();
    platform::TimeMs at = 1000;
    size_t fed = 0;
    while (!in.empty()) {
        const std::string_view piece = in.chunk(64);
        wire.feed(piece, at);
        fed += piece.size();
        at += 10;
    }
    size_t received = 0;
    for (platform::TimeMs t = 1000; t <= at; t += 10) {
        clock.set(t);
        for (int polls = 0; polls < 100000 && line.dataReady(); ++polls) {
            if (line.receive() < 0) std::abort();
            ++received;
        }
    }
    clock.set(at);
    while (line.dataReady()) {
        line.receive();
        ++received;
    }
    // Commands and subnegotiations never add data; one answer per request.
    if (received > fed || wire.sent().size() > offers + 3 * fed) {
        std::fprintf(stderr, "received %zu of %zu bytes, sent %zu\n", received, fed, wire.sent().size());
        std::abort();
    }
    return 0;
}
