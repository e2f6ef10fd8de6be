// Display files as a caller meets them: the real door program on a
// generated board, the caller on a real socket, a large ANSI file shown
// through a ^K! code in an online message for the door's node (default stop
// keys, the more prompt answered once with its non-stop key, as a caller who
// wants the whole file does), each beside cat writing the same file onto
// the same kind of socket to the same reader.
//
//   display    8 MiB with stop keys and the more prompt, and without the
//              prompt (a caller whose screen length is 0)
//   headless   10 MiB, no local screen at all (LANTRA_HEADLESS)
//   terminal   4 MiB with the door in tmux (its curses console drawn on a
//              real terminal) against the same file headless
//   encodings  8 MiB on /TELNET /UTF8 against plain
//   syscalls   the door's system calls for a 256 KiB file (strace -c -f)
//   instructions  the door's instructions for a whole session showing
//              1 MiB, plain and on /TELNET /UTF8 (valgrind's callgrind): the
//              steady figure where wall times on a busy machine are not
//   memory     the door's resident memory, mapping by mapping: idle with the
//              list shown, with the list back after a display (and its
//              peak), and idle in tmux with its console drawn
//   sessions   (not a measurement) the door once through what a session
//              does: the list, a display, the list again, Escape; plain and
//              on /TELNET /UTF8, under the program LANTRA_BENCH_WRAPPER
//              names (tools/session_text.sh runs it under callgrind)
// Each figure is the median of five runs; the machine's core count is
// printed with them, as other work on it only ever adds time.
// Usage: display_bench [NAME]... (all by default). LANTRA_BENCH_DOOR names
// another door binary (to compare builds); LANTRA_BENCH_KEEP a directory
// where "instructions" keeps its callgrind profiles.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi_text.h"
#include "door/records.h"
#include "lib/board.h"

