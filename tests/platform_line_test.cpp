#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/line_fd.h"
#include "platform/waiter.h"

using namespace lantra::platform;

namespace {

// Reads what is there within timeoutMs, up to max bytes.
std::string readAvailable(int fd, int timeoutMs = 200, size_t max = 1 << 20) {
    std::string got;
    char buf[4096];
    while (got.size() < max) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        timeoutMs = 20;
    }
    return got;
}

void sendText(Line& line, std::string_view text) {
    for (char c : text) line.send(static_cast<uint8_t>(c));
}

// A sender as the door's output is one: waits in the waiter for room.
void sendWaiting(Line& line, Waiter& waiter, const Clock& clock, uint8_t b) {
    while (!line.sendReady()) waiter.waitUntil(clock.nowMs() + 1000);
    line.send(b);
}

std::string receiveAll(Line& line) {
    std::string got;
    for (int b; (b = line.receive()) >= 0;) got += static_cast<char>(b);
    return got;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

long elapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// SIGPIPE at its default action (kill) for the test's duration.
class DefaultSigpipe {
public:
    DefaultSigpipe() {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &sa, &old_);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// The line on one end of a socket pair; the test plays the caller on the other.
class SocketLine : public ::testing::Test {
protected:
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer_ = sv[1];
        doorFd_ = sv[0];
        line_ = std::make_unique<FdLine>(sv[0], true);
        ASSERT_TRUE(line_->open());
    }
    void TearDown() override {
        line_.reset();
        if (peer_ >= 0) ::close(peer_);
    }
    void closePeer() {
        ::close(peer_);
        peer_ = -1;
    }

    SystemClock clock_;
    std::unique_ptr<FdLine> line_;
    int peer_ = -1;
    int doorFd_ = -1;
};

}  // namespace

TEST(LineSpec, ParsesTheCommSwitch) {
    struct Case {
        const char* text;
        bool ok;
        LineSpec::Kind kind;
        int fd;
        const char* device;
    };
    const Case cases[] = {
        {"FD=3", true, LineSpec::Kind::Fd, 3, ""},
        {"fd=017", true, LineSpec::Kind::Fd, 17, ""},
        {"STDIO", true, LineSpec::Kind::Stdio, -1, ""},
        {"Stdio", true, LineSpec::Kind::Stdio, -1, ""},
        {"TTY=/dev/ttyS0", true, LineSpec::Kind::Tty, -1, "/dev/ttyS0"},
        {"tty=/dev/Serial/By-Id/X", true, LineSpec::Kind::Tty, -1, "/dev/Serial/By-Id/X"},
        {"NONE", true, LineSpec::Kind::None, -1, ""},
        {"none", true, LineSpec::Kind::None, -1, ""},
        {"FD=", false, {}, 0, ""},
        {"FD=-1", false, {}, 0, ""},
        {"FD=3x", false, {}, 0, ""},
        {"FD=99999999999", false, {}, 0, ""},
        {"FD 3", false, {}, 0, ""},
        {"TTY=", false, {}, 0, ""},
        {"STDIO=1", false, {}, 0, ""},
        {"COM1", false, {}, 0, ""},
        {"", false, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LineSpec spec;
        spec.fd = 42;
        ASSERT_EQ(parseLineSpec(c.text, spec), c.ok);
        if (!c.ok) {
            EXPECT_EQ(spec.fd, 42);  // left alone
            continue;
        }
        EXPECT_EQ(spec.kind, c.kind);
        if (c.kind == LineSpec::Kind::Fd) {
            EXPECT_EQ(spec.fd, c.fd);
        }
        EXPECT_EQ(spec.device, c.device);
    }
}

TEST(MakeLine, ConnectionsThatCannotBeHadDoNotOpen) {
    SystemClock clock;
    EXPECT_EQ(makeLine(LineSpec{}, clock), nullptr);

    // A descriptor that is not open.
    const int spare = ::dup(0);
    ASSERT_GE(spare, 0);
    ::close(spare);
    auto closed = makeLine(LineSpec{LineSpec::Kind::Fd, spare, {}}, clock);
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->open());
    EXPECT_FALSE(closed->carrier());

    // One end of a pipe carries one direction only.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    auto oneWay = makeLine(LineSpec{LineSpec::Kind::Fd, ::dup(p[0]), {}}, clock);
    EXPECT_FALSE(oneWay->open());
    ::close(p[0]);
    ::close(p[1]);

    auto missing = makeLine(LineSpec{LineSpec::Kind::Tty, -1, "/dev/no-such-serial-port"}, clock);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->open());
    auto notTty = makeLine(LineSpec{LineSpec::Kind::Tty, -1, "/dev/null"}, clock);
    EXPECT_FALSE(notTty->open());
}

