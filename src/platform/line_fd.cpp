#include "platform/line_fd.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

namespace lantra::platform {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool isTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// A coarse monotonic clock (no system call): only spaces out the carrier
// questions, so the wall clock and its jumps have no say here.
int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1;
}

}  // namespace

bool parseLineSpec(std::string_view value, LineSpec& out) {
    const size_t eq = value.find('=');
    const std::string_view key = value.substr(0, eq);
    if (eq == std::string_view::npos) {
        if (equalsNoCase(key, "STDIO")) {
            out = LineSpec{LineSpec::Kind::Stdio, -1, {}};
            return true;
        }
        if (equalsNoCase(key, "NONE")) {
            out = LineSpec{};
            return true;
        }
        return false;
    }
    const std::string_view arg = value.substr(eq + 1);
    if (equalsNoCase(key, "FD")) {
        if (arg.empty() || arg.size() > 9) return false;
        int fd = 0;
        for (char c : arg) {
            if (c < '0' || c > '9') return false;
            fd = fd * 10 + (c - '0');
        }
        out = LineSpec{LineSpec::Kind::Fd, fd, {}};
        return true;
    }
    if (equalsNoCase(key, "TTY")) {
        if (arg.empty()) return false;
        out = LineSpec{LineSpec::Kind::Tty, -1, std::string(arg)};
        return true;
    }
    return false;
}

std::unique_ptr<Line> makeLine(const LineSpec& spec, const Clock&) {
    switch (spec.kind) {
    case LineSpec::Kind::Fd:
        return std::make_unique<FdLine>(spec.fd, true);
    case LineSpec::Kind::Stdio:
        return std::make_unique<StdioLine>();
    case LineSpec::Kind::Tty:
        return std::make_unique<SerialLine>(spec.device);
    case LineSpec::Kind::None:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

FdLine::FdLine(int readFd, int writeFd, bool owned) : readFd_(readFd), writeFd_(writeFd), owned_(owned) {
    out_.reserve(kTransmitBufferSize);
}

FdLine::~FdLine() {
    FdLine::close();
    closeDescriptors();
}

void FdLine::closeDescriptors() {
    if (!owned_) return;
    if (readFd_ >= 0) ::close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
    readFd_ = writeFd_ = -1;
}

void FdLine::adopt(int readFd, int writeFd) {
    readFd_ = readFd;
    writeFd_ = writeFd;
    owned_ = true;
}

bool FdLine::open() {
    if (open_) return true;
    return attach();
}

bool FdLine::attach() {
    if (readFd_ < 0 || writeFd_ < 0) return openFailed("no descriptor for the line");
    const int rf = ::fcntl(readFd_, F_GETFL);
    const int wf = ::fcntl(writeFd_, F_GETFL);
    if (rf < 0 || wf < 0) return openFailed(std::string("line descriptor: ") + std::strerror(errno));
    if ((rf & O_ACCMODE) == O_WRONLY || (wf & O_ACCMODE) == O_RDONLY)
        return openFailed("line descriptor open in the wrong direction");

    struct stat rs {}, ws {};
    if (::fstat(readFd_, &rs) != 0 || ::fstat(writeFd_, &ws) != 0)
        return openFailed(std::string("line descriptor: ") + std::strerror(errno));
    isSocket_ = S_ISSOCK(ws.st_mode);
    isTty_ = ::isatty(writeFd_) == 1;
    isPipe_ = !isSocket_ && !isTty_;
    watchDcd_ = false;
    if (isTty_) {
        termios t{};
        watchDcd_ = ::tcgetattr(writeFd_, &t) == 0 && (t.c_cflag & CLOCAL) == 0;
    }
    sameFile_ = readFd_ == writeFd_ || (rs.st_dev == ws.st_dev && rs.st_ino == ws.st_ino);

    if (!sameFile_) {
        // Two files, one descriptor to offer the waiter: an epoll set. Files
        // that epoll refuses (regular files, /dev/null) are always ready,
        // and then the plain descriptors serve.
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = readFd_;
        bool ok = epollFd_ >= 0 && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, readFd_, &ev) == 0;
        ev.events = 0;
        ev.data.fd = writeFd_;
        ok = ok && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, writeFd_, &ev) == 0;
        if (!ok && epollFd_ >= 0) {
            ::close(epollFd_);
            epollFd_ = -1;
        }
        epollRead_ = EPOLLIN;
        epollWrite_ = 0;
    }

    savedReadFlags_ = rf;
    savedWriteFlags_ = wf;
    ::fcntl(readFd_, F_SETFL, rf | O_NONBLOCK);
    if (writeFd_ != readFd_) ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);

    out_.clear();
    outHead_ = 0;
    inHead_ = inTail_ = 0;
    hungUp_ = inputEnded_ = dtrLow_ = hangUpWoke_ = false;
    carrierAskedAt_ = 0;
    open_ = true;
    return true;
}

