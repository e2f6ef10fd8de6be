/*
 * Serves the door's local screen to attached consoles over a Unix socket and queues the keys they
 * send back. One epoll set watches the listener, the clients and a timer that pauses accepting
 * when descriptors run out. Before each wait the door calls prepareWait(), which handles pending
 * events and then sends the current screen to clients that lack it. Trouble on a connection marks
 * the client as closing, and it is removed once no event can still point to it. KeyboardSet joins
 * several keyboards into one, the earlier ones first.
 */
#include "platform/console_server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console_link.h"

namespace lantra::platform {

namespace {

// Keys beyond these, sent faster than the door reads them, are dropped.
constexpr size_t kKeyLimit = 256;
// Tested before each append of up to 512 bytes, so a client's unread input can reach 4095 + 512 =
// 4607 bytes.
constexpr size_t kInputLimit = 4096;
// Connections the kernel may queue until accept() gets to them.
constexpr int kBacklog = 8;

// The path must be shorter than sun_path: the zeroed byte left after it ends the string.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// The path as a socket address takes it: the name alone (in the current
// directory) when the whole path is too long.
std::string addressPath(const std::string& path) {
    sockaddr_un addr;
    if (fillAddress(path, addr)) return path;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Call it before anything else that may change errno, so ahead of the clean-up on a failing path.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// Tells what lies at the path by trying to connect. A door that listens lets the connection
// through even before it calls accept(), so a busy one still counts as live. lstat() does not
// follow links: a symbolic link is reported as not a socket.
ConsoleSocket probeConsoleSocket(const std::string& path) {
    const std::string bound = addressPath(path);
    sockaddr_un addr;
    struct stat st {};
    if (!fillAddress(bound, addr) || ::lstat(bound.c_str(), &st) != 0) return ConsoleSocket::Absent;
    if (!S_ISSOCK(st.st_mode)) return ConsoleSocket::NotASocket;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    return live ? ConsoleSocket::Live : ConsoleSocket::Stale;
}

ConsoleServer::ConsoleServer(const CellScreen& screen) : screen_(screen) {}

ConsoleServer::~ConsoleServer() { stop(); }

// Claims the path, then builds the listener, the epoll set, the timer and the spare descriptor. On
// failure it gives back what it has made so far, leaves the reason in error_ and returns false.
bool ConsoleServer::start(const std::string& path) {
    if (serving()) return true;
    error_.clear();
    const std::string bound = addressPath(path);
    sockaddr_un addr;
    if (!fillAddress(bound, addr)) {
        error_ = "socket path too long: " + path;
        return false;
    }
    switch (probeConsoleSocket(path)) {
    case ConsoleSocket::Absent:
        break;
    case ConsoleSocket::NotASocket:
        error_ = path + " exists and is not a socket";
        return false;
    case ConsoleSocket::Live:
        error_ = "another door serves " + path;
        return false;
    case ConsoleSocket::Stale:
        ::unlink(bound.c_str());  // left behind by a door that died
        break;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = errnoText("socket");
        return false;
    }
    // Made 0600 from the first moment: no window in which others may connect.
    const mode_t old = ::umask(0177);
    // bind() creates the file with 0777 less the umask: 0777 & ~0177 = 0600. The umask belongs to
    // the whole process, so it is put back straight after.
    const bool bound_ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound_ok || ::chmod(bound.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        error_ = errnoText("console socket " + path);
        ::close(fd);
        // Removed only if bind() made it; otherwise whatever is at the path belongs to someone
        // else.
        if (bound_ok) ::unlink(bound.c_str());
        return false;
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the listener
    if (epoll_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        error_ = errnoText("epoll");
        if (epoll_ >= 0) ::close(epoll_);
        epoll_ = -1;
        ::close(fd);
        ::unlink(bound.c_str());
        return false;
    }
    // The rest timer shares the epoll set: the door wakes when it fires.
    restTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event timerEv{};
    timerEv.events = EPOLLIN;
    // pump() tells events apart by this pointer: null is the listener, the address of restTimer_
    // is the timer, and anything else is a Client.
    timerEv.data.ptr = &restTimer_;
    // A descriptor held in reserve, to be given up when the process has run out and a connection
    // must still be answered.
    reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (restTimer_ < 0 || reserve_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, restTimer_, &timerEv) != 0) {
        error_ = errnoText("console socket timer");
        // With these two set, stop() can close the listener and remove the socket file along with
        // the rest. It leaves error_ as it is.
        listener_ = fd;
        path_ = bound;
        stop();
        return false;
    }
    listener_ = fd;
    path_ = bound;
    return true;
}

// Also cleans up after a start() that got as far as the timer. Every descriptor goes back to -1,
// so a second call closes nothing, and keys not yet read are lost.
void ConsoleServer::stop() {
    for (auto& c : clients_) ::close(c->fd);
    clients_.clear();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (restTimer_ >= 0) ::close(restTimer_);
    if (reserve_ >= 0) ::close(reserve_);
    listener_ = epoll_ = restTimer_ = reserve_ = -1;
    resting_ = false;
    keys_.clear();
}

void ConsoleServer::accept() {
    // Takes connections until none is waiting or a failure makes the listener rest. The listener
    // does not block, so EAGAIN is the normal end.
    while (!resting_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // The connection was dropped before it was taken, or a signal came in between; others
            // may still be waiting.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) acceptFailed(errno);
            return;
        }
        ucred cred{};
        // The kernel records who connected, so the console cannot claim another user. Only the
        // door's own user and root may attach.
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            ::close(fd);
            continue;
        }
        if (cred.uid != ::geteuid() && cred.uid != 0) {
            refuse(fd, "Refused: this door runs as user " + std::to_string(::geteuid()) + ", and user " +
                           std::to_string(cred.uid) + " may not attach to it.");
            continue;
        }
        if (clients_.size() >= kMaxConsoles) {
            refuse(fd, "Refused: " + std::to_string(kMaxConsoles) +
                           " consoles are attached to this door already; detach one first.");
            continue;
        }
        // Checked with the new connection already open, so its descriptor is counted. refuse()
        // closes it.
        if (!descriptorsToSpare()) {
            refuse(fd, "Refused: the door has no file descriptors to spare for another console.");
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = client.get();
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        // The epoll entry holds the Client's address. Moving the unique_ptr leaves the object
        // where it is, so that address stays good while the list grows.
        clients_.push_back(std::move(client));
    }
}

bool ConsoleServer::descriptorsToSpare() const {
    // Whether kKeptFree more could be opened now: duplicates of the
    // reserve, closed again at once.
    int copies[kKeptFree];
    // If the reserve could not be reopened, the first duplicate fails and the answer is no.
    int made = 0;
    while (made < kKeptFree && (copies[made] = ::fcntl(reserve_, F_DUPFD_CLOEXEC, 0)) >= 0) ++made;
    for (int i = 0; i < made; ++i) ::close(copies[i]);
    return made == kKeptFree;
}

void ConsoleServer::acceptFailed(int error) {
    // The process or the system is out of descriptors. Closing the reserve frees one for
    // accept4(), and once refuse() has closed the connection the reserve can be opened again.
    if ((error == EMFILE || error == ENFILE) && reserve_ >= 0) {
        // The waiting connection would keep the listener readable for
        // ever: take it with the reserve's place and tell it why.
        ::close(reserve_);
        reserve_ = -1;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) refuse(fd, "Refused: the door has no file descriptors to spare for another console.");
        reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    rest();
}

// Stops watching the listener for a while, as a connection that cannot be taken would wake the
// door again and again. The timer fires once, its interval being zero; a rest of 1500 ms would be
// set as 1 s and 500000000 ns.
void ConsoleServer::rest() {
    epoll_event ev{};
    ev.events = 0;  // not readable while resting
    ev.data.ptr = nullptr;
    itimerspec when{};
    when.it_value.tv_sec = kAcceptRestMs / 1000;
    when.it_value.tv_nsec = (kAcceptRestMs % 1000) * 1000000L;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &ev) == 0 && ::timerfd_settime(restTimer_, 0, &when, nullptr) == 0)
        resting_ = true;
}

