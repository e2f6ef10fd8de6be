/*
 * Drives tmux by running its client once per request and collecting what it prints. The
 * constructor starts a detached session whose shell runs the program under test and then writes
 * its exit status to a file. Screen reads all go through one capture, decoded into a grid of cells
 * from which row texts are built; nothing is cached, so two reads can see different moments. The
 * waiting methods repeat such reads until a deadline. Sockets, configuration and status file share
 * one temporary directory, which has to outlive the server.
 */
#include "support/tmux_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lantra::testing {

namespace {

namespace fs = std::filesystem;

// The code point starting at s[i]; i moves past it. A malformed byte is
// taken as U+FFFD, so a wrong glyph shows in the comparison.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto b = static_cast<uint8_t>(s[i++]);
    // The lead byte tells how many continuation bytes follow; a continuation byte standing alone
    // gives -1.
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return U'\uFFFD';
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 96 88 starts as 2, becomes 0x96, then U+2588.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // i stays on the byte that does not fit, so that byte is decoded next as a character of
        // its own.
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    return c;
}

void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Applies one SGR sequence's parameters to the running attributes.
void applySgr(const std::vector<int>& params, TmuxCell& a) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            // This also clears ch and known, which does no harm: decodeCapture sets both for every
            // cell it stores.
            a = TmuxCell{};
        } else if (p == 1) {
            a.bold = true;
        } else if (p == 22) {
            a.bold = false;
        } else if (p == 5) {
            a.blink = true;
        } else if (p == 25) {
            a.blink = false;
        } else if (p == 7) {
            a.reverse = true;
        } else if (p == 27) {
            a.reverse = false;
        } else if (p >= 30 && p <= 37) {
            a.fg = p - 30;
        } else if (p == 39) {
            a.fg = -1;
        } else if (p >= 40 && p <= 47) {
            a.bg = p - 40;
        } else if (p == 49) {
            a.bg = -1;
        } else if (p >= 90 && p <= 97) {
            a.fg = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
            a.bg = p - 100 + 8;
        } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            (p == 38 ? a.fg : a.bg) = params[i + 2];
            // Skips the 5 and the colour number. Read as codes of their own, 38;5;1 would also
            // turn on blink and bold.
            i += 2;
        }
        // Others (underline, italics, direct colour) do not occur here.
    }
}

constexpr const char* kTmux = "/usr/bin/tmux";

std::string uniqueName() {
    // The process id keeps test programs running at once apart, the counter the terminals within
    // one of them.
    static std::atomic<int> counter{0};
    return "lantra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

bool TmuxTerminal::available() {
    return ::access(kTmux, X_OK) == 0;
}

TmuxTerminal::TmuxTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const fs::path& dir, int cols, int rows)
    : socket_(uniqueName()), cols_(cols), rows_(rows) {
    // No status bar (the window is the whole terminal); the window stays
    // after the program ends, so its exit code can be read.
    const fs::path conf = dir_.path() / "tmux.conf";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // tmux reads it.
    std::ofstream(conf) << "set -g status off\nset -g remain-on-exit on\n";
    // The program's exit code is kept in a file by the shell that waits
    // for it (tmux itself does not always learn it from a program that ends
    // at once); the arguments pass through "$@" untouched. The shell then
    // keeps the terminal open, as a sysop's shell does: when the last holder
    // of the pane's terminal ends at once, tmux can lose what it last wrote.
    std::vector<std::string> args = {"-f", conf.string(), "new-session", "-d", "-s", "t", "-x", std::to_string(cols),
                                     "-y", std::to_string(rows), "-c", dir.string(), "/bin/sh", "-c",
                                     "\"$@\"; echo $? >\"$0\"; exec sleep 3600", statusFile().string(), "/usr/bin/env", "-i"};
    // The order matters: env takes the leading NAME=value words as variables and the first other
    // word as the program to run.
    args.insert(args.end(), env.begin(), env.end());
    args.insert(args.end(), argv.begin(), argv.end());
    // This is the tmux client's status. With -d it returns once the session is made, so it says
    // nothing about how the program fares.
    int status = 0;
    tmux(args, &status);
    if (status != 0) throw std::runtime_error("tmux did not start");
}

// The shell is still sleeping here, so the server has to be told to end. Members are destroyed
// after this body, so the socket directory still exists for the call.
TmuxTerminal::~TmuxTerminal() { tmux({"kill-server"}); }