TEST_F(SocketLine, BytesGoBothWaysAndOutputWaitsInTheTransmitBuffer) {
    EXPECT_TRUE(line_->carrier());
    EXPECT_FALSE(line_->dataReady());
    EXPECT_EQ(line_->receive(), -1);

    sendText(*line_, "Hello\r\n");
    EXPECT_EQ(line_->pendingOutput(), 7u);
    EXPECT_EQ(readAvailable(peer_, 20), "");  // nothing written before a wait or a drain
    line_->prepareWait();
    EXPECT_TRUE(line_->outputEmpty());
    EXPECT_EQ(readAvailable(peer_), "Hello\r\n");

    const std::string typed = std::string("\x1b[A\0x\xff", 6);
    ASSERT_EQ(::write(peer_, typed.data(), typed.size()), 6);
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    waiter.waitUntil(clock_.nowMs() + 2000);
    EXPECT_TRUE(line_->dataReady());
    EXPECT_EQ(receiveAll(*line_), typed);
}

// What is queued counts until the caller has read it: the transmit buffer
// and the socket's own queue alike.
TEST_F(SocketLine, QueuedOutputCountsWhatTheCallerHasNotRead) {
    EXPECT_EQ(line_->queuedOutput(), 0u);
    sendText(*line_, std::string(3000, 'x'));
    EXPECT_EQ(line_->queuedOutput(), 3000u);
    line_->prepareWait();
    EXPECT_EQ(line_->pendingOutput(), 0u);
    EXPECT_GE(line_->queuedOutput(), 3000u);  // in the socket now, still unread
    EXPECT_EQ(readAvailable(peer_, 200).size(), 3000u);
    EXPECT_EQ(line_->queuedOutput(), 0u);
}

TEST_F(SocketLine, LargeOutputToASlowReaderArrivesWholeWithoutSpinning) {
    constexpr size_t kTotal = 1 << 20;
    std::string received;
    std::thread reader([&] {
        char buf[4096];
        while (received.size() < kTotal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const ssize_t n = ::read(peer_, buf, sizeof buf);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
    });
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    std::string text(kTotal, '\0');
    for (size_t i = 0; i < kTotal; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    // The first half a byte at a time, the rest in runs of every size up to
    // more than the transmit buffer, as the door's output comes.
    size_t at = 0;
    for (; at < kTotal / 2; ++at) {
        sendWaiting(*line_, waiter, clock_, static_cast<uint8_t>(text[at]));
        ASSERT_LE(line_->pendingOutput(), FdLine::kTransmitBufferSize);
    }
    for (size_t run = 1; at < kTotal && line_->carrier(); run = run * 3 % (3 * FdLine::kTransmitBufferSize) + 1) {
        while (!line_->sendReady()) waiter.waitUntil(clock_.nowMs() + 1000);
        const size_t n = std::min(run, kTotal - at);
        line_->write(std::string_view(text).substr(at, n));
        at += n;
        ASSERT_LE(line_->pendingOutput(), FdLine::kTransmitBufferSize + n);
    }
    while (!line_->outputEmpty() && line_->carrier()) waiter.waitUntil(clock_.nowMs() + 1000);
    const double cpu = threadCpuMs() - cpuStart;
    const long wall = elapsedMs(start);
    reader.join();

    ASSERT_EQ(received.size(), kTotal);
    for (size_t i = 0; i < kTotal; ++i) ASSERT_EQ(received[i], text[i]) << "at " << i;
    // The reader takes about 3 ms per 4 KiB, so the sender spends most of
    // the time blocked (a million send calls cost well under a third of it,
    // even under the sanitizers); a busy wait would burn all of it.
    EXPECT_GT(wall, 500);
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " ms of " << wall << " ms";
}

TEST_F(SocketLine, AWaitingSenderWakesWhenTheCallerHangsUp) {
    std::thread hangUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closePeer();
    });
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    const auto start = std::chrono::steady_clock::now();
    // Far more than the socket and the transmit buffer hold: the sender
    // waits for room, and the hang-up ends the wait.
    for (size_t i = 0; i < 8 * 1024 * 1024 && line_->carrier(); ++i) sendWaiting(*line_, waiter, clock_, 'x');
    hangUp.join();
    EXPECT_GE(elapsedMs(start), 90);
    EXPECT_FALSE(line_->carrier());
    EXPECT_TRUE(line_->outputEmpty());  // what was left is dropped
    line_->send('y');
    EXPECT_EQ(line_->pendingOutput(), 0u);
}