namespace {

namespace fs = std::filesystem;
using namespace lantra;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* doorBinary() {
    const char* other = std::getenv("LANTRA_BENCH_DOOR");
    return other != nullptr && *other != '\0' ? other : LANTRA_BINARY;
}

std::string selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

constexpr std::string_view kBegin = "<<LANTRA-BENCH-BEGIN>>";
constexpr std::string_view kEnd = "<<LANTRA-BENCH-END>>";
constexpr std::string_view kMorePrompt = "Continue? [Yes/no/=]";
constexpr std::string_view kProbe = "\x1b[6n";

// How the door runs for one measurement.
struct DoorSetup {
    size_t fileBytes = 8u << 20;
    bool paging = true;                 // the caller's screen length is 25, not 0
    bool inTerminal = false;            // the door in tmux, its console drawn there
    std::vector<std::string> args;      // after /COMM:FD=n
    std::vector<std::string> wrapper;   // a program the door runs under (strace)
    bool homeTemplate = false;          // the installed home template in the door's home, as on a board
};

// A board with the display file and the message that shows it.
class DisplayBoard {
public:
    explicit DisplayBoard(const DoorSetup& setup, const std::string& name) {
        std::string tag = name;  // a name a shell and the board's environment file take as it is
        for (char& c : tag)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        dir_ = fs::temp_directory_path() / ("lantra-display-bench-" + std::to_string(::getpid()) + "-" + tag);
        fs::remove_all(dir_);
        tools::MakeOptions options;
        options.homeTemplate = setup.homeTemplate;
        board_ = tools::makeBoard(dir_, tools::defaultDescriptionText(), options);
        file_ = board_.dir / "BIG.ANS";
        std::string text(kBegin);
        text += bench::ansiDisplayText(setup.fileBytes);
        text += kEnd;
        std::ofstream(file_, std::ios::binary) << text;
        std::ofstream(board_.messageFile(1), std::ios::binary) << "\x0B!" + file_.string() + "|\r\n";
        if (!setup.paging) {
            const fs::path exitInfo = board_.nodeDir(1) / "EXITINFO.BBS";
            std::string bytes;
            {
                std::ifstream in(exitInfo, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            door::ExitInfoRecord record;
            std::copy_n(bytes.begin(), std::min(bytes.size(), record.kSize), reinterpret_cast<char*>(record.data()));
            record.user().setScreenLength(0);
            std::copy_n(reinterpret_cast<const char*>(record.data()), record.kSize, bytes.begin());
            std::ofstream(exitInfo, std::ios::binary) << bytes;
        }
    }
    ~DisplayBoard() {
        std::error_code ignored;  // a door that is still going may still write there
        fs::remove_all(dir_, ignored);
    }
    const tools::Board& board() const { return board_; }
    const fs::path& file() const { return file_; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    tools::Board board_;
    fs::path file_;
};

// What the caller saw of one display.
struct Shown {
    bool ok = false;
    double ms = 0;        // from the file's first byte to its last
    size_t bytes = 0;     // that arrived in that time
    long rssKb = 0;       // the door's resident memory once the list is back
    long peakKb = 0;      // and its peak
};

long statusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Reads what arrives on fd, answering the terminal probe and the first more
// prompt, until the end marker; looks only at what is new (and the few bytes
// before it), as a terminal would.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd), buf_(1 << 20) {}
    // Until text appears (after what was seen so far) or timeoutMs; false on
    // time-out or end of connection.
    bool until(std::string_view text, int timeoutMs) {
        const auto start = Clock::now();
        for (;;) {
            const int left = timeoutMs - static_cast<int>(msSince(start));
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n <= 0) return false;
            total_ += static_cast<size_t>(n);
            window_.append(buf_.data(), static_cast<size_t>(n));
            if (!answeredProbe_ && window_.find(kProbe) != std::string::npos) {
                answer("\x1b[1;1R");
                answeredProbe_ = true;
            }
            if (!answeredMore_ && window_.find(kMorePrompt) != std::string::npos) {
                answer("=");
                answeredMore_ = true;
            }
            if (!began_) {
                const size_t at = window_.find(kBegin);
                if (at != std::string::npos) {
                    began_ = true;
                    beganTime_ = Clock::now();
                    bytesAtBegin_ = total_ - (window_.size() - at);
                }
            }
            const bool found = window_.find(text) != std::string::npos;
            constexpr size_t kKeep = 64;
            if (window_.size() > kKeep) window_.erase(0, window_.size() - kKeep);
            if (found) {
                window_.clear();
                return true;
            }
        }
    }
    void answer(std::string_view bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write to the door");
    }
    // Reads until nothing has come for quietMs (or for ten seconds: the
    // ticker never stops).
    void drain(int quietMs) {
        const auto start = Clock::now();
        while (msSince(start) < 10000) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0) return;
            if (::read(fd_, buf_.data(), buf_.size()) <= 0) return;
        }
    }
    bool began() const { return began_; }
    Clock::time_point beganTime() const { return beganTime_; }
    size_t since() const { return total_ - bytesAtBegin_; }
    size_t total() const { return total_; }

private:
    int fd_;
    std::vector<char> buf_;
    std::string window_;
    size_t total_ = 0;
    bool answeredProbe_ = false, answeredMore_ = false;
    bool began_ = false;
    Clock::time_point beganTime_;
    size_t bytesAtBegin_ = 0;
};

