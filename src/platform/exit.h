// Ending the program. halt(code) works from anywhere, however deep in a
// key wait: it unwinds to the session's top level, which then runs the
// chain of exit procedures, the most recently installed first (the
// application's before the door kit's termination handler).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lantra::platform {

struct ProgramExit {
    int code = 0;
};

[[noreturn]] inline void halt(int code) { throw ProgramExit{code}; }

// A run-time error that ends the session: a code and a location text that
// the termination handler logs.
struct RunTimeError {
    int code = 0;
    std::string where;
};

class ExitChain {
public:
    // Procedures run in reverse order of installation.
    void install(std::function<void()> procedure) { procedures_.push_back(std::move(procedure)); }
    // Runs every installed procedure once; a halt() inside one of them
    // sets the exit code and the chain goes on with the next.
    int run(int exitCode);
    bool ran() const { return ran_; }

private:
    std::vector<std::function<void()>> procedures_;
    bool ran_ = false;
};

}  // namespace lantra::platform
