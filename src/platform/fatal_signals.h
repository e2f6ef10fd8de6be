// Faults as run-time errors. While a FatalSignalGuard runs a body, a
// SIGSEGV, SIGBUS, SIGFPE or SIGILL jumps back out of it (on an alternate
// stack, so a stack overflow is caught too) with the signal and the code
// address where it struck; the caller then ends the session the way every
// run-time error does. A fault outside a guarded body, or a second one
// while the session is being handed back, takes the signal's default
// action.
//
// Process-wide state: a signal handler can only reach a global, so the
// active guard's jump buffer is kept in one (see fatal_signals.cpp). At
// most one guard exists at a time; the constructor throws std::logic_error
// for a second one.
#pragma once

#include <csignal>
#include <functional>
#include <optional>

namespace lantra::platform {

class FatalSignalGuard {
public:
    struct Fault {
        int signal = 0;
        const void* address = nullptr;  // code address of the fault, when known
    };

    FatalSignalGuard();
    ~FatalSignalGuard();
    FatalSignalGuard(const FatalSignalGuard&) = delete;
    FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;

    // Runs body; the fault that stopped it, or nothing when it returned (an
    // exception from it passes through).
    std::optional<Fault> run(const std::function<void()>& body);
};

}  // namespace lantra::platform
