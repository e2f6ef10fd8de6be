// The door's performance figures, each on the real path and beside its
// peer or limit:
//   idle      CPU share of a door showing the list with no key pressed
//             (a real process on a generated board, caller on a socket);
//   latency   from a key sent by the caller to the first byte of the
//             door's reaction on the line (p50, p99, max);
//   pipeline  10 MiB of ANSI display text through the door output (local
//             screen emulation, a line that takes every byte) against
//             libvterm parsing the same bytes into its own screen;
//   stream    the same text through the door output to a caller on a real
//             socket (AF_UNIX and TCP loopback) who reads at once, against
//             cat writing the text to the same kind of socket;
//   syscalls  the system calls the door's side makes for that (strace -c);
//   quiet     bytes the caller gets per idle minute: the list, the list
//             with the ticker, the overview of 255 nodes;
//   slow      a caller reading at 2400 bps: from a key to its answer after
//             long idle, and from Escape to the end of the session;
//   buffered  a caller at 2400 bps behind a path that buffers 4 KB (a
//             terminal server, a modem), the list and the ticker up: after
//             a minute idle, H to the first byte of its answer and to the
//             help's title, and what the ticker sent meanwhile; then M (the
//             menu over the list, no clear) while a refresh of every node
//             is on its way, to the first byte and to the menu's title;
//   chat      the sysop's chat key from a console on the door's socket: the
//             caller's key to its echo in the split screen, and the bytes
//             that give the caller's screen back when the chat ends.
// Usage: door_bench [NAME]... (all by default). LANTRA_BENCH_DOOR names
// another door binary for the process figures (to compare builds).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi_text.h"
#include "lib/board.h"
#include "support/buffered_path.h"
#include "platform/clock.h"
#include "platform/console_link.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/line_fd.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"

