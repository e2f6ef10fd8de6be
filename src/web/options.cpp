/*
 * Turns the program's arguments into an Options, going through them once from left to right. What
 * no argument sets keeps the default from options.h. The first argument that cannot be used ends
 * the pass: error is filled and the result is nullopt, so half-read options do not reach the
 * caller. A repeated option overwrites its earlier value, except --allow-origin, which adds to a
 * list. --help and --version just set a flag, and the arguments after them are still checked.
 */
#include "web/options.h"

#include <charconv>

namespace lantra::web {

const char* const kUsage =
    "usage: lantra-web [--listen ADDR:PORT] [--handles] [--show-hidden] [--allow-origin ORIGIN]...\n"
    "                  [--poll-only] [--poll-ms MS] [--max-connections N] [--max-event-clients N]\n"
    "                  [--help] [--version]\n"
    "Serves who is on which node of the RemoteAccess board, read-only, as the door's list shows it:\n"
    "the page (/ and /embed), the JSON list (/api/nodes) and its changes as Server-Sent Events\n"
    "(/api/events). The board is found as the door finds it: CONFIG.RA in the current directory\n"
    "or in RA, drive letters through LANTRA_DRIVES, the door's home (SEMAFORE.QX) in LANTRA.\n"
    "  --listen ADDR:PORT      where to listen (127.0.0.1:8047; [::1]:8047 for IPv6; port 0: any)\n"
    "  --handles               show callers' handles, never their names\n"
    "  --show-hidden           show callers who set the hidden flag (they show as idle nodes)\n"
    "  --allow-origin ORIGIN   a site whose pages may read the API and frame /embed (repeatable;\n"
    "                          * for any); without one, any site may frame /embed\n"
    "  --poll-only             no inotify: read the board every --poll-ms (node files on a share\n"
    "                          that other machines write)\n"
    "  --poll-ms MS            how often the board is read besides its changes (1000)\n"
    "  --max-connections N     connections at once, event streams included (1000)\n"
    "  --max-event-clients N   event streams at once (900)\n";

namespace {

// The whole text has to be the number: "80a" stops from_chars before the "a", so end is not the
// end of the text and the result is nullopt. Empty text, a leading blank or "+", and a value too
// large for long are refused as well; a minus sign is read, then judged by lo.
std::optional<long> number(const std::string& text, long lo, long hi) {
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:8047" gives
// "[::1]" and "8047", and the brackets then come off. ":8047" and "[]:8047" have no address and
// are refused. make_address takes numeric addresses, not host names.
bool parseListen(const std::string& value, Options& o) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string address = value.substr(0, colon);
    if (address.front() == '[') {
        if (address.size() < 3 || address.back() != ']') return false;
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string::npos) {
        return false;  // an IPv6 address goes in brackets
    }
    const auto port = number(value.substr(colon + 1), 0, 65535);
    if (!port) return false;
    boost::system::error_code ec;
    boost::asio::ip::make_address(address, ec);
    if (ec) return false;
    // Written when both halves have passed, so a refused value leaves o as it was.
    o.address = address;
    o.port = static_cast<uint16_t>(*port);
    return true;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    o.watch.viewer.isSysop = true;  // hidden callers show as idle nodes...
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not read it as an option. Whatever comes next
        // is taken, even when it starts with "--"; a still names the option afterwards, for the
        // error texts.
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--handles") {
            o.watch.viewer.handleSwitch = true;
        } else if (a == "--show-hidden") {
            o.watch.viewer.showSysSwitch = true;  // ...unless the sysop shows them
        } else if (a == "--poll-only") {
            o.watch.pollOnly = true;
        } else if (a == "--listen") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (!parseListen(*v, o)) {
                error = "--listen " + *v + ": not ADDR:PORT (127.0.0.1:8047, [::1]:8047)";
                return std::nullopt;
            }
        } else if (a == "--allow-origin") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            // An origin is a scheme, a host and maybe a port, no path; it goes
            // into headers as it is, so nothing else may come with it.
            const bool plain = v->find_first_of(" \t\r\n,;'\"") == std::string::npos;
            if (*v != "*" && (!plain || (v->rfind("http://", 0) != 0 && v->rfind("https://", 0) != 0) ||
                              v->find('/', v->find("//") + 2) != std::string::npos)) {
                error = "--allow-origin " + *v + ": not an origin (https://example.org, or *)";
                return std::nullopt;
            }
            o.server.allowedOrigins.push_back(*v);
        } else if (a == "--poll-ms" || a == "--max-connections" || a == "--max-event-clients") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            // From 50 ms to one hour for --poll-ms, from 1 to a million for the two limits; these
            // all fit an int, so the casts below lose nothing.
            const auto n = number(*v, a == "--poll-ms" ? 50 : 1, a == "--poll-ms" ? 3600000 : 1000000);
            if (!n) {
                error = a + " " + *v + ": not a number in range";
                return std::nullopt;
            }
            if (a == "--poll-ms") o.watch.pollMs = static_cast<int>(*n);
            if (a == "--max-connections") o.server.limits.maxConnections = static_cast<int>(*n);
            if (a == "--max-event-clients") o.server.limits.maxEventClients = static_cast<int>(*n);
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace lantra::web
