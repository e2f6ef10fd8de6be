// bbsgen: writes a RemoteAccess 2.x installation for testing and showing
// the door, and plays its other nodes live.
//
//   bbsgen make DIR [--nodes N] [--desc FILE] [--node THIS] [--dos-paths]
//   bbsgen play DIR [--seed S] [--interval-ms M] [--this-node N] [--duration-s D]
//               [--message-every-s G] [--quiet]
//   bbsgen default        print the built-in description
//   bbsgen help
//
// The description, one statement a line ("#" or ";" starts a comment):
//
//   system name="Lantra Test BBS" sysop="Sam Sysop" location="Lund, Sweden" paging=3 hours=08:00-22:00
//   3 busy name="Anna Berg" handle=Annie city="Lund, Sweden" speed=28800 calls=412 status=2 flags=quiet,chat doing="Reading the news"
//   4 idle sysdoes="Running the nightly maintenance"
//   5 logon
//   6 busy name="Carl Dahl" status=255 note=Testing
//   7 newuser name="Nils Nyman"
//   9 idle touch=MAILER.$
//   message to=3 from=2 text="Lunch at noon?"
//
// Node kinds: busy, idle, logon (busy, no name yet), newuser (status 7).
// Node keys: name handle city speed calls status note flags=hidden,quiet,chat
// doing (USERDOES text) sysdoes (SYSDOES text) touch (empty SEM files, "$" =
// node) security timeleft elapsed lang statusline term=ansi|avatar|ascii.
// Quoted values take \" \\ and \xNN. Nodes without a line are idle.
//
// make writes DIR/lantra.env with RA= (the BBS directory) and LANTRA= (the
// door's own directory) as host paths; with --dos-paths CONFIG.RA names
// its places as C:\RA\... and LANTRA_DRIVES=C=DIR maps the drive.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/board.h"
#include "platform/clock.h"
#include "platform/waiter.h"

namespace {

using namespace lantra;

constexpr const char* kUsage =
    "usage:\n"
    "  bbsgen make DIR [--nodes N] [--desc FILE] [--node THIS] [--dos-paths]\n"
    "      Write a RemoteAccess 2.x board under DIR (RA/, RA/SEM/, RA/NODE<n>/,\n"
    "      LANTRA/, lantra.env). The description comes from FILE, or the\n"
    "      built-in 12-node board; THIS is the node the door runs on (1).\n"
    "  bbsgen play DIR [--seed S] [--interval-ms M] [--this-node N] [--duration-s D]\n"
    "              [--message-every-s G] [--quiet]\n"
    "      Act the other nodes of the board until SIGINT or SIGTERM (or D\n"
    "      seconds): logons, status and activity changes, quiet mode, logoffs\n"
    "      and now and then a message for node N (the board's own node unless\n"
    "      given; 0 for none), at most one every G seconds (180; 0 for as\n"
    "      often as chance has it). One change every M ms (1500). Seed S (1)\n"
    "      fixes the course of play.\n"
    "  bbsgen default\n"
    "      Print the built-in description, to edit and pass with --desc.\n"
    "\n"
    "Description: one statement a line; # or ; starts a comment.\n"
    "  system name=\"...\" sysop=\"...\" location=\"...\" paging=1|2|3 hours=HH:MM-HH:MM\n"
    "  message to=N from=M text=\"...\"\n"
    "  <n> busy|idle|logon|newuser key=value ...\n"
    "Node keys: name handle city speed calls status note flags=hidden,quiet,chat\n"
    "  doing=\"USERDOES text\" sysdoes=\"SYSDOES text\" touch=FILE.$,... security\n"
    "  timeleft elapsed lang statusline term=ansi|avatar|ascii\n"
    "Quoted values take \\\" \\\\ and \\xNN. Nodes without a line are idle.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

bool toInt(const std::string& s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < lo || v > hi) return false;
    out = v;
    return true;
}

struct Args {
    std::string dir;
    std::vector<std::pair<std::string, std::string>> options;  // --name value
    std::vector<std::string> switches;                         // --name
};

bool parseArgs(int argc, char** argv, const std::vector<std::string>& valued, const std::vector<std::string>& flags,
               Args& out) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            if (!out.dir.empty()) return false;
            out.dir = a;
            continue;
        }
        const std::string name = a.substr(2);
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            out.switches.push_back(name);
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end() && i + 1 < argc) {
            out.options.emplace_back(name, argv[++i]);
        } else {
            std::cerr << "bbsgen: unknown or incomplete option " << a << "\n";
            return false;
        }
    }
    return !out.dir.empty();
}

