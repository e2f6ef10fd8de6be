// lantra-console [DIR]: the sysop's console of the door running in DIR (the
// current directory when none is given), attached over the door's console
// socket. It draws the door's 80x25 local screen, status line included, in
// this terminal and sends the keys typed here to the door as local keys.
// Ctrl-] detaches (closing the terminal does too); the door runs on.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "nodes/version.h"
#include "platform/console.h"
#include "platform/console_link.h"
#include "platform/screen.h"

namespace {

using namespace lantra::platform;

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]
constexpr int kRefused = 3;           // the door or this program refused the attach

// A signal to end (SIGTERM, SIGHUP): detach and give the terminal back.
volatile std::sig_atomic_t endSignal = 0;
extern "C" void onEndSignal(int sig) { endSignal = sig; }

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = path;
    if (name.size() >= sizeof addr.sun_path) {
        // Too long for an address: go there and use the name alone.
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos && ::chdir(name.substr(0, slash).c_str()) == 0) name = name.substr(slash + 1);
        if (name.size() >= sizeof addr.sun_path) return -1;
    }
    std::memcpy(addr.sun_path, name.c_str(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Ending {
    int code = 0;
    std::string text;
};

Ending attach(int sock) {
    Console console;
    if (!console.startSession())
        return {1, "lantra-console: needs a terminal it can draw on (" + console.failure() + ")"};
    CellScreen model;
    ConsoleRenderer renderer(console, model);
    // Ctrl-] must work whatever the size: the door's keys are held back here.
    ConsoleKeyboard keyboard(console, ConsoleKeyboard::WhileHidden::Keep);
    std::string buffer;
    for (;;) {
        if (endSignal != 0) return {0, "lantra-console: detached by a signal; the door runs on"};
        renderer.prepareWait();
        pollfd fds[2] = {{sock, POLLIN, 0}, {keyboard.pollFd(), POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return {1, "lantra-console: poll failed"};
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[8192];
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return {0, "lantra-console: the door has ended"};
            if (n > 0) buffer.append(buf, static_cast<size_t>(n));
            try {
                while (auto message = console_link::takeServerMessage(buffer)) {
                    if (auto* image = std::get_if<console_link::ScreenImage>(&*message)) {
                        console_link::applyImage(*image, model);
                    } else {
                        return {kRefused, "lantra-console: " + std::get<console_link::Message>(*message).text};
                    }
                }
            } catch (const std::exception& e) {
                return {1, std::string("lantra-console: ") + e.what()};
            }
        }
        while (keyboard.keyPressed()) {
            const PcKey key = keyboard.readKey();
            if (key.ch == kDetachKey) return {0, "lantra-console: detached; the door runs on"};
            if (!keyboard.screenShown()) continue;  // typed blind, at the size notice
            const std::string bytes = console_link::encodeKey(key, keyboard.shiftHeld());
            // A door that is not reading loses keys rather than stopping us.
            [[maybe_unused]] const ssize_t n = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc > 2 || help) {
        // Asked for, the usage is the answer (stdout, 0); forced, an error.
        std::fprintf(help ? stdout : stderr, "usage: lantra-console [DIR]\n"
                                             "Attaches to the door running in DIR (default: the current directory).\n"
                                             "Ctrl-] detaches; the door runs on. See lantra-console(1).\n");
        return help ? 0 : 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lantra-console (%s)\n", lantra::nodes::kProduct);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction onEnd {};
    onEnd.sa_handler = onEndSignal;  // no SA_RESTART: the poll returns at once
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &onEnd, nullptr);
    std::string dir(argc == 2 && argv[1][0] != '\0' ? argv[1] : ".");
    if (dir.back() != '/') dir.push_back('/');
    const std::string path = dir + console_link::kSocketName;
    struct stat st {};
    const int sock = ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? connectTo(path) : -1;
    if (sock < 0) {
        std::fprintf(stderr, "lantra-console: no door is running in %s\n", dir.c_str());
        return 1;
    }
    // Whoever listens there gets the sysop's keys: only a door of our own
    // user, or root's, is served, and nothing is drawn before that is known.
    ucred server{};
    socklen_t length = sizeof server;
    if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 ||
        (server.uid != ::geteuid() && server.uid != 0)) {
        ::close(sock);
        std::fprintf(stderr,
                     "lantra-console: refused: the socket %s is served by user %ld, neither you (%ld) nor root\n",
                     path.c_str(), length == sizeof server ? static_cast<long>(server.uid) : -1L,
                     static_cast<long>(::geteuid()));
        return kRefused;
    }
    const Ending end = attach(sock);
    ::close(sock);
    if (!end.text.empty()) std::fprintf(stderr, "%s\n", end.text.c_str());
    return end.code;
}