void FdLine::close() {
    if (!open_) return;
    flushSome();
    open_ = false;
    if (epollFd_ >= 0) ::close(epollFd_);
    epollFd_ = -1;
    // Back in the order taken, so a shared file ends with its own flags.
    if (writeFd_ != readFd_) ::fcntl(writeFd_, F_SETFL, savedWriteFlags_);
    ::fcntl(readFd_, F_SETFL, savedReadFlags_);
    out_.clear();
    outHead_ = 0;
    inHead_ = inTail_ = 0;
}

ssize_t FdLine::writeOut(const uint8_t* p, size_t n) {
    if (isSocket_) return ::send(writeFd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!isPipe_) return ::write(writeFd_, p, n);
    // A pipe whose reader has gone raises SIGPIPE on write: hold it back for
    // the call and take away the one the write raised.
    sigset_t pipeSet, oldMask, pendingSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pendingSet);
    const bool wasPending = sigismember(&pendingSet, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    const ssize_t r = ::write(writeFd_, p, n);
    const int err = errno;
    if (r < 0 && err == EPIPE && !wasPending) {
        const timespec zero{};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    errno = err;
    return r;
}

void FdLine::flushSome() {
    while (open_ && !hungUp_ && outHead_ < out_.size()) {
        const ssize_t n = writeOut(out_.data() + outHead_, out_.size() - outHead_);
        if (n > 0) {
            outHead_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && isTransient(errno)) break;
        peerGone();  // EPIPE, ECONNRESET, EIO: the caller is gone
    }
    if (outHead_ == out_.size()) {
        out_.clear();
        outHead_ = 0;
    }
}

void FdLine::compact() {
    if (outHead_ == 0) return;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outHead_));
    outHead_ = 0;
}

bool FdLine::sendReady() {
    if (!open_ || hungUp_ || dtrLow_) return true;  // bytes are dropped: no need to wait
    if (pendingOutput() >= kTransmitBufferSize) flushSome();
    return pendingOutput() < kTransmitBufferSize;
}

void FdLine::send(uint8_t b) {
    if (!open_ || hungUp_ || dtrLow_) return;
    if (out_.size() == out_.capacity() && outHead_ > 0) compact();
    out_.push_back(b);
}

void FdLine::write(std::string_view bytes) {
    if (!open_ || hungUp_ || dtrLow_) return;
    if (out_.size() + bytes.size() > out_.capacity() && outHead_ > 0) compact();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    out_.insert(out_.end(), data, data + bytes.size());
}

void FdLine::keepInput(const uint8_t* bytes, size_t n) {
    if (inTail_ + n > in_.size() && inHead_ > 0) {
        std::memmove(in_.data(), in_.data() + inHead_, inTail_ - inHead_);
        inTail_ -= inHead_;
        inHead_ = 0;
    }
    const size_t kept = std::min(n, in_.size() - inTail_);
    std::memcpy(in_.data() + inTail_, bytes, kept);
    inTail_ += kept;
    droppedInput_ += n - kept;
    if (kept > 0) tookInput_ = true;
}

void FdLine::fillInput() {
    if (!open_ || inputEnded_) return;
    if (inHead_ == inTail_) inHead_ = inTail_ = 0;
    // What arrives while the receive buffer is full is lost, as a serial
    // port's receive buffer overruns: a caller flooding the line cannot
    // queue up more input than the door will ever catch up with. An input
    // stage sees every byte first, so only what it decodes can be lost.
    uint8_t chunk[4096];
    for (size_t budget = kFillBudget; budget > 0;) {
        const ssize_t n = ::read(readFd_, chunk, std::min(sizeof chunk, budget));
        if (n > 0) {
            budget -= static_cast<size_t>(n);
            if (stage_) {
                staged_.clear();
                stage_->decode(std::string_view(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n)), staged_);
                keepInput(reinterpret_cast<const uint8_t*>(staged_.data()), staged_.size());
            } else {
                keepInput(chunk, static_cast<size_t>(n));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && isTransient(errno)) break;
        // End of file or a read error (EIO on a hung-up tty): what was read
        // stays receivable, the carrier is gone.
        inputEnded_ = true;
        peerGone();
        break;
    }
}