const std::string* option(const Args& a, const std::string& name) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : a.options)
        if (k == name) found = &v;
    return found;
}

bool hasSwitch(const Args& a, const std::string& name) {
    return std::find(a.switches.begin(), a.switches.end(), name) != a.switches.end();
}

int make(int argc, char** argv) {
    Args a;
    if (!parseArgs(argc, argv, {"nodes", "desc", "node"}, {"dos-paths"}, a)) return usage();
    tools::MakeOptions opt;
    long v = 0;
    if (const auto* s = option(a, "nodes")) {
        if (!toInt(*s, 1, 255, v)) return usage();
        opt.nodes = static_cast<int>(v);
    }
    if (const auto* s = option(a, "node")) {
        if (!toInt(*s, 1, 255, v)) return usage();
        opt.thisNode = static_cast<int>(v);
    }
    opt.dosPaths = hasSwitch(a, "dos-paths");
    opt.homeTemplate = true;
    std::string text(tools::defaultDescriptionText());
    if (const auto* file = option(a, "desc")) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            std::cerr << "bbsgen: cannot read " << *file << "\n";
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    try {
        const tools::Board b = tools::makeBoard(a.dir, text, opt);
        std::cerr << "bbsgen: " << b.nodeCount << " nodes under " << b.dir.string() << ", the door runs on node "
                  << b.thisNode << " (start it in " << b.nodeDir(b.thisNode).string() << ")\n";
        for (const auto& [k, val] : b.env) std::cout << k << "=" << val << "\n";
    } catch (const std::exception& e) {
        std::cerr << "bbsgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// The signal descriptor as something the waiter watches.
class SignalSource final : public platform::WaitSource {
public:
    explicit SignalSource(int fd) : fd_(fd) {}
    int pollFd() const override { return fd_; }

private:
    int fd_;
};

int play(int argc, char** argv) {
    Args a;
    if (!parseArgs(argc, argv, {"seed", "interval-ms", "this-node", "duration-s", "message-every-s"}, {"quiet"}, a))
        return usage();
    long seed = 1, interval = 1500, thisNode = -1, duration = 0, messageEvery = 180;
    if (const auto* s = option(a, "seed"); s && !toInt(*s, 0, LONG_MAX, seed)) return usage();
    if (const auto* s = option(a, "interval-ms"); s && !toInt(*s, 1, 3600000, interval)) return usage();
    if (const auto* s = option(a, "this-node"); s && !toInt(*s, 0, 255, thisNode)) return usage();
    if (const auto* s = option(a, "duration-s"); s && !toInt(*s, 0, 100000000, duration)) return usage();
    if (const auto* s = option(a, "message-every-s"); s && !toInt(*s, 0, 86400, messageEvery)) return usage();
    const bool quiet = hasSwitch(a, "quiet");

    tools::Board board;
    try {
        board = tools::openBoard(a.dir);
    } catch (const std::exception& e) {
        std::cerr << "bbsgen: " << e.what() << "\n";
        return 1;
    }
    if (thisNode < 0) thisNode = board.thisNode;

    // SIGINT and SIGTERM arrive on a descriptor, so the wait between steps
    // is one poll() that ends early for them.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return 1;
    const int sfd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sfd < 0) {
        std::perror("bbsgen: signalfd");
        return 1;
    }
    auto signalled = [sfd] {
        signalfd_siginfo info;
        return ::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
    };

    platform::SystemClock clock;
    platform::PollWaiter waiter(clock);
    SignalSource source(sfd);
    waiter.add(&source);

    // The gap in steps: a demo's own node gets a message every few minutes,
    // not every few seconds, so its menus stay usable.
    const int messageGap = static_cast<int>((messageEvery * 1000 + interval - 1) / interval);
    tools::Player player(board, static_cast<uint64_t>(seed), static_cast<int>(thisNode), messageGap);
    const platform::TimeMs end = duration > 0 ? clock.nowMs() + duration * 1000 : platform::kNever;
    bool stop = false;
    while (!stop) {
        const tools::Player::Event e = player.step();
        if (!quiet && e.node) std::cout << "node " << e.node << ": " << e.what << std::endl;
        const platform::TimeMs due = std::min(end, clock.nowMs() + interval);
        while (!stop && clock.nowMs() < due) {
            waiter.waitUntil(due);
            stop = signalled();
        }
        if (clock.nowMs() >= end) stop = true;
    }
    ::close(sfd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "make") return make(argc, argv);
    if (cmd == "play") return play(argc, argv);
    if (cmd == "default") {
        std::cout << tools::defaultDescriptionText();
        return 0;
    }
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        std::cout << kUsage;
        return 0;
    }
    return usage();
}
