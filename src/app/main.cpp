// The door program: the process host (the real clock, the caller's line
// chosen by /COMM: or named by a DOOR32.SYS, the sysop's terminal as local
// screen and keyboard when there is one, the termination signals) and the
// program itself. Every end, a run-time error included, goes through the
// exit chain and leaves the code it sets.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/install_check.h"
#include "app/lantra.h"
#include "app/switches.h"
#include "door/kit.h"
#include "door/process_host.h"
#include "platform/fatal_signals.h"

int main(int argc, char** argv) {
    using namespace lantra;
    door::ProcessContext context = door::processContext(argc, argv);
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

    // The line: /COMM:, else a DOOR32.SYS beside the RemoteAccess files
    // (which give everything else), else none.
    const door::StartLine start = door::startLine(context, true);
    if (!start.error.empty()) {
        std::fprintf(stderr, "lantra: %s\n", start.error.c_str());
        return start.exitCode;
    }
    if (start.drop && context.nodeSwitch == 0 && start.drop->node != 0)
        context.nodeSwitch = static_cast<uint8_t>(start.drop->node);

    door::ProcessHost host(std::move(context), start.spec);
    app::Lantra program(host.kit());
    platform::FatalSignalGuard faults;
    std::string failure;
    const int code = host.kit().run([&program] { program.run(); }, &failure, &faults);
    host.finish("lantra", failure);
    return code;
}