void ConsoleServer::wake() {
    // The timer stays readable until its count is read, and epoll would go on reporting it.
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(restTimer_, &expirations, sizeof expirations);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &ev) == 0) resting_ = false;
}

void ConsoleServer::refuse(int fd, const std::string& why) {
    // One short message fits the socket's buffer: sent without waiting.
    const std::string text = console_link::encodeMessage(why);
    // MSG_NOSIGNAL keeps a console that has already gone from killing the door with SIGPIPE.
    [[maybe_unused]] const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// Empties the socket first and decodes afterwards, so keys sent just before a console hung up
// still count.
void ConsoleServer::readFrom(Client& c) {
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            if (c.in.size() < kInputLimit) c.in.append(buf, static_cast<size_t>(n));
            continue;
        }
        // Zero bytes mean the console closed its end. The client is only marked here, because
        // pump() may still use it for the same event.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.closing = true;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // An incomplete message stays in the buffer for the next read. The key limit covers all
    // consoles together; keys beyond it are still taken out of the buffer, then dropped.
    while (auto key = console_link::takeKey(c.in))
        if (keys_.size() < kKeyLimit) keys_.push_back(*key);
}

void ConsoleServer::watchWrites(Client& c, bool want) {
    epoll_event ev{};
    ev.events = want ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    ev.data.ptr = &c;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
}

