// lantra-web's figures, each on the real program and a real socket, on a
// generated 255-node board, lantra-web on one core and the load on another:
//   api     GET /api/nodes with keep-alive from wrk (Debian's): requests a
//           second and the latency distribution (goal: 5,000 a second,
//           p99 under 5 ms);
//   events  N event clients (500) at once while a node changes every
//           second: how long each client waits for each change (goal:
//           every one within 1 s), and lantra-web's memory over the run
//           (goal: flat), with a GET load beside it.
// Usage: web_bench [api] [events] [--clients N] [--seconds S] (S = 60;
// 600 for the ten minutes of the goal).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "web/web_process.h"

namespace {

using namespace lantra;
using Clock = std::chrono::steady_clock;

// Affinity set here passes to threads and processes started afterwards, so callers pin to 0 before
// starting the server and to 1 before starting the load. A CPU the machine lacks leaves the
// current setting alone: with one core, pinTo(1) returns at once because 1 <= 1.
void pinTo(int cpu) {
    if (static_cast<int>(std::thread::hardware_concurrency()) <= cpu) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// Resident memory in kB from the VmRSS line; stol skips the padding and stops before the unit.
// Gives -1 when the process has no status file or the line is absent.
long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Blocks until wrk has finished, because it reads the pipe to its end. Error text is merged into
// the result, and a failed popen gives an empty string.
std::string runWrk(uint16_t port, int connections, int seconds) {
    const std::string cmd = "wrk -t1 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) +
                            "s --latency http://127.0.0.1:" + std::to_string(port) + "/api/nodes 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The second test accepts a wrk that is on the PATH even if its --version ends with a non-zero
// status.
bool haveWrk() { return std::system("wrk --version >/dev/null 2>&1") == 0 || std::system("command -v wrk >/dev/null") == 0; }

void api(const testing::TempBoard& board) {
    if (!haveWrk()) {
        std::printf("api: wrk not installed (apt-get install wrk); skipped\n");
        return;
    }
    // The order matters: the server inherits CPU 0 as it starts, and only then does this thread,
    // with the wrk it will launch, move to CPU 1.
    pinTo(0);
    testing::WebProcess web(board);
    pinTo(1);
    const auto body = testing::httpRequest(web.port(), "GET", "/api/nodes");
    std::printf("api: /api/nodes of 255 nodes is %zu bytes\n", body ? body->body.size() : 0);
    for (int connections : {1, 16, 64}) {
        // Ten seconds for each connection count, whatever --seconds says. The three runs share one
        // server, so the RSS printed at the end reflects them all.
        const std::string out = runWrk(web.port(), connections, 10);
        std::smatch m;
        const std::regex rps(R"(Requests/sec:\s+([0-9.]+))"), p50(R"(50%\s+(\S+))"), p99(R"(99%\s+(\S+))");
        // A figure that wrk's output does not contain stays "?", as all three do when the output
        // is empty.
        std::string r = "?", a = "?", b = "?";
        if (std::regex_search(out, m, rps)) r = m[1];
        if (std::regex_search(out, m, p50)) a = m[1];
        if (std::regex_search(out, m, p99)) b = m[1];
        std::printf("api: %2d connections: %s requests/s, p50 %s, p99 %s (goal: 5000/s, p99 < 5ms)\n", connections,
                    r.c_str(), a.c_str(), b.c_str());
    }
    std::printf("api: lantra-web RSS %ld kB after the runs\n", rssKb(web.pid()));
}

struct Client {
    int fd = -1;
    // Stream text carried from one read to the next, so that a mark split between two reads can
    // still be matched.
    std::string pending;
    // Starts at -1 so that change 0 already counts as new.
    long seen = -1;  // the last change seen
};

void events(const testing::TempBoard& board, int clients, int seconds) {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    // Each client needs its own descriptor, so the soft limit goes up to the hard one. This comes
    // before the server starts, which therefore inherits the higher limit for its end of the
    // connections.
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    pinTo(0);
    testing::WebProcess web(board);
    pinTo(1);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Client> all(static_cast<size_t>(clients));
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n";
    for (size_t i = 0; i < all.size(); ++i) {
        all[i].fd = testing::connectTo(web.port());
        if (all[i].fd < 0) {
            std::printf("events: only %zu clients could connect\n", i);
            return;
        }
        (void)!::send(all[i].fd, request.data(), request.size(), MSG_NOSIGNAL);
        epoll_event e{};
        e.events = EPOLLIN;
        // The index comes back with each ready event and leads straight to the client in all,
        // which must keep its order while the loop runs.
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, all[i].fd, &e);
    }
    // A GET load beside the streams, as pages and pollers would add.
    std::thread load;
    // runWrk blocks for the whole run, hence a thread. It is created after pinTo(1), so it and wrk
    // stay off the server's core.
    if (haveWrk()) load = std::thread([&] { runWrk(web.port(), 4, seconds); });

    std::vector<double> waits;  // ms from a change to a client seeing it
    std::vector<std::pair<int, long>> memory;
    std::vector<Clock::time_point> changedAt;
    long missed = 0;
    const auto start = Clock::now();
    auto nextChange = start + std::chrono::seconds(1);
    auto nextSample = start;
    const std::regex mark(R"(bench-([0-9]+))");
    // Changes stop after the given seconds, and the extra two let the last one reach the clients.
    // With 60 seconds the changes fall due at 1 to 59, which makes 59, numbered 0 to 58.
    while (Clock::now() < start + std::chrono::seconds(seconds) + std::chrono::seconds(2)) {
        const auto now = Clock::now();
        if (now >= nextSample) {
            memory.emplace_back(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                                rssKb(web.pid()));
            // About ten samples a run: every 6 s for 60. Below 10 seconds the division gives 0,
            // and the floor of 1 keeps the loop from sampling on every pass.
            nextSample += std::chrono::seconds(std::max(1, seconds / 10));
        }
        if (now >= nextChange && now < start + std::chrono::seconds(seconds)) {
            // Idle node 100 says what the change is.
            const long seq = static_cast<long>(changedAt.size());
            // Stamped before the write, so a wait includes writing the file and the server
            // noticing it. The position in changedAt is the number in the mark.
            changedAt.push_back(Clock::now());
            testing::writeFile(board.board.idleFile(100), "bench-" + std::to_string(seq) + "\r\n");
            nextChange += std::chrono::seconds(1);
        }
        epoll_event ready[256];
        // The 5 ms timeout brings the loop back to its change and sample times even when no stream
        // has data. Clients beyond the 256 slots, or with bytes left unread, are reported again by
        // the next call.
        const int n = ::epoll_wait(ep, ready, 256, 5);
        const auto at = Clock::now();
        for (int k = 0; k < n; ++k) {
            Client& c = all[ready[k].data.u64];
            char buf[65536];
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            // A closed or failed stream leaves the epoll set, or it would be reported ready on
            // every pass. Its seen value freezes, so later changes make it count as behind.
            if (got <= 0) {
                ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.pending.append(buf, static_cast<size_t>(got));
            for (std::sregex_iterator it(c.pending.begin(), c.pending.end(), mark), end; it != end; ++it) {
                const long seq = std::stol((*it)[1]);
                // The kept tail shows old marks again, and a cut mark reads as a smaller number:
                // after 11, "bench-1" of "bench-12" is skipped as 1, then matches as 12 once the
                // rest arrives. The upper bound keeps the index inside changedAt.
                if (seq <= c.seen || seq >= static_cast<long>(changedAt.size())) continue;
                missed += seq - c.seen - 1 - (c.seen < 0 ? 0 : 0);
                c.seen = seq;
                waits.push_back(std::chrono::duration<double, std::milli>(at - changedAt[static_cast<size_t>(seq)]).count());
            }
            // Keep only the tail, where a mark may be cut in two.
            if (c.pending.size() > 64) c.pending.erase(0, c.pending.size() - 64);
        }
    }
    // Needed before load goes out of scope, since destroying a joinable thread ends the program.
    if (load.joinable()) load.join();
    long behind = 0;
    for (const Client& c : all)
        if (c.seen != static_cast<long>(changedAt.size()) - 1) ++behind;
    std::sort(waits.begin(), waits.end());
    // Relies on waits being sorted. The index is p times the count, rounded down and capped at the
    // last: 10 waits at 0.99 give 9.9, so index 9, the largest.
    auto pct = [&](double p) { return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, static_cast<size_t>(p * waits.size()))]; };
    std::printf("events: %d clients, %zu changes, %zu sightings: p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal: all < 1000 ms)\n",
                clients, changedAt.size(), waits.size(), pct(0.5), pct(0.99), waits.empty() ? 0.0 : waits.back());
    std::printf("events: clients that missed the last change: %ld\n", behind);
    std::printf("events: lantra-web RSS over the run (s: kB):");
    for (const auto& [s, kb] : memory) std::printf(" %d:%ld", s, kb);
    std::printf("\n");
    for (Client& c : all) ::close(c.fd);
    ::close(ep);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names;
    int clients = 500, seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--clients" && i + 1 < argc) clients = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else names.push_back(a);
    }
    // An option without its value also lands in names and is reported below as an unknown figure.
    if (names.empty()) names = {"api", "events"};
    ::signal(SIGPIPE, SIG_IGN);
    testing::TempBoard board(tools::defaultDescriptionText(), 255);
    for (const std::string& n : names) {
        if (n == "api") api(board);
        else if (n == "events") events(board, clients, seconds);
        else std::fprintf(stderr, "web_bench: no figure %s (api, events)\n", n.c_str());
    }
    // The goals are only printed beside the results; missing one does not change the exit status.
    return 0;
}