// Carrier is not asked of the system on every call, yet a hang-up is seen
// within a few milliseconds by a program that only sends, and at once by
// one that waits.
TEST_F(SocketLine, AHangUpIsSeenSoonWithoutAWaitAndAtOnceWithOne) {
    ASSERT_TRUE(line_->carrier());
    closePeer();
    const auto start = std::chrono::steady_clock::now();
    while (line_->carrier() && elapsedMs(start) < 1000) line_->write("still there?");
    EXPECT_FALSE(line_->carrier());
    EXPECT_LT(elapsedMs(start), 100);
    line_->write("gone");
    EXPECT_EQ(line_->pendingOutput(), 0u);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    FdLine waited(sv[0], true);
    ASSERT_TRUE(waited.open());
    ASSERT_TRUE(waited.carrier());
    ::close(sv[1]);
    waited.prepareWait();
    EXPECT_FALSE(waited.carrier());
}

TEST_F(SocketLine, PeerCloseDropsCarrierButKeepsItsLastBytesAndStopsWaking) {
    ASSERT_EQ(::write(peer_, "bye", 3), 3);
    closePeer();
    EXPECT_FALSE(line_->carrier());
    EXPECT_EQ(receiveAll(*line_), "bye");

    // A closed connection is always "readable"; a wait must not return at
    // once for it, or the door spins until its deadline.
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    const auto start = std::chrono::steady_clock::now();
    waiter.waitUntil(clock_.nowMs() + 80);
    EXPECT_GE(elapsedMs(start), 70);
}

TEST_F(SocketLine, LoweringDtrHangsUpTheCaller) {
    sendText(*line_, "NO CARRIER");
    line_->setDtr(false);
    EXPECT_FALSE(line_->carrier());
    char c;
    EXPECT_EQ(::read(peer_, &c, 1), 0);  // end of file, nothing of the pending text
    line_->send('x');
    EXPECT_TRUE(line_->outputEmpty());
}

TEST_F(SocketLine, PurgeDropsWhatWasNotYetSent) {
    sendText(*line_, "first ");
    line_->prepareWait();
    sendText(*line_, "purged");
    line_->purgeOutput();
    EXPECT_TRUE(line_->outputEmpty());
    sendText(*line_, "after");
    line_->prepareWait();
    EXPECT_EQ(readAvailable(peer_), "first after");
}