// Sends as much as the socket takes. What is left stays in out, and EPOLLOUT brings pump() back
// here once there is room.
void ConsoleServer::flush(Client& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watchWrites(c, true);
            return;
        }
        c.closing = true;
        return;
    }
    // A socket with room is writable nearly all the time, so watching for that with nothing to
    // send would keep waking the door.
    watchWrites(c, false);
}

void ConsoleServer::sendScreen(Client& c) {
    // Replaces the buffer outright, so it must be empty: cutting a half-sent screen short would
    // leave the console in the middle of a message.
    c.out = console_link::encodeScreen(screen_);
    c.sentGeneration = screen_.generation();
    c.sentAny = true;
    flush(c);
}

void ConsoleServer::dropClosed() {
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](const std::unique_ptr<Client>& c) {
                                      // Closing the descriptor also takes it out of the epoll set.
                                      // The predicate runs once for each client, so none is closed
                                      // twice.
                                      if (c->closing) ::close(c->fd);
                                      return c->closing;
                                  }),
                   clients_.end());
}

void ConsoleServer::pump() {
    if (!serving()) return;
    epoll_event events[16];
    for (;;) {
        // A timeout of 0 takes what is ready and does not wait.
        const int n = ::epoll_wait(epoll_, events, 16, 0);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == &restTimer_) {
                // Connections may have queued up during the rest, so they are taken right after
                // the listener is watched again.
                wake();
                accept();
                continue;
            }
            auto* c = static_cast<Client*>(events[i].data.ptr);
            if (c == nullptr) {
                accept();
                continue;
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(*c);
            if ((events[i].events & EPOLLOUT) && !c->closing) flush(*c);
        }
        // Clients go only after the whole batch, since later events in it may point to them. A
        // batch of fewer than 16 means nothing more was ready.
        dropClosed();
        if (n < 16) break;
    }
}

void ConsoleServer::sendScreens() {
    // A console that has not taken the last screen yet gets the newest one
    // after it, never a queue of old ones.
    for (auto& c : clients_)
        if (!c->closing && c->out.empty() && (!c->sentAny || c->sentGeneration != screen_.generation()))
            sendScreen(*c);
    dropClosed();
}

void ConsoleServer::prepareWait() {
    // Screens go out when the door is about to wait, not after every write
    // of a long output: the consoles see each settled screen.
    const size_t before = keys_.size();
    // Pumping first means a console that has just attached, or has just taken the rest of its last
    // screen, gets the current one in this same round.
    pump();
    tookInput_ = keys_.size() > before;
    sendScreens();
}

bool ConsoleServer::keyPressed() {
    if (keys_.empty()) pump();
    return !keys_.empty();
}

PcKey ConsoleServer::readKey() {
    // Does not look for new input: without a queued key it returns an empty one and leaves the
    // Shift state of the last key alone.
    if (keys_.empty()) return {};
    const console_link::SentKey key = keys_.front();
    keys_.pop_front();
    lastShift_ = key.shift;
    return key.key;
}

// ---------------------------------------------------------------------------

bool KeyboardSet::keyPressed() {
    // Stops at the first keyboard with a key, so those after it are not asked until it has none.
    return std::any_of(keyboards_.begin(), keyboards_.end(), [](LocalKeyboard* k) { return k->keyPressed(); });
}

PcKey KeyboardSet::readKey() {
    // The order of the list is the order of precedence: a later keyboard is read only when the
    // earlier ones have nothing. last_ remembers which one gave the key.
    for (LocalKeyboard* k : keyboards_) {
        if (k->keyPressed()) {
            last_ = k;
            return k->readKey();
        }
    }
    return {};
}

// The earliest time that any of the keyboards gives, or kNever when there are none.
TimeMs KeyboardSet::readyAt() const {
    TimeMs t = kNever;
    for (const LocalKeyboard* k : keyboards_) t = std::min(t, k->readyAt());
    return t;
}

}  // namespace lantra::platform
