/*
 * Runs the exit procedures from last to first, popping each before its call so that one which
 * halts is not run again.
 */
#include "platform/exit.h"

namespace lantra::platform {

int ExitChain::run(int exitCode) {
    if (ran_) return exitCode;
    // Set before the loop, so a run() called from inside a procedure returns at once.
    ran_ = true;
    while (!procedures_.empty()) {
        auto procedure = std::move(procedures_.back());
        procedures_.pop_back();
        try {
            procedure();
        } catch (const ProgramExit& e) {
            exitCode = e.code;
        }
    }
    return exitCode;
}

}  // namespace lantra::platform
