// The door's three performance figures:
//   idle     CPU share of a door showing the list with no key pressed
//            (a real process on a generated board, caller on a socket);
//   latency  from a key sent by the caller to the first byte of the
//            door's reaction on the line (p50, p99, max);
//   pipeline 10 MB of ANSI display text through the door output (local
//            screen emulation and the caller's line) against libvterm
//            parsing the same bytes into its own screen.
// Usage: door_bench [idle|latency|pipeline]... (all three by default).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/board.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace {

using namespace lantra;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A door process on a fresh board, the caller on the other end of a socket.
class DoorProcess {
public:
    DoorProcess() {
        dir_ = std::filesystem::temp_directory_path() / ("lantra-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        tools::MakeOptions options;
        options.nodes = 12;
        board_ = tools::makeBoard(dir_, tools::defaultDescriptionText(), options);
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(sv[0]);
            if (::chdir(board_.nodeDir(1).c_str()) != 0) _exit(127);
            for (auto& [name, value] : board_.env) ::setenv(name.c_str(), value.c_str(), 1);
            ::setenv("LANTRA_HEADLESS", "1", 1);
            const std::string comm = "/COMM:FD=" + std::to_string(sv[1]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl(LANTRA_BINARY, LANTRA_BINARY, comm.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(sv[1]);
        fd_ = sv[0];
    }
    ~DoorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove_all(dir_);
    }

    // Reads until the line has been quiet for quietMs; returns the bytes.
    std::string drain(int quietMs) {
        std::string got;
        char buf[8192];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0) return got;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    // Answers the door's terminal probe, if it asks, then waits for the list.
    void waitForList() {
        std::string got = drain(1500);
        if (got.find("\x1b[6n") != std::string::npos) {
            send("\x1b[1;1R");
            got += drain(1500);
        }
    }
    void send(std::string_view bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write");
    }
    int fd() const { return fd_; }

    // CPU time the process has run so far, in nanoseconds (the scheduler's
    // own account, finer than the clock ticks of /proc/<pid>/stat).
    double cpuNs() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
        double ns = -1;
        stat >> ns;
        return ns;
    }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    std::filesystem::path dir_;
    tools::Board board_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

void benchIdle() {
    DoorProcess door;
    door.waitForList();
    constexpr int kSeconds = 31;  // two of the 15-second refreshes
    const double before = door.cpuNs();
    const auto start = Clock::now();
    size_t refreshed = 0;
    // Keep reading what the door sends (the refreshes) so its output never
    // backs up.
    while (msSince(start) < kSeconds * 1000.0) refreshed += door.drain(200).size();
    const double wallS = msSince(start) / 1000.0;
    const double cpuS = (door.cpuNs() - before) / 1e9;
    if (before < 0 || !door.running()) {
        std::printf("idle: the door is not running\n");
        return;
    }
    std::printf("idle: %.4f%% of one core over %.1f s with the list shown (%.2f ms CPU, %zu bytes of refreshes; bar: 0.5%%)\n",
                100.0 * cpuS / wallS, wallS, cpuS * 1000, refreshed);
}

void benchLatency() {
    DoorProcess door;
    door.waitForList();
    std::vector<double> samples;
    // Space redraws the list from the files: the first byte of the redraw
    // is the door's reaction.
    for (int i = 0; i < 300; ++i) {
        const auto sent = Clock::now();
        door.send(" ");
        pollfd p{door.fd(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            std::printf("latency: no reaction to a key\n");
            return;
        }
        samples.push_back(msSince(sent));
        door.drain(30);
    }
    std::sort(samples.begin(), samples.end());
    auto pct = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
    std::printf("latency: key to first byte over %zu keys: p50 %.3f ms, p99 %.3f ms, max %.3f ms (bar: p99 < 2 ms)\n",
                samples.size(), pct(0.5), pct(0.99), samples.back());
}

// 10 MB of the kind of text ANSI display files hold: colours, cursor
// moves, clears, line drawing, plain text.
std::string ansiDisplayText(size_t size) {
    std::mt19937 rng(7);
    std::string text;
    text.reserve(size + 256);
    const char* words[] = {"Welcome", "to", "the", "board", "\xC4\xC4\xC4\xC4", "\xB3", "files", "messages", "\xDB\xDB"};
    while (text.size() < size) {
        switch (rng() % 10) {
        case 0: text += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
                        std::to_string(40 + rng() % 8) + "m"; break;
        case 1: text += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H"; break;
        case 2: text += "\r\n"; break;
        case 3: text += "\x1b[K"; break;
        case 4: text += "\x1b[" + std::to_string(1 + rng() % 5) + "C"; break;
        default: text += words[rng() % 9]; text += ' '; break;
        }
        if (rng() % 4000 == 0) text += "\x1b[2J";
    }
    return text;
}

// A caller's line that takes every byte at once.
class SinkLine final : public platform::Line {
public:
    bool open() override { return true; }
    void close() override {}
    bool carrier() override { return true; }
    bool dataReady() override { return false; }
    int receive() override { return -1; }
    bool sendReady() override { return true; }
    void send(uint8_t) override { ++bytes; }
    bool outputEmpty() override { return true; }
    void setDtr(bool) override {}
    void purgeOutput() override {}
    void setBreak(bool) override {}
    size_t bytes = 0;
};

void benchPipeline() {
    const std::string text = ansiDisplayText(10u << 20);
    constexpr size_t kChunk = 4096;  // as a display file is read

    // The best of several runs each: the machine's other work only ever
    // adds time.
    constexpr int kRuns = 5;
    double oursMs = 1e300, vtermMs = 1e300;
    size_t lineBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        platform::SystemClock clock;
        platform::PollWaiter waiter(clock);
        platform::CellScreen screen;
        platform::NullKeyboard keyboard;
        SinkLine line;
        term::Terminal t(clock, waiter, screen, keyboard, &line);
        t.state.doorActive = true;
        t.state.ansiMode = true;
        t.fossil.selectPort(0);
        t.fossil.initFossil();
        auto start = Clock::now();
        for (size_t at = 0; at < text.size(); at += kChunk) t.out.write(std::string_view(text).substr(at, kChunk));
        oursMs = std::min(oursMs, msSince(start));
        lineBytes = line.bytes;

        VTerm* vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 0);
        VTermScreen* vs = vterm_obtain_screen(vt);
        vterm_screen_reset(vs, 1);
        start = Clock::now();
        for (size_t at = 0; at < text.size(); at += kChunk)
            vterm_input_write(vt, text.data() + at, std::min(kChunk, text.size() - at));
        vtermMs = std::min(vtermMs, msSince(start));
        vterm_free(vt);
    }

    const double mb = static_cast<double>(text.size()) / (1 << 20);
    std::printf("pipeline: %.1f MB ANSI, best of %d: door output %.1f ms (%.0f MB/s, %zu bytes to the line), libvterm %.1f ms (%.0f MB/s): %.2fx (bar: 1.5x)\n",
                mb, kRuns, oursMs, mb / (oursMs / 1000), lineBytes, vtermMs, mb / (vtermMs / 1000), vtermMs / oursMs);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty()) which = {"pipeline", "latency", "idle"};
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto& w : which) {
        if (w == "idle") benchIdle();
        else if (w == "latency") benchLatency();
        else if (w == "pipeline") benchPipeline();
        else std::fprintf(stderr, "unknown benchmark %s\n", w.c_str());
        std::fflush(stdout);
    }
    return 0;
}
