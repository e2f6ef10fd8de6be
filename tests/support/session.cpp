/*
 * Builds a complete door session in one process and runs it on a virtual clock. boardSession turns
 * a board's node and environment into options, and the Session constructor wires them up from the
 * outside in: files and wait sources, terminal, door kit, then the program. Schedule is one of the
 * wait sources, so its actions run when the program waits.
 */
#include "support/session.h"

#include "app/command_line.h"
#include "lib/board.h"

namespace lantra::testing {

void Schedule::prepareWait() {
    // An action may add others; take them one at a time.
    while (!actions_.empty() && actions_.begin()->first <= clock_.nowMs()) {
        // The action is moved out and erased before it runs, so it may add others freely. One
        // added for a time already reached runs in this same wait.
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    }
}

platform::TimeMs Schedule::readyAt() const { return actions_.empty() ? platform::kNever : actions_.begin()->first; }

SessionOptions boardSession(const std::filesystem::path& boardDir, int node) {
    return boardSession(tools::openBoard(boardDir), node);
}

SessionOptions boardSession(const tools::Board& board, int node) {
    SessionOptions options;
    options.nodeDir = board.nodeDir(node).string();
    for (const auto& [name, value] : board.env) {
        if (name == "RA") options.raDir = value;
        if (name == "LANTRA") options.homeDir = value;
        if (name == "LANTRA_DRIVES") options.drives = value;
    }
    return options;
}

Session::Session(SessionOptions options) : clock(options.start), start_(options.start) {
    files = options.drives.empty() ? platform::DosFiles() : platform::DosFiles::fromSetting(options.drives);
    waiter.add(&schedule);
    waiter.add(&keyboard);
    if (options.remote) waiter.add(&line);
    // A local session gets no line at all, rather than a silent one.
    terminal = std::make_unique<term::Terminal>(clock, waiter, screen, keyboard, options.remote ? &line : nullptr);
    door::ProcessContext context;
    context.args = options.args;
    context.env = options.env;
    if (const auto node = app::nodeSwitch(options.args)) context.nodeSwitch = *node;  // as the program does
    // Set after options.env is copied, so a raDir or homeDir that is not empty wins over the same
    // name there.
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
