// The ticker's two costs, on an ANSI caller with a virtual clock:
//   idle   a step that is not due (the price WaitKey pays on every pass);
//   frame  a step that draws (time and bytes sent), over a script that
//          uses every effect.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"
#include "ticker/ticker.h"

int main() {
    using namespace lantra;
    using Steady = std::chrono::steady_clock;
    const auto dir = std::filesystem::temp_directory_path() / ("lantra-ticker-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "JOES.QX", std::ios::binary)
        << "FI5:Fade `F14:in\r\nFO5:\r\nPT5:Put text\r\nSO5:Scatter `F10:out\r\nSI5:Scatter in\r\n"
           "GL5:Go left\r\nGR5:Go right\r\nGM5:" << std::string(70, 'm') << "\r\nEL5:Enter left\r\n"
        << "ER5:Enter right\r\nSC5:`A13:\r\n";

    platform::VirtualClock clock(platform::localToMs(2026, 12, 24, 14, 0, 0));
    platform::VirtualWaiter waiter(clock);
    platform::CellScreen screen;
    platform::NullKeyboard keyboard;
    platform::ScriptedLine line(clock);
    term::Terminal terminal(clock, waiter, screen, keyboard, &line);
    terminal.state.doorActive = true;
    terminal.state.ansiMode = true;
    terminal.fossil.selectPort(0);
    terminal.fossil.initFossil();
    platform::DosFiles files;
    ticker::Ticker t(terminal, files, 23, 1);
    t.open(dir.string() + "/");

    // Idle: the clock stands before the next frame.
    clock.set(t.nextFrameDue());
    t.step();
    const long idleSteps = 5'000'000;
    auto start = Steady::now();
    for (long i = 0; i < idleSteps; ++i) t.step();
    const double idleNs = std::chrono::duration<double, std::nano>(Steady::now() - start).count() / idleSteps;

    // Frames: jump from due time to due time.
    long frames = 0;
    size_t maxBytes = 0;
    double drawNs = 0;
    for (int i = 0; i < 20000; ++i) {
        clock.set(std::max(clock.nowMs(), t.nextFrameDue()));
        const size_t before = line.sent().size();
        const auto s = Steady::now();
        t.step();
        const size_t bytes = line.sent().size() - before;
        if (bytes == 0) continue;
        drawNs += std::chrono::duration<double, std::nano>(Steady::now() - s).count();
        ++frames;
        maxBytes = std::max(maxBytes, bytes);
        if (line.sent().size() > (64u << 20)) line.clearSent();
    }
    std::printf("idle step: %.1f ns\n", idleNs);
    std::printf("frame: %.1f us on average over %ld frames, at most %zu bytes to the caller\n",
                frames ? drawNs / frames / 1000 : 0.0, frames, maxBytes);
    std::filesystem::remove_all(dir);
    return 0;
}