TEST_F(SocketLine, InputBeyondTheReceiveBufferOverrunsWithoutWakingWaitsForEver) {
    std::string flood;
    for (size_t i = 0; i < 4 * FdLine::kReceiveBufferSize; ++i) flood += static_cast<char>('a' + i % 26);
    ASSERT_EQ(::write(peer_, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    // The program is not reading now: the first wait takes the bytes in and
    // wakes for them, what overran wakes nothing, and the waits sleep.
    const TimeMs deadline = clock_.nowMs() + 80;
    int wakes = 0;
    while (clock_.nowMs() < deadline) {
        waiter.waitUntil(deadline);
        ++wakes;
    }
    EXPECT_LE(wakes, 3);
    EXPECT_EQ(line_->bufferedInput(), FdLine::kReceiveBufferSize);
    EXPECT_EQ(line_->droppedInput(), flood.size() - FdLine::kReceiveBufferSize);
    // The buffer holds the oldest bytes; what came after is lost.
    EXPECT_EQ(receiveAll(*line_), flood.substr(0, FdLine::kReceiveBufferSize));
    ASSERT_EQ(::write(peer_, "new", 3), 3);
    line_->prepareWait();
    EXPECT_EQ(receiveAll(*line_), "new");
}

// Bytes that arrive after the program looked (dataReady) and before its
// wait are taken in by the wait's preparation: they wake the wait as
// bytes on the descriptor would, and are not left for the next key.
TEST_F(SocketLine, BytesTakenInAsAWaitBeginsWakeIt) {
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    ASSERT_FALSE(line_->dataReady());
    ASSERT_EQ(::write(peer_, "k", 1), 1);
    const auto start = std::chrono::steady_clock::now();
    waiter.waitUntil(clock_.nowMs() + 3000);
    EXPECT_LT(elapsedMs(start), 1000);
    EXPECT_EQ(line_->receive(), 'k');
    // Nothing new: the next wait sleeps to its deadline.
    const auto again = std::chrono::steady_clock::now();
    waiter.waitUntil(clock_.nowMs() + 60);
    EXPECT_GE(elapsedMs(again), 50);
}

TEST(FdLineSigpipe, WritesToAGoneReaderNeverRaiseSigpipe) {
    DefaultSigpipe dflt;
    {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        FdLine line(sv[0], true);
        ASSERT_TRUE(line.open());
        ::close(sv[1]);
        sendText(line, "anyone there?");
        line.prepareWait();
        EXPECT_TRUE(line.outputEmpty());
        EXPECT_FALSE(line.carrier());
    }
    {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        FdLine line(in[0], out[1], true);
        ASSERT_TRUE(line.open());
        ::close(out[0]);
        sendText(line, "anyone there?");
        line.prepareWait();
        EXPECT_FALSE(line.carrier());
        ::close(in[1]);
    }
    sigset_t pendingSet;
    sigpending(&pendingSet);
    EXPECT_FALSE(sigismember(&pendingSet, SIGPIPE));
}

// Standard input and output style: two pipes, each one way.
class PipePairLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(in_), 0);
        ASSERT_EQ(::pipe(out_), 0);
        line_ = std::make_unique<FdLine>(in_[0], out_[1], true);
        ASSERT_TRUE(line_->open());
    }
    void TearDown() override {
        line_.reset();
        ::close(in_[1]);
        ::close(out_[0]);
    }
    SystemClock clock_;
    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    std::unique_ptr<FdLine> line_;
};

TEST_F(PipePairLine, QueuedOutputCountsTheBytesInThePipe) {
    sendText(*line_, "Hello\r\n");
    line_->prepareWait();
    EXPECT_EQ(line_->queuedOutput(), 7u);
    char buf[16];
    ASSERT_EQ(::read(out_[0], buf, sizeof buf), 7);
    EXPECT_EQ(line_->queuedOutput(), 0u);
}

TEST_F(PipePairLine, InputWakesAWaitWhileOutputIsStuck) {
    // More than the pipe holds but less than pipe plus transmit buffer.
    const size_t total = static_cast<size_t>(::fcntl(out_[1], F_GETPIPE_SZ)) + FdLine::kTransmitBufferSize / 2;
    for (size_t i = 0; i < total; ++i) line_->send('o');
    line_->prepareWait();
    ASSERT_GT(line_->pendingOutput(), 0u);

    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(in_[1], "k", 1), 1);
    });
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    const auto start = std::chrono::steady_clock::now();
    waiter.waitUntil(clock_.nowMs() + 3000);
    caller.join();
    EXPECT_LT(elapsedMs(start), 2000);
    EXPECT_EQ(line_->receive(), 'k');

    // And room on the output side wakes it too, and the rest goes out.
    std::string got;
    std::thread reader([&] { got = readAvailable(out_[0], 500, total); });
    while (!line_->outputEmpty()) waiter.waitUntil(clock_.nowMs() + 3000);
    reader.join();
    EXPECT_EQ(got, std::string(total, 'o'));
}