namespace {

using namespace lantra;
using Clock = std::chrono::steady_clock;
using bench::ansiDisplayText;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* doorBinary() {
    const char* other = std::getenv("LANTRA_BENCH_DOOR");
    return other != nullptr && *other != '\0' ? other : LANTRA_BINARY;
}

// What a door process runs on: the board's description and what is
// changed on it before the door starts.
struct BoardSetup {
    std::string name = "board";  // the board directory's name, one per door at a time
    std::string description = std::string(tools::defaultDescriptionText());
    bool ticker = true;  // the board's ticker script stays in place
    bool homeTemplate = false;  // the installed home: help files, its own ticker
};

// The test board with nodes up to `nodes`, each busy with a caller.
std::string crowdedBoard(int nodes) {
    std::string text(tools::defaultDescriptionText());
    text = text.substr(0, text.find("message "));
    for (int n = 13; n <= nodes; ++n)
        text += std::to_string(n) + " busy name=\"Caller " + std::to_string(n) + "\" city=\"Town " + std::to_string(n % 17) +
                "\" speed=9600 calls=" + std::to_string(n * 3) + " status=" + std::to_string(n % 5) + "\n";
    return text;
}

// The test board with this node's caller on a line of the given speed.
std::string boardAtSpeed(int bps) {
    std::string text(tools::defaultDescriptionText());
    const std::string from = "speed=38400 calls=17";
    text.replace(text.find(from), from.size(), "speed=" + std::to_string(bps) + " calls=17");
    return text;
}

// A door process on a fresh board, the caller on the other end of a socket
// (or, given doorEnd, on a connection of the caller's own).
class DoorProcess {
public:
    explicit DoorProcess(const BoardSetup& setup = {}, int doorEnd = -1) {
        dir_ = std::filesystem::temp_directory_path() / ("lantra-bench-" + std::to_string(::getpid()) + "-" + setup.name);
        std::filesystem::remove_all(dir_);
        tools::MakeOptions options;
        options.homeTemplate = setup.homeTemplate;
        board_ = tools::makeBoard(dir_, setup.description, options);
        if (!setup.ticker) std::filesystem::remove(board_.lantraDir / "JOES.QX");
        int sv[2] = {-1, doorEnd};
        if (doorEnd < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
        pid_ = ::fork();
        if (pid_ == 0) {
            if (sv[0] >= 0) ::close(sv[0]);
            ::fcntl(sv[1], F_SETFD, 0);
            if (::chdir(board_.nodeDir(1).c_str()) != 0) _exit(127);
            for (auto& [name, value] : board_.env) ::setenv(name.c_str(), value.c_str(), 1);
            ::setenv("LANTRA_HEADLESS", "1", 1);
            const std::string comm = "/COMM:FD=" + std::to_string(sv[1]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl(doorBinary(), doorBinary(), comm.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(sv[1]);
        fd_ = sv[0];
    }
    ~DoorProcess() {
        if (pid_ > 0) {
            // A door that does not end on SIGTERM within seconds (one stuck
            // in a send, say) is killed, so the benchmark goes on.
            ::kill(pid_, SIGTERM);
            const auto asked = Clock::now();
            while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (msSince(asked) > 5000) {
                    std::printf("(the door did not end on SIGTERM within 5 s: killed)\n");
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove_all(dir_);
    }

    const tools::Board& board() const { return board_; }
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
    pid_t pid() const { return pid_; }
    std::filesystem::path nodeDir() const { return board_.nodeDir(1); }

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
    void write(std::string_view run) override { bytes += run.size(); }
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


// ------------------------------------------------------------------ stream

double cpuMs(clockid_t which) {
    timespec ts{};
    clock_gettime(which, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Both ends of a connection: the door's and the caller's.
struct Connection {
    int door = -1;
    int caller = -1;
};

Connection unixConnection() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair");
    return {sv[0], sv[1]};
}

Connection tcpConnection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("tcp listener");
    const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (caller < 0 || ::connect(caller, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        throw std::runtime_error("tcp connect");
    const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (door < 0) throw std::runtime_error("tcp accept");
    return {door, caller};
}

// The caller: a process that reads everything as it comes, until the end of
// the connection, then reports how many bytes it got.
class FastCaller {
public:
    // fd is the caller's end; other, the door's, is closed in the caller.
    FastCaller(int fd, int other) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[0]);
            ::close(other);
            std::vector<char> buf(1 << 20);
            uint64_t total = 0;
            for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) != 0;)
                if (n > 0) total += static_cast<uint64_t>(n);
                else if (errno != EINTR) break;
            if (::write(p[1], &total, sizeof total) != sizeof total) _exit(1);
            _exit(0);
        }
        ::close(p[1]);
        ::close(fd);
        result_ = p[0];
    }
    // Waits for the end of the connection; the bytes the caller got.
    uint64_t finish() {
        uint64_t total = 0;
        if (::read(result_, &total, sizeof total) != sizeof total) total = 0;
        ::close(result_);
        ::waitpid(pid_, nullptr, 0);
        return total;
    }

private:
    pid_t pid_ = -1;
    int result_ = -1;
};

struct StreamRun {
    double wallMs = 0;
    double cpuMs = 0;  // the sending side's
    uint64_t received = 0;
};

// The door's path: the text through the door output with its local screen,
// onto the real line on the connection.
StreamRun streamThroughDoor(Connection c, const std::string& text) {
    FastCaller caller(c.caller, c.door);
    StreamRun run;
    const auto start = Clock::now();
    {
        platform::SystemClock clock;
        platform::PollWaiter waiter(clock);
        platform::CellScreen screen;
        platform::NullKeyboard keyboard;
        platform::FdLine line(c.door, true);  // closed, ending the connection, when it goes
        waiter.add(&line);
        term::Terminal t(clock, waiter, screen, keyboard, &line);
        t.state.doorActive = true;
        t.state.ansiMode = true;
        t.fossil.selectPort(0);
        t.fossil.initFossil();
        constexpr size_t kChunk = 16 * 1024;  // as a display file is read
        const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (size_t at = 0; at < text.size(); at += kChunk) t.out.write(std::string_view(text).substr(at, kChunk));
        t.fossil.drainOutput();
        run.cpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        waiter.remove(&line);
    }
    run.received = caller.finish();
    run.wallMs = msSince(start);
    return run;
}

// The limit: cat writing the same text from a file onto the same kind of
// connection.
StreamRun streamThroughCat(Connection c, const std::filesystem::path& file) {
    FastCaller caller(c.caller, c.door);
    const auto start = Clock::now();
    const pid_t cat = ::fork();
    if (cat == 0) {
        ::dup2(c.door, 1);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(c.door);
    rusage usage{};
    int status = 0;
    ::wait4(cat, &status, 0, &usage);
    StreamRun run;
    run.received = caller.finish();
    run.wallMs = msSince(start);
    run.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
    return run;
}

void benchStream() {
    const std::string text = ansiDisplayText(10u << 20);
    const auto file = std::filesystem::temp_directory_path() / ("lantra-bench-stream-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << text;
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    struct Kind {
        const char* name;
        Connection (*connect)();
    };
    for (const Kind kind : {Kind{"AF_UNIX", unixConnection}, Kind{"TCP loopback", tcpConnection}}) {
        StreamRun door{1e300, 1e300, 0}, cat{1e300, 1e300, 0};
        for (int run = 0; run < 3; ++run) {
            const StreamRun d = streamThroughDoor(kind.connect(), text);
            const StreamRun c = streamThroughCat(kind.connect(), file);
            if (d.wallMs < door.wallMs) door = d;
            if (c.wallMs < cat.wallMs) cat = c;
        }
        std::printf("stream %s: %.1f MiB of ANSI to a caller who reads at once, best of 3: door %.1f ms (%.0f MiB/s, "
                    "%.1f ms CPU per MiB, %llu bytes arrived), cat %.1f ms (%.0f MiB/s): %.2fx cat's time (bar: 5x)\n",
                    kind.name, mib, door.wallMs, mib / (door.wallMs / 1000), door.cpuMs / mib,
                    static_cast<unsigned long long>(door.received), cat.wallMs, mib / (cat.wallMs / 1000),
                    door.wallMs / cat.wallMs);
    }
    std::filesystem::remove(file);
}

// The door's side of one stream on its own, for strace to count.
int streamChild() {
    const std::string text = ansiDisplayText(10u << 20);
    const StreamRun run = streamThroughDoor(unixConnection(), text);
    return run.received > 0 ? 0 : 1;
}

// The rows of an strace -c summary ("% time seconds usecs/call calls
// [errors] syscall"): each system call's name and count.
bool straceSummary(const std::filesystem::path& file, std::vector<std::pair<std::string, long>>& rows) {
    std::ifstream summary(file);
    if (!summary) return false;
    for (std::string row; std::getline(summary, row);) {
        std::istringstream fields(row);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 5 || f.back() == "total" || f[0].find('%') != std::string::npos || f[0][0] == '-') continue;
        rows.emplace_back(f.back(), std::atol(f[3].c_str()));
    }
    return !rows.empty();
}

// strace counting the system calls of a running process until stop().
class SyscallWatch {
public:
    explicit SyscallWatch(pid_t pid, const std::string& name)
        : out_(std::filesystem::temp_directory_path() / ("lantra-bench-watch-" + std::to_string(::getpid()) + name)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            const std::string target = std::to_string(pid);
            ::execlp("strace", "strace", "-c", "-o", out_.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // attached
    }
    // Calls by name; empty when strace could not watch.
    std::map<std::string, long> stop() {
        std::map<std::string, long> calls;
        if (pid_ <= 0) return calls;
        ::kill(pid_, SIGINT);
        ::waitpid(pid_, nullptr, 0);
        std::vector<std::pair<std::string, long>> rows;
        if (straceSummary(out_, rows))
            for (const auto& [name, n] : rows) calls[name] += n;
        std::filesystem::remove(out_);
        return calls;
    }

private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
};

void benchSyscalls(const char* self) {
    const auto out = std::filesystem::temp_directory_path() / ("lantra-bench-strace-" + std::to_string(::getpid()));
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execlp("strace", "strace", "-c", "-o", out.c_str(), self, "stream-child", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::pair<std::string, long>> rows;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !straceSummary(out, rows)) {
        std::printf("syscalls: not measured (strace missing or failed)\n");
        return;
    }
    long total = 0;
    for (const auto& row : rows) total += row.second;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string top;
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        top += (i ? ", " : "") + rows[i].first + " " + std::to_string(rows[i].second);
    std::printf("syscalls: sending 10 MiB of ANSI to an AF_UNIX caller takes %ld system calls in all (%s; "
                "the text fills the transmit buffer %zu times)\n",
                total, top.c_str(), static_cast<size_t>(10u << 20) / platform::FdLine::kTransmitBufferSize);
    std::filesystem::remove(out);
}

// ------------------------------------------------------------------- quiet

// Bytes the caller gets while nobody presses a key and nothing on the board
// changes, for each screen, all measured side by side.
void benchQuiet() {
    constexpr int kSeconds = 60;
    struct Case {
        const char* name;
        BoardSetup setup;
        std::string keys;  // pressed once the list shows
    };
    const std::vector<Case> cases = {
        {"list", {"quiet-list", std::string(tools::defaultDescriptionText()), false}, ""},
        {"list with ticker", {"quiet-ticker", std::string(tools::defaultDescriptionText()), true}, ""},
        {"overview of 255 nodes", {"quiet-overview", crowdedBoard(255), false}, "\x0F"},
    };
    struct Result {
        size_t bytes = 0;
        double cpuMs = 0;
        bool ok = false;
        std::map<std::string, long> calls;
    };
    std::vector<Result> results(cases.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < cases.size(); ++i)
        runs.emplace_back([&, i] {
            DoorProcess door(cases[i].setup);
            door.waitForList();
            if (!cases[i].keys.empty()) {
                door.send(cases[i].keys);
                door.drain(2000);
            }
            // The refreshes' file system calls, where no ticker runs (strace
            // slows every call it sees).
            std::optional<SyscallWatch> watch;
            if (!cases[i].setup.ticker) watch.emplace(door.pid(), cases[i].setup.name);
            const double before = door.cpuNs();
            const auto start = Clock::now();
            while (msSince(start) < kSeconds * 1000.0) results[i].bytes += door.drain(200).size();
            results[i].cpuMs = (door.cpuNs() - before) / 1e6;
            results[i].ok = door.running();
            if (watch) results[i].calls = watch->stop();
        });
    for (auto& r : runs) r.join();
    std::string line;
    for (size_t i = 0; i < cases.size(); ++i)
        line += std::string(i ? "; " : "") + cases[i].name + " " +
                (results[i].ok ? std::to_string(results[i].bytes) + " bytes (" +
                                     std::to_string(100.0 * results[i].cpuMs / (kSeconds * 1000.0)).substr(0, 6) +
                                     "% CPU)"
                               : std::string("door not running"));
    std::printf("quiet: bytes to the caller in an idle minute: %s (a 2400 bps line carries 14400 a minute)\n",
                line.c_str());
    // What the refreshes ask of the file system in that minute.
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = results[i].calls;
        if (c.empty()) continue;
        auto n = [&c](const char* name) { return c.count(name) ? c.at(name) : 0L; };
        std::printf("quiet: %s, system calls in the minute: %ld opens, %ld stats, %ld directory reads, %ld reads\n",
                    cases[i].name, n("openat") + n("open"), n("newfstatat") + n("statx") + n("stat") + n("lstat") + n("fstat"),
                    n("getdents64"), n("read") + n("pread64"));
    }
}

// -------------------------------------------------------------------- slow

// A caller on a line that carries bytesPerSecond: the door's output is read
// no faster than that, and the time is taken when what the caller waits for
// has arrived.
class SlowCaller {
public:
    SlowCaller(DoorProcess& door, int bytesPerSecond) : door_(door), rate_(bytesPerSecond) {}

    // Reads at the line's pace until text appears after `from` (or the
    // connection ends, for an empty text), or timeoutS pass; the seconds it
    // took, or a negative number on time-out.
    double readUntil(std::string_view text, size_t from, double timeoutS) {
        const auto start = Clock::now();
        auto last = start;
        double budget = 0;
        while (msSince(start) < timeoutS * 1000.0) {
            pollfd p{door_.fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
            const auto now = Clock::now();
            budget = std::min(budget + rate_ * std::chrono::duration<double>(now - last).count(), rate_ * 0.1);
            last = now;
            if (budget >= 1 && (p.revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                const size_t want = std::min(sizeof buf, static_cast<size_t>(budget));
                const ssize_t n = ::read(door_.fd(), buf, want);
                if (n == 0) {
                    ended_ = true;
                    return text.empty() ? msSince(start) / 1000.0 : -1;
                }
                if (n > 0) {
                    got_.append(buf, static_cast<size_t>(n));
                    budget -= static_cast<double>(n);
                    answerProbe();
                }
            }
            if (!text.empty() && got_.find(text, from) != std::string::npos) return msSince(start) / 1000.0;
        }
        return -1;
    }
    void idle(double seconds) { readUntil("\x01never\x01", got_.size(), seconds); }
    size_t received() const { return got_.size(); }
    bool ended() const { return ended_; }

private:
    void answerProbe() {
        if (answered_ || got_.find("\x1b[6n") == std::string::npos) return;
        door_.send("\x1b[1;1R");
        answered_ = true;
    }
    DoorProcess& door_;
    double rate_;
    std::string got_;
    bool answered_ = false;
    bool ended_ = false;
};

std::string seconds(double s) {
    if (s < 0) return "no answer";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

void benchSlow() {
    constexpr int kBytesPerSecond = 240;  // 2400 bps, ten bits a byte
    constexpr double kIdleS = 120;
    DoorProcess door({"slow", boardAtSpeed(2400), true});
    SlowCaller caller(door, kBytesPerSecond);
    const double shown = caller.readUntil("No. Name", 0, 120);
    caller.idle(kIdleS);
    size_t mark = caller.received();
    door.send("\x0F");  // Ctrl-O: the overview
    const double overview = caller.readUntil("Overview of", mark, 300);
    caller.idle(30);
    mark = caller.received();
    door.send("\x1b");  // back to the list
    const double back = caller.readUntil("No. Name", mark, 300);
    caller.idle(30);
    mark = caller.received();
    const auto quit = Clock::now();
    door.send("\x1b");
    const double thanks = caller.readUntil("Thank you", mark, 300);
    if (!caller.ended()) caller.readUntil("", 0, 300);
    const double end = caller.ended() ? msSince(quit) / 1000.0 : -1;
    std::printf("slow: a caller at 2400 bps (list with ticker): list shown after %s; after %.0f s idle Ctrl-O is "
                "answered in %s; after 30 s in the overview Escape brings the list back in %s; after 30 s more "
                "Escape is answered in %s and the session ends in %s (bar: answers within 1 s)\n",
                seconds(shown).c_str(), kIdleS, seconds(overview).c_str(), seconds(back).c_str(),
                seconds(thanks).c_str(), seconds(end).c_str());
}

// ---------------------------------------------------------------- buffered

// The caller's end of a buffered path: reads everything as the path delivers
// it, answers the door's terminal probe, until text appears after from (or
// timeoutS pass; false then).
bool callerReads(int fd, std::string& got, std::string_view text, size_t from, double timeoutS) {
    const auto start = Clock::now();
    bool answered = got.find("\x1b[6n") != std::string::npos;
    while (msSince(start) < timeoutS * 1000.0) {
        if (!text.empty() && got.find(text, from) != std::string::npos) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
        if (!answered && got.find("\x1b[6n") != std::string::npos) {
            answered = ::write(fd, "\x1b[1;1R", 6) == 6;
        }
    }
    return false;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// What a buffered caller presses after the minute idle, and what shows its
// answer; with change, the other nodes change first and the key waits for
// the refresh that shows it to begin to arrive (changed).
struct BufferedKey {
    const char* key;
    const char* what;
    const char* shown;
    std::function<void(const tools::Board&)> change;
    std::string changed;
};

// The list with the ticker for a 2400 bps caller (the session record's
// speed) whose line buffers 4 KB: after a minute idle, the key. Runs side by
// side (LANTRA_BENCH_RUNS, default 5), each a quarter second later than the
// one before; each figure is the median, the runs' figures follow it.
void benchBufferedKey(const BufferedKey& press) {
    constexpr int kBytesPerSecond = 240;  // 2400 bps, ten bits a byte
    constexpr size_t kPathBuffer = 4096;
    const char* runsText = std::getenv("LANTRA_BENCH_RUNS");
    const int runs = runsText != nullptr && std::atoi(runsText) > 0 ? std::atoi(runsText) : 5;
    const char* idleText = std::getenv("LANTRA_BENCH_IDLE");
    const double idleS = idleText != nullptr && std::atof(idleText) > 0 ? std::atof(idleText) : 60;
    constexpr double kListS = 20;
    constexpr double kPhaseS = 0.23;
    struct Result {
        bool ok = false;
        double firstByteS = -1, clearS = -1, titleS = -1;
        double idlePerMinute = 0;  // reached the caller while idle, once the list was drawn
        size_t aheadOfKey = 0;     // sent before the key, not yet delivered then
    };
    std::vector<Result> results(static_cast<size_t>(runs));
    std::vector<std::thread> threads;
    for (int r = 0; r < runs; ++r)
        threads.emplace_back([&, r] {
            Result& res = results[static_cast<size_t>(r)];
            testing::BufferedPath path(kBytesPerSecond, kPathBuffer);
            DoorProcess door({"buffered-" + std::to_string(r), boardAtSpeed(2400), true, true}, path.takeDoorEnd());
            const int caller = path.takeCallerEnd();
            std::string got;
            if (!callerReads(caller, got, "No. Name", 0, 120)) {
                ::close(caller);
                return;
            }
            // The list's own drawing takes the line for its first seconds;
            // the ticker's share is what the rest of the minute carried.
            callerReads(caller, got, {}, 0, kListS);
            const size_t before = got.size();
            // Each run presses its key at another moment of the ticker's
            // frames, so some find a frame just sent.
            const double measuredS = idleS - kListS + kPhaseS * r;
            callerReads(caller, got, {}, 0, measuredS);
            res.idlePerMinute = static_cast<double>(got.size() - before) * 60 / measuredS;
            if (press.change) {
                const size_t from = got.size();
                press.change(door.board());
                callerReads(caller, got, press.changed, from, 60);
            }
            if (::write(caller, press.key, 1) != 1) {
                ::close(caller);
                return;
            }
            // What the answer is looked for in: what the door sent after it
            // had the key.
            const auto waitMark = Clock::now();
            std::optional<testing::BufferedPath::KeyMark> mark;
            while (!(mark = path.lastKey()) && msSince(waitMark) < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!mark) {
                ::close(caller);
                return;
            }
            res.aheadOfKey = mark->doorBytesBefore - std::min(mark->doorBytesBefore, path.delivered().size());
            const bool titled = callerReads(caller, got, press.shown, mark->doorBytesBefore, 300);
            auto secondsTo = [&](size_t offset) {
                const auto at = path.deliveredAt(offset);
                return at ? std::chrono::duration<double>(*at - mark->at).count() : -1.0;
            };
            res.firstByteS = secondsTo(mark->doorBytesBefore);
            const size_t clear = got.find("\x1b[2J", mark->doorBytesBefore);
            if (clear != std::string::npos) res.clearS = secondsTo(clear);
            if (titled) res.titleS = secondsTo(got.find(press.shown, mark->doorBytesBefore));
            res.ok = titled && door.running();
            ::close(caller);
        });
    for (auto& t : threads) t.join();
    std::vector<double> first, clear, title, idle, ahead;
    std::string each;
    for (const Result& r : results) {
        if (!r.ok) {
            each += " [no answer]";
            continue;
        }
        first.push_back(r.firstByteS);
        clear.push_back(r.clearS);
        title.push_back(r.titleS);
        idle.push_back(r.idlePerMinute);
        ahead.push_back(static_cast<double>(r.aheadOfKey));
        char buf[96];
        std::snprintf(buf, sizeof buf, " [%.2f/%.2f/%.2f s]", r.firstByteS, r.clearS, r.titleS);
        each += buf;
    }
    std::printf("buffered: a 2400 bps caller behind a %zu-byte buffer, list and ticker up, %.0f s idle, then %s "
                "(median of %zu of %d runs, %u cores): first byte of the answer after %s, its clear screen after "
                "%s, %s after %s; %.0f bytes still on the way when the key went; %.0f bytes a minute "
                "while idle once the list was drawn (the line carries 14400) (first/clear/title:%s) (bar: first "
                "byte 1 s, title 2 s)\n",
                kPathBuffer, idleS, press.what, first.size(), runs, std::thread::hardware_concurrency(),
                seconds(median(first)).c_str(), seconds(median(clear)).c_str(), press.shown,
                seconds(median(title)).c_str(), median(ahead), median(idle), each.c_str());
}

void benchBuffered() {
    benchBufferedKey({"H", "H", "General User help", nullptr, {}});
    // Every busy node of the list's first page gets another name and
    // activity: the refresh that shows it takes seconds of the line, and M
    // comes as it begins to arrive.
    const auto renamed = [](int n) { return "Somebody Else Entirely " + std::to_string(n); };
    const auto rename = [renamed](const tools::Board& board) {
        for (int n = 2; n <= 10; ++n) {
            auto record = tools::readNodeRecord(board, n);
            if (!record || record->name().empty()) continue;
            record->setName(renamed(n));
            tools::writeNodeRecord(board, n, *record);
            std::ofstream(board.activityFile(n), std::ios::binary) << "Now writing a long letter, node " << n << "\r\n";
        }
    };
    benchBufferedKey({"M", "M during a refresh of every node", "(Main)", rename, renamed(2)});
}

// The sysop's console on the door's socket, sending keys as lantra-console
// does; what the door sends back is read and dropped.
class ConsoleKeys {
public:
    explicit ConsoleKeys(const std::filesystem::path& socket) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = socket.string();
        if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
        std::memcpy(addr.sun_path, p.c_str(), p.size());
        for (int tries = 0; tries < 200; ++tries) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
            ::close(fd_);
            fd_ = -1;
            ::usleep(10000);
        }
        throw std::runtime_error("no console socket");
    }
    ~ConsoleKeys() { ::close(fd_); }
    void press(platform::PcKey key) {
        drop();
        const std::string bytes = platform::console_link::encodeKey(key);
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("console write");
    }
    void drop() {
        char buf[8192];
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd_ = -1;
};

// Bytes and time until the line has been quiet for quietMs.
struct Burst {
    size_t bytes = 0;
    double lastByteMs = 0;  // after the start
};
Burst burst(DoorProcess& door, Clock::time_point start, int quietMs) {
    Burst b;
    char buf[8192];
    for (;;) {
        pollfd p{door.fd(), POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) return b;
        const ssize_t n = ::read(door.fd(), buf, sizeof buf);
        if (n <= 0) return b;
        b.bytes += static_cast<size_t>(n);
        b.lastByteMs = msSince(start);
    }
}

// Chat on a 12-node board: the caller's key to its echo in the split
// screen, and the caller's screen given back when the sysop ends the chat
// (bytes against those of the list's own first drawing, and what they take
// at 2400 bps).
void benchChat() {
    DoorProcess door;
    std::string first = door.drain(1500);
    if (first.find("\x1b[6n") != std::string::npos) {
        door.send("\x1b[1;1R");
        first += door.drain(1500);
    }
    ConsoleKeys console(door.nodeDir() / platform::console_link::kSocketName);
    console.press(platform::PcKey{0, platform::scan::AltC});
    const Burst opened = burst(door, Clock::now(), 300);
    if (opened.bytes == 0) {
        std::printf("chat: the chat key did nothing\n");
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < 300; ++i) {
        const auto sent = Clock::now();
        door.send(i % 40 == 39 ? "\r" : "x");
        pollfd p{door.fd(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            std::printf("chat: no echo of a key\n");
            return;
        }
        samples.push_back(msSince(sent));
        door.drain(5);
    }
    std::sort(samples.begin(), samples.end());
    auto pct = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
    console.press(platform::PcKey{27, 1});
    const auto ended = Clock::now();
    const Burst back = burst(door, ended, 300);
    std::printf("chat: caller's key to its echo in the split screen over %zu keys: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                samples.size(), pct(0.5), pct(0.99), samples.back());
    std::printf("chat: screen given back in %zu bytes (the list's first drawing: %zu bytes), %.1f ms to the last byte; "
                "%.2f s at 2400 bps\n",
                back.bytes, first.size(), back.lastByteMs, static_cast<double>(back.bytes) * 10 / 2400);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.size() == 1 && which[0] == "stream-child") return streamChild();
    if (which.empty())
        which = {"pipeline", "stream", "syscalls", "latency", "idle", "quiet", "slow", "buffered", "chat"};
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto& w : which) {
        if (w == "idle") benchIdle();
        else if (w == "stream") benchStream();
        else if (w == "syscalls") benchSyscalls(argv[0]);
        else if (w == "quiet") benchQuiet();
        else if (w == "slow") benchSlow();
        else if (w == "buffered") benchBuffered();
        else if (w == "chat") benchChat();
        else if (w == "latency") benchLatency();
        else if (w == "pipeline") benchPipeline();
        else std::fprintf(stderr, "unknown benchmark %s\n", w.c_str());
        std::fflush(stdout);
    }
    return 0;
}
