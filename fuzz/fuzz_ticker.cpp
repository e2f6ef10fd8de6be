// A ticker script of any bytes, played for a while: every frame stays on
// its row and on the grid, and a step always returns.
#include "support.h"
#include "support/door_terminal.h"
#include "ticker/ticker.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    testing::DoorTerminal d(static_cast<testing::CallerMode>(in.byte() % 3));
    const auto dir = fuzz::scratchDir() / "ticker";
    std::filesystem::create_directories(dir);
    fuzz::writeBytes(dir / "JOES.QX", in.rest());
    platform::DosFiles files;
    ticker::Ticker t(d.t, files, 23, 1);
    t.open(dir.string() + "/");
    for (int frame = 0; frame < 400 && t.active(); ++frame) {
        const platform::TimeMs due = t.nextFrameDue();
        if (due == platform::kNever) break;
        if (due > d.clock.nowMs()) d.clock.set(due);
        t.step();
        fuzz::checkGrid(d.screen);
    }
    return 0;
}
