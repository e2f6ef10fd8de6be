// The caller's keys: any bytes, split anywhere across reads and arriving at
// any pace, from a code page 437 or a UTF-8 terminal, come out as keys
// without blocking, and the key buffer stays bounded.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support.h"
#include "support/door_terminal.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    testing::DoorTerminal d(static_cast<testing::CallerMode>(mode % 3));
    d.t.state.utf8 = (mode / 3) % 2 != 0;  // the caller's terminal in UTF-8
    platform::TimeMs at = d.start;
    while (!in.empty()) {
        at += in.byte() * 7;  // gaps up to about 1.8 s, past the lone-Escape wait
        d.line.feed(in.chunk(64), at);
    }
    auto& input = d.t.input;
    // Every byte is taken within a bounded number of polls once it is due.
    const size_t limit = 4 * size + 64;
    for (size_t polls = 0; polls < limit && d.clock.nowMs() <= at + 2000; ++polls) {
        try {
            if (input.keyWaiting()) {
                input.readKey();
            } else {
                input.idleWait(d.clock.nowMs() + 100);
            }
        } catch (const std::logic_error&) {
            break;  // the input waits for bytes the script no longer has
        }
        // The poll stops taking bytes at the limit; one sequence read just
        // below it may still add its few key bytes.
        constexpr size_t kBound = term::Input::kBufferLimit + 8;
        if (input.remoteKeys().size() > kBound) {
            std::fprintf(stderr, "key buffer past its limit: %zu\n", input.remoteKeys().size());
            std::abort();
        }
    }
    return 0;
}
