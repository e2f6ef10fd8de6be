// The real door program for end-to-end tests: started on a generated
// board in the node's directory as the BBS would, the caller on a socket
// passed with /COMM:FD=, and the caller's end of it here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_fixture.h"
#include "support/vterm_mirror.h"

namespace lantra::testing {

inline constexpr auto kPatience = std::chrono::seconds(10);

struct DoorProcessOptions {
    std::vector<std::string> args;  // after /COMM:FD=n
    int doorFd = -1;                // the caller's connection; -1: a socket pair made here
    int callerFd = -1;              // with doorFd: where the test reads and types (taken over)
};

class DoorProcess {
public:
    DoorProcess(const TempBoard& board, int node, DoorProcessOptions options = {});
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    void send(std::string_view bytes);
    // Reads what the door sends until done(received) or the door closes the
    // line; false on time-out.
    bool readUntil(const std::function<bool(const std::string&)>& done);
    // Mirror of the caller's screen, fed with everything received so far.
    bool screenShows(int row, const std::string& text, MirrorMode mode = MirrorMode::Pc);
    void hangUp();
    // Waits for the door to end; its exit code, or -1 (time-out, signal).
    int exitCode();
    // Sends as much of bytes as the door takes within ms, reading what it
    // sends meanwhile; the number of bytes it took.
    size_t flood(std::string_view bytes, int ms);

    pid_t pid() const { return pid_; }
    const std::string& received() const { return received_; }

private:
    using Clock = std::chrono::steady_clock;
    // One read, waiting up to the deadline; false on time-out or when the
    // door closed its end.
    bool readSome(Clock::time_point deadline);

    pid_t pid_ = -1;
    int caller_ = -1;
    int pidFd_ = -1;
    std::string received_;
};

}  // namespace lantra::testing