TEST_F(PipePairLine, EndOfInputIsCarrierLossAndDtrLetsGoOfTheOutput) {
    EXPECT_TRUE(line_->carrier());
    line_->setDtr(false);
    EXPECT_FALSE(line_->carrier());
    char c;
    EXPECT_EQ(::read(out_[0], &c, 1), 0);  // the reader sees end of file
}

// A program the door runs gets the caller on the same descriptor, in the
// mode the BBS handed it over; afterwards the door takes the line back and
// the caller is still there, bytes in order.
TEST_F(SocketLine, CloseLetsGoOfTheLineForAProgramAndOpenTakesItBack) {
    PollWaiter waiter(clock_);
    waiter.add(line_.get());
    sendText(*line_, "door ");
    line_->close();
    EXPECT_EQ(readAvailable(peer_), "door ");  // what was buffered went out first
    const int fd = doorFd_;
    ASSERT_GE(::fcntl(fd, F_GETFD), 0);  // still open
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(::write(fd, "program ", 8), 8);
    ASSERT_EQ(::write(peer_, "key", 3), 3);
    char c;
    ASSERT_EQ(::read(fd, &c, 1), 1);  // the program reads the caller too
    EXPECT_EQ(c, 'k');

    ASSERT_TRUE(line_->open());
    EXPECT_TRUE(line_->carrier());
    sendText(*line_, "door again");
    while (!line_->outputEmpty()) waiter.waitUntil(clock_.nowMs() + 1000);
    EXPECT_EQ(readAvailable(peer_), "program door again");
    EXPECT_EQ(receiveAll(*line_), "ey");
}

TEST(FdLineFlags, CloseGivesBackTheDescriptorsFlags) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    {
        FdLine line(sv[0], false);
        ASSERT_TRUE(line.open());
        EXPECT_NE(::fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);
        line.close();
        EXPECT_EQ(::fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_GE(::fcntl(sv[0], F_GETFD), 0);  // borrowed: still open
    ::close(sv[0]);
    ::close(sv[1]);
}

class PtySerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256];
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(slave_, &t), 0);
        cfsetspeed(&t, B2400);
        ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
        device_ = name;
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

TEST_F(PtySerialLine, OpensRawKeepsTheSpeedAndCarriesDataBothWays) {
    SerialLine line(device_);
    ASSERT_TRUE(line.open());
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CLOCAL), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    EXPECT_TRUE(line.carrier());  // a pty has no DCD: the connection counts
    ASSERT_EQ(::write(master_, "ATZ\r\x03", 5), 5);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 5; ++i) {
        if (!line.dataReady()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got += receiveAll(line);
    }
    EXPECT_EQ(got, "ATZ\r\x03");  // no line editing, ^C is a byte
    sendText(line, "OK\r\n");
    line.prepareWait();
    EXPECT_EQ(readAvailable(master_), "OK\r\n");  // no LF to CR LF expansion

    line.close();
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);  // the device's settings are back
}

TEST_F(PtySerialLine, HangUpOfTheOtherSideAndLoweredDtrDropCarrier) {
    SerialLine line(device_);
    ASSERT_TRUE(line.open());
    ::close(master_);
    master_ = -1;
    EXPECT_FALSE(line.carrier());

    SerialLine again(device_);
    // A pty whose master has gone cannot be opened again; on a line that
    // opens, lowering DTR drops carrier.
    if (again.open()) {
        again.setDtr(false);
        EXPECT_FALSE(again.carrier());
    }
}

TEST_F(PtySerialLine, LoweredDtrDropsCarrier) {
    SerialLine line(device_);
    ASSERT_TRUE(line.open());
    EXPECT_TRUE(line.carrier());
    line.setDtr(false);
    EXPECT_FALSE(line.carrier());
    line.setBreak(true);  // accepted or refused by the driver, never fatal
    line.setBreak(false);
}