// The door on the board's node 1 with the caller's end of a socket here.
class Door {
public:
    Door(const DisplayBoard& b, const DoorSetup& setup) {
        int sv[2];
        std::vector<std::string> argv = setup.wrapper;
        if (setup.inTerminal) {
            // tmux starts the door itself: it finds the caller's line on a
            // socket of ours, through this program.
            socket_ = (b.dir() / "caller.sock").string();
            listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0)
                throw std::runtime_error("listen " + socket_);
            tmux_ = "lantra-bench-" + b.dir().filename().string();
            std::string command = "exec '" + selfPath() + "' door-on-socket '" + b.dir().string() + "' '" + socket_ + "'";
            for (const auto& a : setup.args) command += " '" + a + "'";
            std::vector<std::string> tmux = {"tmux", "-L", tmux_, "-f", "/dev/null", "new-session", "-d",
                                             "-x", "80", "-y", "26", command};
            run(tmux);
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) throw std::runtime_error("the door in tmux did not connect");
            fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // The door's pid, from tmux.
            pid_ = panePid();
            return;
        }
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
        argv.push_back(doorBinary());
        argv.push_back("/COMM:FD=" + std::to_string(sv[1]));
        argv.insert(argv.end(), setup.args.begin(), setup.args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(sv[0]);
            startDoor(b.board(), argv, true);
        }
        ::close(sv[1]);
        fd_ = sv[0];
    }
    ~Door() {
        if (!tmux_.empty()) {
            run({"tmux", "-L", tmux_, "kill-server"});
            // The server's end is no wait for the door's.
            for (int i = 0; i < 250 && pid_ > 0 && ::kill(pid_, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
        if (listener_ >= 0) ::close(listener_);
    }
    int fd() const { return fd_; }
    pid_t pid() const { return pid_; }
    // Ends the door (the wrapper, if any, ends with it).
    void end() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (tmux_.empty() && pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // The door's own process in this one: environment, directory, exec.
    [[noreturn]] static void startDoor(const tools::Board& board, const std::vector<std::string>& argv, bool headless) {
        if (::chdir(board.nodeDir(1).c_str()) != 0) _exit(127);
        for (auto& [name, value] : board.env) ::setenv(name.c_str(), value.c_str(), 1);
        if (headless) ::setenv("LANTRA_HEADLESS", "1", 1);
        execQuietly(argv, headless);
    }

private:
    // Runs argv in this process, its standard files on /dev/null if quiet.
    [[noreturn]] static void execQuietly(const std::vector<std::string>& argv, bool quiet) {
        if (quiet) {
            const int devnull = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(devnull, fd);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    static int run(const std::vector<std::string>& argv) {
        const pid_t pid = ::fork();
        if (pid == 0) execQuietly(argv, true);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t panePid() const {
        const std::string out = (fs::temp_directory_path() / (tmux_ + ".pid")).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(file, 1);
            ::execlp("tmux", "tmux", "-L", tmux_.c_str(), "list-panes", "-F", "#{pane_pid}", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::waitpid(pid, nullptr, 0);
        std::ifstream in(out);
        pid_t pane = -1;
        in >> pane;
        fs::remove(out);
        return pane;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int listener_ = -1;
    std::string socket_;
    std::string tmux_;
};

// One display of the file, from the door's start to the list it goes back to.
Shown showOnce(const DoorSetup& setup, const std::string& name) {
    DisplayBoard b(setup, name);
    Door door(b, setup);
    Reader reader(door.fd());
    Shown shown;
    const int patienceMs = 600000;
    if (!reader.until(kEnd, patienceMs) || !reader.began()) {
        std::printf("(%s: the display did not arrive whole: %zu bytes)\n", name.c_str(), reader.total());
        return shown;
    }
    shown.ms = std::chrono::duration<double, std::milli>(Clock::now() - reader.beganTime()).count();
    shown.bytes = reader.since();
    // The door idles with the list shown again.
    reader.drain(1000);
    shown.rssKb = statusKb(door.pid(), "VmRSS:");
    shown.peakKb = statusKb(door.pid(), "VmHWM:");
    shown.ok = true;
    if (!setup.wrapper.empty()) {
        // Escape ends the door, and the program it runs under sums up.
        for (int tries = 0; tries < 3; ++tries) {
            reader.answer("\x1b");
            if (reader.until("Thank you", 5000)) break;
        }
        reader.drain(1000);
        door.end();
    }
    return shown;
}

// cat writing the file onto an AF_UNIX socket, the same reader at the
// other end.
double catOnce(const fs::path& file) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
    const auto start = Clock::now();
    const pid_t cat = ::fork();
    if (cat == 0) {
        ::close(sv[0]);
        ::dup2(sv[1], 1);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(sv[1]);
    std::vector<char> buf(1 << 20);
    while (::read(sv[0], buf.data(), buf.size()) > 0) {
    }
    ::close(sv[0]);
    ::waitpid(cat, nullptr, 0);
    return msSince(start);
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kRuns = 5;

struct Figures {
    double doorMs = -1, catMs = -1;
    size_t bytes = 0;
    long rssKb = -1, peakKb = -1;
    int failed = 0;
};

// Median of kRuns displays of setup, with cat on the same file between them.
Figures measure(const DoorSetup& setup, const std::string& name) {
    std::vector<double> door, cat, rss, peak;
    Figures f;
    const fs::path file = fs::temp_directory_path() / ("lantra-display-bench-cat-" + std::to_string(::getpid()));
    {
        std::string text(kBegin);
        text += bench::ansiDisplayText(setup.fileBytes);
        text += kEnd;
        std::ofstream(file, std::ios::binary) << text;
    }
    for (int run = 0; run < kRuns; ++run) {
        const Shown s = showOnce(setup, name);
        if (!s.ok) {
            ++f.failed;
            continue;
        }
        door.push_back(s.ms);
        f.bytes = s.bytes;
        rss.push_back(static_cast<double>(s.rssKb));
        peak.push_back(static_cast<double>(s.peakKb));
        cat.push_back(catOnce(file));
    }
    fs::remove(file);
    f.doorMs = median(door);
    f.catMs = median(cat);
    f.rssKb = static_cast<long>(median(rss));
    f.peakKb = static_cast<long>(median(peak));
    return f;
}

std::string mib(size_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return buf;
}

void report(const char* what, const DoorSetup& setup, const Figures& f, double bar) {
    if (f.doorMs < 0) {
        std::printf("%s: no display arrived (%d of %d runs failed)\n", what, f.failed, kRuns);
        return;
    }
    const double rate = static_cast<double>(f.bytes) / (1 << 20) / (f.doorMs / 1000);
    std::printf("%s: %s, median of %d: door %.1f ms (%.2f MiB/s, %zu bytes arrived), cat %.1f ms: %.2fx cat's time "
                "(goal: %.0fx)%s\n",
                what, mib(setup.fileBytes).c_str(), kRuns, f.doorMs, rate, f.bytes, f.catMs, f.doorMs / f.catMs, bar,
                f.failed ? " (some runs failed)" : "");
}

void benchDisplay() {
    DoorSetup prompt;
    report("display, stop keys and more prompt", prompt, measure(prompt, "prompt"), 5);
    DoorSetup noPrompt;
    noPrompt.paging = false;
    report("display, stop keys, no more prompt", noPrompt, measure(noPrompt, "noprompt"), 5);
}

void benchHeadless() {
    DoorSetup setup;
    setup.fileBytes = 10u << 20;
    setup.paging = false;
    report("headless", setup, measure(setup, "headless"), 3);
}

// Two ways of showing the same display side by side, the second against
// the first.
void compare(const char* what, const DoorSetup& base, const char* baseName, const DoorSetup& other,
             const char* otherName, double goal) {
    const Figures b = measure(base, baseName);
    const Figures o = measure(other, otherName);
    report((std::string(what) + ": " + baseName).c_str(), base, b, 5);
    report((std::string(what) + ": " + otherName).c_str(), other, o, 5);
    if (b.doorMs > 0 && o.doorMs > 0)
        std::printf("%s: %s takes %.2fx the time %s (goal: %.1fx)\n", what, otherName, o.doorMs / b.doorMs, baseName,
                    goal);
}

void benchTerminal() {
    DoorSetup headless;
    headless.fileBytes = 4u << 20;
    headless.paging = false;
    DoorSetup terminal = headless;
    terminal.inTerminal = true;
    compare("terminal", headless, "headless", terminal, "in tmux", 1.2);
}

void benchEncodings() {
    DoorSetup plain;
    plain.paging = false;
    DoorSetup coded = plain;
    coded.args = {"/TELNET", "/UTF8"};
    compare("encodings", plain, "plain", coded, "/TELNET /UTF8", 1.2);
}

// The door's resident memory mapping by mapping (/proc/PID/smaps): each
// file by its name, the rest as the kernel names it ([heap], [stack]) or
// [anon]; in kB.
struct Mapped {
    long rss = 0, privateKb = 0;
};
std::map<std::string, Mapped> smapsTable(pid_t pid) {
    std::map<std::string, Mapped> table;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string name;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!first.empty() && first.back() != ':') {  // a mapping's header: range perms offset dev inode [name]
            std::string skip, path;
            fields >> skip >> skip >> skip >> skip;
            std::getline(fields >> std::ws, path);
            name = path.empty() ? "[anon]" : fs::path(path).filename().string();
            if (path.size() > 0 && path[0] == '[') name = path;
            continue;
        }
        long kb = 0;
        fields >> kb;
        if (first == "Rss:") table[name].rss += kb;
        if (first == "Private_Clean:" || first == "Private_Dirty:") table[name].privateKb += kb;
    }
    return table;
}

// The door kRuns times: resident memory (median) and each mapping's share
// (the median of each), once idle with the list shown, or once the list is
// back after a display.
constexpr std::string_view kListFooter = " Quit \xB3";  // the list's footer, "ESC" coloured apart
void memoryFigures(const char* what, const DoorSetup& setup, bool display) {
    std::vector<double> rss, peak;
    std::map<std::string, std::vector<double>> rows, privateRows;
    for (int run = 0; run < kRuns; ++run) {
        DisplayBoard b(setup, "memory");
        if (!display) fs::remove(b.board().messageFile(1));
        Door door(b, setup);
        Reader reader(door.fd());
        if (!reader.until(display ? kEnd : kListFooter, 600000)) {
            std::printf("(%s: the door did not get there)\n", what);
            continue;
        }
        reader.drain(1000);
        rss.push_back(static_cast<double>(statusKb(door.pid(), "VmRSS:")));
        peak.push_back(static_cast<double>(statusKb(door.pid(), "VmHWM:")));
        for (const auto& [name, m] : smapsTable(door.pid())) {
            rows[name].push_back(static_cast<double>(m.rss));
            privateRows[name].push_back(static_cast<double>(m.privateKb));
        }
    }
    if (rss.empty()) return;
    std::printf("memory, %s: median of %zu: %.0f kB resident, peak %.0f kB (goal: under 2.5 MB)\n", what, rss.size(),
                median(rss), median(peak));
    std::vector<std::pair<double, std::string>> order;
    for (auto& [name, v] : rows) {
        v.resize(rss.size());  // a mapping missing from a run counts 0 there
        order.emplace_back(median(v), name);
    }
    std::sort(order.rbegin(), order.rend());
    for (const auto& [kb, name] : order) {
        auto& p = privateRows[name];
        p.resize(rss.size());
        std::printf("    %6.0f kB  (private %5.0f kB)  %s\n", kb, median(p), name.c_str());
    }
}

// LANTRA_BENCH_WRAPPER's words: a program and its arguments.
std::vector<std::string> wrapperWords() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("LANTRA_BENCH_WRAPPER");
    std::istringstream in(wrapper != nullptr ? wrapper : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

void runSessions() {
    DoorSetup plain;
    plain.fileBytes = 1u << 20;
    plain.homeTemplate = true;
    plain.wrapper = wrapperWords();
    if (plain.wrapper.empty()) {
        std::printf("sessions: LANTRA_BENCH_WRAPPER names no program\n");
        return;
    }
    DoorSetup coded = plain;
    coded.args = {"/TELNET", "/UTF8"};
    for (const DoorSetup* setup : {&plain, &coded})
        if (!showOnce(*setup, "sessions").ok) std::printf("sessions: a session did not show its display\n");
}

void benchMemory() {
    DoorSetup setup;
    setup.fileBytes = 1u << 20;
    setup.homeTemplate = true;
    memoryFigures("idle, the list shown", setup, false);
    memoryFigures("the list shown again after a 1 MiB display", setup, true);
    DoorSetup terminal = setup;
    terminal.inTerminal = true;
    memoryFigures("in tmux (the console drawn), idle", terminal, false);
}

// The rows of an strace -c summary: each system call's name and count.
std::map<std::string, long> straceCounts(const fs::path& file) {
    std::map<std::string, long> calls;
    std::ifstream summary(file);
    for (std::string row; std::getline(summary, row);) {
        std::istringstream fields(row);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 5 || f.back() == "total" || f[0].find('%') != std::string::npos || f[0][0] == '-') continue;
        calls[f.back()] += std::atol(f[3].c_str());
    }
    return calls;
}

void benchSyscalls() {
    const fs::path out = fs::temp_directory_path() / ("lantra-display-bench-strace-" + std::to_string(::getpid()));
    DoorSetup setup;
    setup.fileBytes = 256u << 10;
    setup.wrapper = {"strace", "-f", "-c", "-o", out.string()};
    const Shown s = showOnce(setup, "strace");
    const auto calls = straceCounts(out);
    fs::remove(out);
    if (!s.ok || calls.empty()) {
        std::printf("syscalls: not measured (strace missing or failed)\n");
        return;
    }
    auto n = [&calls](const char* name) { return calls.count(name) ? calls.at(name) : 0L; };
    long total = 0;
    for (const auto& [name, count] : calls) total += count;
    const double kb = static_cast<double>(setup.fileBytes) / 1024;
    std::printf("syscalls: a whole session showing %s with stop keys and the more prompt: %ld calls in all; "
                "sendto %ld, write %ld, read %ld, poll %ld (%.2f sends and %.2f reads per KiB of the file)\n",
                mib(setup.fileBytes).c_str(), total, n("sendto"), n("write"), n("read"), n("poll") + n("ppoll"),
                static_cast<double>(n("sendto") + n("write")) / kb, static_cast<double>(n("read")) / kb);
}

// The "summary:" line of a callgrind output file: instructions executed.
long long callgrindSummary(const fs::path& file) {
    std::ifstream in(file);
    for (std::string row; std::getline(in, row);)
        if (row.rfind("summary:", 0) == 0) return std::atoll(row.c_str() + std::strlen("summary:"));
    return -1;
}

void benchInstructions() {
    const fs::path out = fs::temp_directory_path() / ("lantra-display-bench-callgrind-" + std::to_string(::getpid()));
    auto instructions = [&out](std::vector<std::string> args, const char* name) {
        DoorSetup setup;
        setup.fileBytes = 1u << 20;
        setup.paging = false;
        setup.args = std::move(args);
        setup.wrapper = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string()};
        const Shown s = showOnce(setup, name);
        const long long n = s.ok ? callgrindSummary(out) : -1;
        // LANTRA_BENCH_KEEP names a directory to keep the profiles in, for
        // callgrind_annotate.
        const char* keep = std::getenv("LANTRA_BENCH_KEEP");
        std::error_code ignored;
        if (keep != nullptr && *keep != '\0') fs::copy_file(out, fs::path(keep) / (std::string(name) + ".callgrind"),
                                                           fs::copy_options::overwrite_existing, ignored);
        fs::remove(out);
        return n;
    };
    const long long plain = instructions({}, "cg-plain");
    const long long coded = instructions({"/TELNET", "/UTF8"}, "cg-coded");
    if (plain <= 0 || coded <= 0) {
        std::printf("instructions: not measured (valgrind missing or failed)\n");
        return;
    }
    std::printf("instructions: a whole session showing 1.0 MiB: plain %.1f M, /TELNET /UTF8 %.1f M: %.2fx (goal: 1.2x)\n",
                static_cast<double>(plain) / 1e6, static_cast<double>(coded) / 1e6,
                static_cast<double>(coded) / static_cast<double>(plain));
}

// Inside tmux: connects to the bench's socket and becomes the door on it.
int doorOnSocket(const std::string& boardDir, const std::string& socket, const std::vector<std::string>& args) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 126;
    std::vector<std::string> argv = {doorBinary(), "/COMM:FD=" + std::to_string(fd)};
    argv.insert(argv.end(), args.begin(), args.end());
    ::setenv("TERM", "tmux-256color", 0);
    Door::startDoor(tools::openBoard(boardDir), argv, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.size() >= 3 && which[0] == "door-on-socket")
        return doorOnSocket(which[1], which[2], std::vector<std::string>(which.begin() + 3, which.end()));
    if (which.empty())
        which = {"display", "headless", "terminal", "encodings", "syscalls", "instructions", "memory"};
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("(%u cores on this machine, shared with other work)\n", std::thread::hardware_concurrency());
    const std::map<std::string, std::function<void()>> benches = {
        {"display", benchDisplay},     {"headless", benchHeadless}, {"terminal", benchTerminal},
        {"encodings", benchEncodings}, {"syscalls", benchSyscalls}, {"memory", benchMemory},
        {"sessions", runSessions}, {"instructions", benchInstructions},
    };
    for (const auto& w : which) {
        const auto b = benches.find(w);
        if (b == benches.end()) {
            std::fprintf(stderr, "unknown benchmark %s\n", w.c_str());
            continue;
        }
        b->second();
        std::fflush(stdout);
    }
    return 0;
}
