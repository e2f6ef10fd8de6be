// The real process around a door session, as every door program on this
// kit has it: the command line and environment, the system clock and its
// waits, the termination signals, the caller's line (/COMM:, or what a drop
// file names) with /TELNET and /UTF8, the sysop's terminal or else the
// console socket in the start directory, the drive map of LANTRA_DRIVES,
// the page tune's bell (/BELL), and the kit on all of them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "door/drop_files.h"
#include "door/kit.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/sysop_console.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace lantra::door {

// The parameters, environment, program file and current directory.
ProcessContext processContext(int argc, char** argv);

// The line a start uses: /COMM: when given, else what the drop file (if
// any) names; error set (and the start to end with its exit code) when
// neither can be had. door32Only: only a DOOR32.SYS counts (a program that
// reads RemoteAccess's own files takes just the connection from it).
struct StartLine {
    platform::LineSpec spec;
    std::optional<DropSession> drop;
    std::string error;
    int exitCode = 0;
};
StartLine startLine(const ProcessContext& context, bool door32Only);

class ProcessHost {
public:
    ProcessHost(ProcessContext context, const platform::LineSpec& spec);
    ~ProcessHost();
    ProcessHost(const ProcessHost&) = delete;
    ProcessHost& operator=(const ProcessHost&) = delete;

    DoorKit& kit() { return *kit_; }
    platform::SysopConsole& sysop() { return sysop_; }

    // After the run: gives the terminal back and tells the sysop (on
    // stderr) what a session without a console could not show: the local
    // screen, the console's notes, why a start failed, a run-time failure.
    void finish(const std::string& program, const std::string& failure);

private:
    platform::LineSpec spec_;
    platform::SystemClock clock_;
    platform::PollWaiter waiter_{clock_};
    platform::SignalWatcher signals_;
    std::unique_ptr<platform::Line> line_;
    platform::CellScreen screen_;
    platform::SysopConsole sysop_{screen_, waiter_, clock_};
    platform::DosFiles files_;
    platform::SilentSpeaker silent_;
    std::unique_ptr<platform::ConsoleBell> bell_;
    platform::ExitChain exitChain_;
    std::unique_ptr<term::Terminal> terminal_;
    std::unique_ptr<DoorKit> kit_;
};

// The local screen as text on stderr, down to its last written row.
void printScreen(const platform::CellScreen& screen);

}  // namespace lantra::door
