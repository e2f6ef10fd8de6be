/*
 * Answers the switches that need no session, from the parameter list alone. Both public functions
 * scan all parameters, so a switch counts wherever it stands. answerInfoSwitch prints the text
 * itself and returns the exit code, or returns nothing when the program should go on;
 * checkRequested only tells whether the installation check was asked for and leaves running it to
 * its caller.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>

#include "app/switches.h"
#include "nodes/version.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::app {

namespace {

// Kept in upper case because anyOf folds the parameter before comparing; a lower-case entry here
// would not match.
constexpr std::array kHelpWords = {"--HELP", "-H", "/?", "-?", "/HELP", "-HELP"};
constexpr std::array kVersionWords = {"--VERSION", "/VERSION", "-VERSION"};

constexpr const char* kUsage =
    "Usage: lantra [switches]\n"
    "A who's-online door for multi-node RemoteAccess 2.x boards. The BBS starts it\n"
    "in the node's directory after writing EXITINFO.BBS and DORINFO1.DEF.\n"
    "\n"
    "The caller's connection:\n"
    "  /COMM:FD=n         a connected socket, pipe or tty handed down as descriptor n\n"
    "  /COMM:STDIO        the caller is on standard input and output\n"
    "  /COMM:TTY=device   a serial port with a modem (DTR hangs up, DCD is carrier)\n"
    "  /COMM:NONE         no line (the default); for local sessions (speed 0)\n"
    "  (no /COMM:)        the socket a DOOR32.SYS here, or named on the command\n"
    "                     line, gives by its handle; else no line\n"
    "  /TELNET            the connection is a raw telnet socket: negotiate on it\n"
    "  /UTF8              the caller's terminal speaks UTF-8, not code page 437\n"
    "Switches (a switch counts from the second character: /X, -X):\n"
    "  /N:number          run as this node instead of looking the caller up in\n"
    "                     LANTRA.BBS\n"
    "  /HANDLE            show handles instead of names; send messages as the handle\n"
    "  /SHOWSYS           sysops also see hidden users\n"
    "  /SYSOP:level       callers with at least this security level are sysops\n"
    "  /CHECK             check the installation from here and say what would stop a\n"
    "                     session; starts no session\n"
    "  --help, /?         this text;  --version  the version\n"
    "Environment:\n"
    "  RA                 the BBS system directory (where CONFIG.RA is)\n"
    "  LANTRA             the door's home directory (settings, help, ticker files)\n"
    "  LANTRA_DRIVES      drive letters of the BBS's paths, e.g. \"C=/srv/bbs;D=/mnt/d\"\n"
    "  LANTRA_HEADLESS    set: no local screen even on a terminal\n"
    "The sysop's console: every door serves its local screen and keys on\n"
    "lantra-console.sock in its start directory; 'lantra-console DIR' attaches.\n"
    "Exit codes: 0 every end of a session; 1 /CHECK found a problem; 2 a bad\n"
    "command line; 3 the node's door already runs; 200-217 a run-time error.\n"
    "See lantra(1) for the files and examples.\n";

// The words parameter is generic because the two lists differ in length and so in type. A whole
// parameter must match: "/help" does, "/HELPME" does not.
bool anyOf(const std::vector<std::string>& params, const auto& words) {
    return std::any_of(params.begin(), params.end(), [&](const std::string& p) {
        const std::string up = platform::upCaseStr(p);
        return std::find(words.begin(), words.end(), up) != words.end();
    });
}

}  // namespace

std::optional<int> answerInfoSwitch(const std::vector<std::string>& params, std::FILE* out) {
    // Help is tested first, so a command line with both switches prints the usage and not the
    // version.
    if (anyOf(params, kHelpWords)) {
        std::fprintf(out, "%s\n%s", nodes::kProduct, kUsage);
        return 0;
    }
    if (anyOf(params, kVersionWords)) {
        std::fprintf(out, "lantra (%s)\n", nodes::kProduct);
        return 0;
    }
    return std::nullopt;
}

bool checkRequested(const std::vector<std::string>& params) {
    // The length test runs first and keeps substr(1) from throwing on an empty parameter. Six
    // characters are one switch character plus CHECK: "/check" and "-CHECK" match, "--CHECK" has
    // seven and does not.
    return std::any_of(params.begin(), params.end(),
                       [](const std::string& p) { return p.size() == 6 && platform::upCaseStr(p.substr(1)) == "CHECK"; });
}

}  // namespace lantra::app