void FdLine::probe() {
    if (!open_ || hungUp_) return;
    pollfd p[2] = {{readFd_, POLLIN, 0}, {writeFd_, 0, 0}};
    const nfds_t n = readFd_ == writeFd_ ? 1 : 2;
    if (::poll(p, n, 0) <= 0) return;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) fillInput();
    const short gone = POLLHUP | POLLERR | POLLNVAL;
    if (hungUp_) return;
    // POLLHUP on the read side with data still there is handled by reading
    // on; hang-up alone, or on the write side, ends the connection.
    if ((p[0].revents & POLLNVAL) || ((p[0].revents & gone) && !(p[0].revents & POLLIN)) ||
        (n == 2 && (p[1].revents & gone)))
        peerGone();
}

void FdLine::peerGone() {
    hungUp_ = true;
    out_.clear();
    outHead_ = 0;
}

bool FdLine::askCarrier() {
    probe();
    if (hungUp_) return false;
    if (watchDcd_) {
        int lines = 0;
        // Drivers without modem lines (pseudo-terminals) fail here: the
        // connection alone then counts.
        if (::ioctl(writeFd_, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) != 0;
    }
    return true;
}

bool FdLine::carrier() {
    if (open_ && !hungUp_ && !dtrLow_) {
        const int64_t now = monotonicMs();
        if (carrierAskedAt_ == 0 || now - carrierAskedAt_ >= kProbeIntervalMs) {
            carrier_ = askCarrier();
            carrierAskedAt_ = now;
        }
    }
    // Whoever asked has seen a hang-up: no wait needs to end for it.
    if (hungUp_) hangUpWoke_ = true;
    return open_ && !hungUp_ && !dtrLow_ && carrier_;
}

bool FdLine::dataReady() {
    if (inHead_ == inTail_) fillInput();
    return inHead_ < inTail_;
}

int FdLine::receive() {
    if (!dataReady()) return -1;
    return in_[inHead_++];
}

size_t FdLine::queuedOutput() {
    size_t queued = pendingOutput();
    if (!open_ || hungUp_) return queued;
    // What the system holds: unsent and unacknowledged socket bytes, a
    // tty's output queue, the bytes in a pipe.
    const unsigned long request = isSocket_ ? SIOCOUTQ : isTty_ ? TIOCOUTQ : FIONREAD;
    int held = 0;
    if (::ioctl(writeFd_, request, &held) == 0 && held > 0) queued += static_cast<size_t>(held);
    return queued;
}

bool FdLine::outputEmpty() {
    flushSome();
    if (pendingOutput() > 0) return false;
    if (isTty_ && open_ && !hungUp_) {
        int queued = 0;
        if (::ioctl(writeFd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
    }
    return true;
}

void FdLine::setDtr(bool on) {
    if (!open_) return;
    if (isTty_) {
        const int dtr = TIOCM_DTR;
        ::ioctl(writeFd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
        dtrLow_ = !on;
        if (!on) {
            out_.clear();
            outHead_ = 0;
        }
        return;
    }
    if (on || hungUp_) return;
    if (isSocket_) {
        ::shutdown(writeFd_, SHUT_RDWR);
    } else {
        // Let go of the pipe ends so the other side sees end of file, but
        // keep the descriptor numbers taken until close().
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, writeFd_);
            if (readFd_ != writeFd_) ::dup2(null, readFd_);
            ::close(null);
        }
        inputEnded_ = true;
    }
    peerGone();
}

void FdLine::purgeOutput() {
    out_.clear();
    outHead_ = 0;
    if (open_ && isTty_) ::tcflush(writeFd_, TCOFLUSH);
}

void FdLine::setBreak(bool on) {
    if (open_ && isTty_) ::ioctl(writeFd_, on ? TIOCSBRK : TIOCCBRK, 0);
}

void FdLine::prepareWait() {
    tookInput_ = false;
    if (!open_) return;
    flushSome();
    fillInput();
    // A wait is about to begin: whatever it waits for, the carrier is
    // asked afresh first.
    carrier_ = askCarrier();
    carrierAskedAt_ = monotonicMs();
    // A hung-up line is out of the wait's descriptors: the first wait
    // after the hang-up was found ends at once, or it would sleep to its
    // deadline (the next minute) before the session looks at the carrier
    // again (the hang-up may have been found after its last look, by a
    // read). Later waits sleep: a closed connection must not make the door
    // spin.
    if (hungUp_ && !hangUpWoke_) {
        hangUpWoke_ = true;
        tookInput_ = true;
    }
    updateEpoll();
}

void FdLine::updateEpoll() {
    if (epollFd_ < 0 || hungUp_) return;
    const uint32_t wantRead = !inputEnded_ ? uint32_t{EPOLLIN} : 0u;
    const uint32_t wantWrite = pendingOutput() > 0 ? uint32_t{EPOLLOUT} : 0u;
    epoll_event ev{};
    if (wantRead != epollRead_) {
        ev.events = wantRead;
        ev.data.fd = readFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, readFd_, &ev);
        epollRead_ = wantRead;
    }
    if (wantWrite != epollWrite_) {
        ev.events = wantWrite;
        ev.data.fd = writeFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, writeFd_, &ev);
        epollWrite_ = wantWrite;
    }
}