std::string TmuxTerminal::tmux(const std::vector<std::string>& args, int* status) const {
    int out[2];
    // Close-on-exec keeps these two descriptors out of tmux; the copies dup2 makes in the child do
    // not carry the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> all = {"tmux", "-L", socket_};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, which must not change from here on. Everything is
    // built before the fork, leaving the child only plain system calls.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server keeps the directory of its sockets to itself.
    const std::string tmpdir = "TMUX_TMPDIR=" + dir_.root();
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(tmpdir.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(devNull, 2) < 0) ::_exit(127);
        ::execve(kTmux, argv.data(), envp);
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads to the end before waiting: a capture larger than the pipe holds would otherwise block
    // the client while we wait for it. The end comes only because our own copy of the write end is
    // closed.
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return text;
}

std::vector<std::vector<TmuxCell>> TmuxTerminal::decodeCapture(const std::string& capture, int cols, int rows) {
    std::vector<std::vector<TmuxCell>> grid(static_cast<size_t>(rows), std::vector<TmuxCell>(static_cast<size_t>(cols)));
    TmuxCell current;
    int r = 0, c = 0;
    for (size_t i = 0; i < capture.size() && r < rows;) {
        const char b = capture[i];
        if (b == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t j = i + 2;
            // Digits build up the last parameter and each semicolon opens a new one at 0, so
            // "1;31" gives {1, 31} and a bare ESC[m gives {0}, a reset.
            std::vector<int> params{0};
            bool any = false;
            while (j < capture.size() && (std::isdigit(static_cast<unsigned char>(capture[j])) || capture[j] == ';')) {
                if (capture[j] == ';') {
                    params.push_back(0);
                } else {
                    params.back() = params.back() * 10 + (capture[j] - '0');
                    any = true;
                }
                ++j;
            }
            if (j < capture.size() && capture[j] == 'm') applySgr(any || params.size() > 1 ? params : std::vector<int>{0}, current);
            // Steps past the final byte, whatever it is; only 'm' has an effect. If the capture
            // ends inside a sequence, i lands beyond its size and the loop stops.
            i = j + 1;
            continue;
        }
        if (b == '\n') {
            ++r;
            c = 0;
            ++i;
            continue;
        }
        const char32_t ch = nextCodePoint(capture, i);
        // Characters beyond the width are read but dropped, so they never spill into the next row.
        if (c < cols) {
            TmuxCell cell = current;
            cell.ch = ch;
            cell.known = true;
            grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = cell;
        }
        ++c;
    }
    return grid;
}

std::vector<std::vector<TmuxCell>> TmuxTerminal::cells() const {
    return decodeCapture(tmux({"capture-pane", "-p", "-e", "-t", "t"}), cols_, rows_);
}

std::vector<std::string> TmuxTerminal::allRows() const {
    std::vector<std::string> rows;
    for (const auto& cells : this->cells()) {
        std::string text;
        for (const TmuxCell& cell : cells) appendUtf8(cell.ch, text);
        rows.push_back(std::move(text));
    }
    return rows;
}

std::string TmuxTerminal::row(int r) const {
    const std::vector<std::string> rows = allRows();
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r - 1)] : std::string();
}

bool TmuxTerminal::waitFor(const std::function<bool()>& check, std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Checking before looking at the clock gives at least one try, and one more after the last
        // sleep has passed the deadline.
        if (check()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

bool TmuxTerminal::shows(int r, const std::string& text) const {
    return waitFor([&] { return row(r).find(text) != std::string::npos; });
}

void TmuxTerminal::type(std::string_view bytes) const {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    char hex[3];
    for (const char b : bytes) {
        // Hex keeps tmux from reading the bytes as key names. The cast prevents sign extension:
        // byte E9 gives "e9", not the first two digits of "ffffffe9".
        std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(b));
        args.emplace_back(hex);
    }
    tmux(args);
}

void TmuxTerminal::resize(int cols, int rows) {
    tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    // cells() decodes to this size, so it has to follow the window.
    cols_ = cols;
    rows_ = rows;
}

int TmuxTerminal::exitCode() const {
    std::ifstream in(statusFile());
    std::string line;
    // The shell creates the file before echo fills it. Only a line with its newline counts: "3"
    // without one reaches the end of the file and gives -1, "3\n" gives 3.
    if (!std::getline(in, line) || in.eof() || line.empty()) return -1;  // none yet, or not all of it
    return std::atoi(line.c_str());
}

bool TmuxTerminal::waitExit(int& code) const {
    // code is written on every poll, so it is -1 after a timeout.
    return waitFor([&] { return (code = exitCode()) >= 0; });
}

}  // namespace lantra::testing
