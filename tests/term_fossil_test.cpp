// The FOSSIL layer's sends on a real line: runs go to the line in pieces,
// each after waiting for room, so a caller who reads slowly gets every byte
// in order while the transmit buffer stays bounded.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line_fd.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "term/terminal.h"

using namespace lantra;

TEST(FossilSend, ALongSendToASlowCallerArrivesWholeAndTheBufferStaysBounded) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int peer = sv[1];
    platform::SystemClock clock;
    platform::PollWaiter waiter(clock);
    platform::CellScreen screen;
    platform::NullKeyboard keyboard;
    platform::FdLine line(sv[0], true);
    waiter.add(&line);
    term::Terminal t(clock, waiter, screen, keyboard, &line);
    t.state.doorActive = true;
    t.fossil.selectPort(0);
    ASSERT_TRUE(t.fossil.initFossil());

    std::string text(3 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 13 + i / 4099);
    std::string got;
    std::thread reader([&] {
        char buf[16384];
        while (got.size() < text.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    });
    // Runs of uneven sizes, some far longer than the transmit buffer.
    size_t most = 0;
    for (size_t at = 0, run = 1; at < text.size(); run = run * 7 % 300007 + 1) {
        const size_t n = std::min(run, text.size() - at);
        t.fossil.sendRemote(std::string_view(text).substr(at, n));
        at += n;
        most = std::max(most, line.pendingOutput());
    }
    t.fossil.drainOutput();
    reader.join();
    waiter.remove(&line);
    ::close(peer);

    ASSERT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), text.begin()).first - got.begin();
    EXPECT_LE(most, platform::FdLine::kTransmitBufferSize + term::Fossil::kSendPiece);
    EXPECT_GT(most, platform::FdLine::kTransmitBufferSize / 2);  // the reader was slow enough to fill it
}
