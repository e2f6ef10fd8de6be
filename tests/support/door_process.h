// The real door program on a generated board, for end-to-end tests:
// started in the node's directory as the BBS would, the caller on a socket
// passed with /COMM:FD=, its output read as the caller's terminal would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"
#include "support/board_fixture.h"
#include "support/vterm_mirror.h"

namespace lantra::testing {

inline constexpr auto kPatience = std::chrono::seconds(10);

// How the door gets the caller's connection: as descriptor n with
// /COMM:FD=n, as its standard input and output with /COMM:STDIO, or as
// descriptor n named in the node's door32.sys and no /COMM: switch.
enum class DoorLine { Fd, Stdio, Door32Sys };

// One run of the door binary with the caller's end of a socket pair here.
// extraArgs come after the /COMM: switch. A connection of the test's own
// can be handed over instead: doorFd is the door's end, callerFd where the
// test reads and types (both taken over). With DoorLine::Door32Sys, door32
// is written to the node's door32.sys with "{fd}" the door's descriptor.
// extraEnv adds to the board's environment.
class DoorProcess {
public:
    DoorProcess(const TempBoard& board, int node, const std::vector<std::string>& extraArgs = {}, int doorFd = -1,
                int callerFd = -1, DoorLine line = DoorLine::Fd, std::string door32 = {},
                const std::vector<std::string>& extraEnv = {});
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    void send(std::string_view bytes);
    // Reads what the door sends until done(received) or the door closes the
    // line; false on time-out.
    bool readUntil(const std::function<bool(const std::string&)>& done);
    // Mirror of the caller's screen (a PC terminal, or an xterm-type one on
    // a UTF-8 line), fed with everything received so far.
    bool screenShows(int row, const std::string& text, MirrorMode mode = MirrorMode::Pc);
    void hangUp();
    // Reads at most most bytes of what the door has sent, without waiting
    // (a caller who reads slowly); the number read.
    size_t readAvailable(size_t most);
    // Waits for the door to end (reading the line meanwhile); its exit code,
    // or -1 on time-out or a signal.
    int exitCode(std::chrono::milliseconds patience = kPatience);
    // Waits up to patience for the door to end without reading the line (a
    // caller who has stopped reading); its exit code, or -1.
    int exitCodeUnread(std::chrono::milliseconds patience);
    // Sends as much of bytes as the door takes within ms, reading what it
    // sends meanwhile; the number of bytes it took.
    size_t flood(std::string_view bytes, int ms);

    pid_t pid() const { return pid_; }
    const std::string& received() const { return received_; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int caller_ = -1;
    int pidFd_ = -1;
    std::string received_;
};

door::ExitInfoRecord readExitInfo(const std::filesystem::path& path);

// size pseudo-random bytes (from seed) of which none is a command of the
// list (NUL, ESC, Ctrl-S, Ctrl-O, space, M, H), with inserts[k] put in
// wherever the generator's state modulo every is k.
std::string listNoise(size_t size, uint32_t seed, const std::vector<std::string>& inserts, uint32_t every);

}  // namespace lantra::testing
