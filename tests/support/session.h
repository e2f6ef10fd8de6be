// An in-process door session for tests: virtual clock, scripted local and
// remote keys, the bytes the caller received and the local screen's cells.
// Build the board first (see tools/lib/board.h), then run the program.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/lantra.h"
#include "door/kit.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace lantra::tools {
struct Board;
}

namespace lantra::testing {

struct SessionOptions {
    std::string nodeDir;   // host directory the door starts in (with EXITINFO.BBS)
    std::string raDir;     // value of RA
    std::string homeDir;   // value of LANTRA (empty: the program's directory)
    std::string programDir = "/nonexistent/lantra/";
    std::vector<std::string> args;
    std::string drives;    // LANTRA_DRIVES setting
    std::map<std::string, std::string> env;  // further environment variables
    bool remote = true;    // attach the scripted caller line
    platform::TimeMs start = platform::localToMs(2026, 12, 23, 14, 0, 0);
};

// Test actions at clock times (changing another node's files, taking a
// snapshot). An action runs at the first wait at or after its time, that is
// between two polls of the program, never in the middle of a screen.
class Schedule final : public platform::WaitSource {
public:
    explicit Schedule(const platform::Clock& clock) : clock_(clock) {}
    void add(platform::TimeMs at, std::function<void()> action) { actions_.emplace(at, std::move(action)); }
    void prepareWait() override;
    platform::TimeMs readyAt() const override;
    bool empty() const { return actions_.empty(); }

private:
    const platform::Clock& clock_;
    std::multimap<platform::TimeMs, std::function<void()>> actions_;
};

// A program runner for tests: the kit runs run in place of a program,
// while the runner lives.
class FakeRunner final : public door::ProgramRunner {
public:
    using Run = std::function<void(const std::vector<std::string>& argv, const std::string& dir)>;
    FakeRunner(door::DoorKit& kit, Run run) : kit_(kit), run_(std::move(run)) { kit_.setProgramRunner(this); }
    ~FakeRunner() override { kit_.setProgramRunner(nullptr); }
    FakeRunner(const FakeRunner&) = delete;
    FakeRunner& operator=(const FakeRunner&) = delete;
    void runProgram(const std::vector<std::string>& argv, const std::string& dir) override { run_(argv, dir); }

private:
    door::DoorKit& kit_;
    Run run_;
};

// The options for the door on node of a board made by tools::makeBoard:
// started in the node's directory with the board's RA and LANTRA.
SessionOptions boardSession(const std::filesystem::path& boardDir, int node);
SessionOptions boardSession(const tools::Board& board, int node);

class Session {
public:
    explicit Session(SessionOptions options);

    // Runs the whole program until it ends; returns its exit code.
    int run();

    platform::VirtualClock clock;
    platform::VirtualWaiter waiter{clock};
    platform::CellScreen screen;
    platform::ScriptedKeyboard keyboard{clock};
    platform::ScriptedLine line{clock};
    platform::RecordingSpeaker speaker{clock};
    platform::ExitChain exitChain;
    platform::DosFiles files;
    std::unique_ptr<term::Terminal> terminal;
    std::unique_ptr<door::DoorKit> kit;
    std::unique_ptr<app::Lantra> program;
    Schedule schedule{clock};

    // Runs action when the clock reaches at (see Schedule).
    void when(platform::TimeMs at, std::function<void()> action) { schedule.add(at, std::move(action)); }

    // Milliseconds since the session's start.
    platform::TimeMs at(double seconds) const { return start_ + static_cast<platform::TimeMs>(seconds * 1000); }

private:
    platform::TimeMs start_;
};

// A signal that is pending from a clock time on, and keeps coming.
struct SignalFrom final : platform::SignalSource {
    Session& s;
    platform::TimeMs when;
    int sig;
    SignalFrom(Session& session, platform::TimeMs at, int signal) : s(session), when(at), sig(signal) {}
    int pendingSignal() override { return s.clock.nowMs() >= when ? sig : 0; }
};

}  // namespace lantra::testing
