// The output pipeline for a plain, ANSI or AVATAR caller: colour codes, the
// AVATAR stage and the local ANSI interpreter, with the door's own cursor
// moves and clears mixed in. Nothing may land off the 80x25 grid.
#include "support.h"
#include "support/door_terminal.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const auto mode = static_cast<testing::CallerMode>(in.byte() % 3);
    testing::DoorTerminal d(mode);
    auto& out = d.t.out;
    d.t.state.colourCodesOn = (in.byte() & 1) == 0;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op % 8) {
        case 0: out.gotoXY(in.byte(), in.byte()); break;
        case 1: out.clrEol(); break;
        case 2: out.setForeground(in.byte()); out.setBackground(in.byte()); break;
        case 3: out.repeatChar(in.byte(), in.byte()); break;
        case 4: out.writeLocal(in.chunk()); break;
        case 5: out.clrScr(); break;
        default: out.write(in.chunk()); break;
        }
        fuzz::checkGrid(d.screen);
    }
    return 0;
}
