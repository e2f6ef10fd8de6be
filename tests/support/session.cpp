#include "support/session.h"

namespace lantra::testing {

Session::Session(SessionOptions options) : clock(options.start), start_(options.start) {
    files = options.drives.empty() ? platform::DosFiles() : platform::DosFiles::fromSetting(options.drives);
    waiter.add(&keyboard);
    if (options.remote) waiter.add(&line);
    terminal = std::make_unique<term::Terminal>(clock, waiter, screen, keyboard, options.remote ? &line : nullptr);
    door::ProcessContext context;
    context.args = options.args;
    if (!options.raDir.empty()) context.env["RA"] = options.raDir;
    if (!options.homeDir.empty()) context.env["LANTRA"] = options.homeDir;
    context.programPath = options.programDir + "lantra";
    context.currentDir = options.nodeDir;
    if (!context.currentDir.empty() && context.currentDir.back() != '/') context.currentDir += '/';
    kit = std::make_unique<door::DoorKit>(*terminal, files, speaker, exitChain, context);
    program = std::make_unique<app::Lantra>(*kit);
}

int Session::run() {
    return kit->run([this] { program->run(); });
}

}  // namespace lantra::testing
