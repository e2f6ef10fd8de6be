// The door program: the real clock, the real caller line chosen by /COMM:,
// the sysop's terminal as local screen and keyboard (when there is one),
// the termination signals, and the program itself. Every end, a run-time
// error included, goes through the exit chain and leaves the code it sets.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/install_check.h"
#include "app/lantra.h"
#include "app/switches.h"
#include "door/kit.h"
#include "platform/clock.h"
#include "platform/console_link.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/telnet_line.h"
#include "platform/speaker.h"
#include "platform/sysop_console.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace {

using namespace lantra;

// The local screen as text, for a session that never had a console: what
// the door said before it could start (a missing BBS, a missing session
// record) must reach the sysop somehow.
void printScreen(const platform::CellScreen& screen) {
    int lastRow = 0;
    for (int y = 1; y <= platform::CellScreen::kRows; ++y) {
        for (int x = 1; x <= platform::CellScreen::kCols; ++x) {
            const auto ch = screen.cell(x, y).ch;
            if (ch != ' ' && ch != 0) lastRow = y;
        }
    }
    for (int y = 1; y <= lastRow; ++y) {
        std::string row;
        for (int x = 1; x <= platform::CellScreen::kCols; ++x) {
            const auto ch = screen.cell(x, y).ch;
            row += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        std::fputs(platform::cp437StringToUtf8(row).c_str(), stderr);
        std::fputc('\n', stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    door::ProcessContext context = door::ProcessContext::ofThisProcess(argc, argv);
    // Answers from the command line alone; no session is started for them.
    if (const auto code = app::answerInfoSwitch(context.args, stdout)) return *code;
    if (app::checkRequested(context.args)) return app::runInstallCheck(context, stdout);
    if (const auto node = app::nodeSwitch(context.args)) {
        context.nodeSwitch = *node;
    } else {
        std::fprintf(stderr, "lantra: /N:%s is no node number (1 to 255)\n",
                     app::paramValue(context.args, "N:").c_str());
        return app::kExitUsage;
    }

    platform::LineSpec spec;
    const std::string commValue = app::paramValue(context.args, "COMM:");
    if (!commValue.empty() && !platform::parseLineSpec(commValue, spec)) {
        std::fprintf(stderr, "lantra: unknown connection /COMM:%s (use FD=n, STDIO, TTY=device or NONE)\n",
                     commValue.c_str());
        return app::kExitUsage;
    }

    platform::SystemClock clock;
    platform::PollWaiter waiter(clock);
    platform::SignalWatcher signals;
    waiter.add(&signals);

    std::unique_ptr<platform::Line> line = platform::makeLine(spec, clock);
    // The caller's connection speaks telnet (/TELNET): a layer on the line.
    if (line && app::paramPresent(context.args, "TELNET"))
        line = std::make_unique<platform::TelnetLine>(std::move(line));
    if (line) waiter.add(line.get());

    // The sysop's terminal is the local console unless the caller is on our
    // own standard input and output, or there is no terminal at all; the
    // console socket in the start directory serves the screen either way.
    platform::CellScreen screen;
    platform::SysopConsole sysop(screen, waiter);
    const bool wantConsole = spec.kind != platform::LineSpec::Kind::Stdio && ::isatty(STDIN_FILENO) &&
                             ::isatty(STDOUT_FILENO) && std::getenv("LANTRA_HEADLESS") == nullptr;
    sysop.start(wantConsole, context.currentDir + platform::console_link::kSocketName);

    platform::DosFiles files;
    if (const char* drives = std::getenv("LANTRA_DRIVES"); drives && *drives) {
        files = platform::DosFiles::fromSetting(drives);
    }
    // The page tune is silent unless the sysop asks for the terminal's bell.
    platform::SilentSpeaker silent;
    std::unique_ptr<platform::ConsoleBell> bell;
    if (sysop.hasTerminal() && app::paramPresent(context.args, "BELL")) bell = std::make_unique<platform::ConsoleBell>(sysop);
    platform::Speaker& speaker = bell ? static_cast<platform::Speaker&>(*bell) : silent;
    platform::ExitChain exitChain;
    term::Terminal terminal(clock, waiter, screen, sysop.keyboard(), line.get());
    // The caller's terminal speaks UTF-8 (/UTF8), whatever its kind.
    terminal.state.utf8 = app::paramPresent(context.args, "UTF8");
    door::DoorKit kit(terminal, files, speaker, exitChain, std::move(context));
    kit.setSignals(signals);
    kit.setProgramTerminal(sysop);
    app::Lantra program(kit);

    platform::FatalSignalGuard faults;
    std::string failure;
    const int code = kit.run([&program] { program.run(); }, &failure, &faults);

    const bool screenPrinted = !sysop.end() && spec.kind != platform::LineSpec::Kind::Stdio;
    if (screenPrinted) printScreen(screen);
    if (!sysop.notes().empty()) std::fputs(sysop.notes().c_str(), stderr);
    // A start that failed says why where the BBS's own log of the run ends up.
    if (!kit.startFailure().empty() && !screenPrinted)
        std::fprintf(stderr, "lantra: %s\n", platform::cp437StringToUtf8(kit.startFailure()).c_str());
    if (!failure.empty()) std::fprintf(stderr, "lantra: %s\n", failure.c_str());
    return code;
}