int FdLine::pollFd() const {
    if (!open_ || hungUp_) return -1;
    if (epollFd_ >= 0) return epollFd_;
    // Two files without epoll: watch the output while it is stuck.
    if (!sameFile_ && pendingOutput() > 0) return writeFd_;
    return readFd_;
}

short FdLine::pollEvents() const {
    if (epollFd_ >= 0) return POLLIN;
    short ev = 0;
    const int fd = pollFd();
    if (fd == readFd_ && !inputEnded_) ev |= POLLIN;
    if (fd == writeFd_ && pendingOutput() > 0) ev |= POLLOUT;
    return ev;
}

// ---------------------------------------------------------------------------

StdioLine::StdioLine() : FdLine(STDIN_FILENO, STDOUT_FILENO, false) {}

StdioLine::~StdioLine() { StdioLine::close(); }

bool StdioLine::open() {
    if (isOpen()) return true;
    if (!attach()) return false;
    if (::isatty(readFd()) == 1 && ::tcgetattr(readFd(), &saved_) == 0) {
        termios raw = saved_;
        ::cfmakeraw(&raw);
        rawSet_ = ::tcsetattr(readFd(), TCSANOW, &raw) == 0;
    }
    return true;
}

void StdioLine::close() {
    if (!isOpen()) return;
    FdLine::close();
    if (rawSet_) ::tcsetattr(readFd(), TCSANOW, &saved_);
    rawSet_ = false;
}

// ---------------------------------------------------------------------------

SerialLine::SerialLine(std::string device) : FdLine(-1, -1, true), device_(std::move(device)) {}

SerialLine::~SerialLine() { SerialLine::close(); }

bool SerialLine::open() {
    if (isOpen()) return true;
    // After close() the device is still held: taken again, not reopened,
    // so the modem never sees the port closed.
    int fd = readFd();
    const bool fresh = fd < 0;
    if (fresh) fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openFailed(device_ + ": " + std::strerror(errno));
    const auto fail = [&](const std::string& cause) {
        if (fresh) {
            ::close(fd);
            adopt(-1, -1);
        }
        return openFailed(cause);
    };
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return fail(device_ + ": " + std::strerror(errno));
    saved_ = t;
    ::cfmakeraw(&t);  // leaves the speed alone
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CLOCAL | HUPCL);
    t.c_cflag |= CS8 | CREAD | CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail(device_ + ": " + std::strerror(errno));
    restore_ = true;
    const int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &dtr);
    adopt(fd, fd);
    if (!attach()) {
        const std::string cause = openError();
        ::tcsetattr(fd, TCSANOW, &saved_);
        restore_ = false;
        return fail(cause);
    }
    return true;
}

void SerialLine::close() {
    if (!isOpen()) return;
    // The device's own settings go back while it is let go; the descriptor
    // stays open (closing it could hang the modem up).
    FdLine::close();
    if (restore_) ::tcsetattr(writeFd(), TCSANOW, &saved_);
    restore_ = false;
}

}  // namespace lantra::platform
