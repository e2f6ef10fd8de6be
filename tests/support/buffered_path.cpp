/*
 * Relays bytes between a door and a test's caller, at a fixed speed towards the caller and at once
 * the other way. The relay thread reads the door into queue_ while there is room and sends from
 * its front as much as the credit earned by elapsed time allows. Delivered chunks are stamped in
 * deliveries_, so a test can set deliveredAt() against lastKey(). mutex_ guards what the thread
 * shares with those queries.
 */
#include "support/buffered_path.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <utility>

namespace lantra::testing {

namespace {

// The relay's own look at the clock while bytes wait for the line.
constexpr int kTickMs = 5;
// Credit the line gathers while it has nothing to carry: a line never
// sends faster than its speed, whatever the relay's wake-ups.
constexpr double kMostCreditS = 0.05;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

BufferedPath::BufferedPath(int bytesPerSecond, size_t queueBytes)
    : bytesPerSecond_(bytesPerSecond), queueBytes_(queueBytes) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, door_) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller_) != 0)
        throw std::runtime_error("socketpair");
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) throw std::runtime_error("eventfd");
    // Started last: run() uses the sockets and the eventfd, and also the mutex and queue, which
    // are declared after thread_ and would not exist yet in the initialiser list.
    thread_ = std::thread([this] { run(); });
}

BufferedPath::~BufferedPath() {
    const uint64_t one = 1;
    // Wakes the relay from a poll() that may have no time-out. Should this fail, join() could wait
    // for good, hence the terminate.
    if (::write(stop_, &one, sizeof one) != sizeof one) std::terminate();
    thread_.join();
    closeFd(stop_);
    for (int* fd : {&door_[0], &door_[1], &caller_[0], &caller_[1]}) closeFd(*fd);
}

int BufferedPath::takeDoorEnd() { return std::exchange(door_[1], -1); }
int BufferedPath::takeCallerEnd() { return std::exchange(caller_[1], -1); }

std::optional<BufferedPath::KeyMark> BufferedPath::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

// Finds the first chunk whose end lies past offset. With chunks ending at 10 and 25, byte 9 came
// with the first, byte 10 with the second, and byte 25 is not there yet.
std::optional<BufferedPath::Clock::time_point> BufferedPath::deliveredAt(size_t offset) const {
    std::lock_guard lock(mutex_);
    const auto it = std::upper_bound(deliveries_.begin(), deliveries_.end(), offset,
                                     [](size_t o, const Delivery& d) { return o < d.end; });
    if (it == deliveries_.end()) return std::nullopt;
    return it->at;
}

size_t BufferedPath::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::string BufferedPath::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void BufferedPath::run() {
    int& door = door_[0];
    int& caller = caller_[0];
    bool doorGone = false;
    double credit = 0;
    auto last = Clock::now();
    char buf[4096];
    for (;;) {
        size_t waiting;
        {
            std::lock_guard lock(mutex_);
            waiting = queue_.size();
        }
        // What the door sent is all delivered once it hangs up: the caller
        // sees the end of the line then.
        if (doorGone && waiting == 0) closeFd(caller);
        pollfd p[3] = {{stop_, POLLIN, 0},
                       {door, static_cast<short>(waiting < queueBytes_ && !doorGone ? POLLIN : 0), 0},
                       {caller, POLLIN, 0}};
        // Growing credit wakes no descriptor, so waiting bytes need the tick; with an empty queue
        // the relay sleeps until something happens on a descriptor.
        if (::poll(p, 3, waiting > 0 ? kTickMs : -1) < 0 && errno != EINTR) return;
        if (p[0].revents) return;
        const auto now = Clock::now();
        // At 1000 bytes a second 5 ms earn 5 bytes, and saved credit stops at 50. The floor of 1
        // is for slow lines: at 10 bytes a second the cap would be 0.5 and no byte could go out.
        credit = std::min(credit + bytesPerSecond_ * std::chrono::duration<double>(now - last).count(),
                          std::max(1.0, bytesPerSecond_ * kMostCreditS));
        last = now;

        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(door, buf, std::min(sizeof buf, queueBytes_ - waiting));
            if (n > 0) {
                std::lock_guard lock(mutex_);
                queue_.append(buf, static_cast<size_t>(n));
                taken_ += static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                doorGone = true;
            }
        }
        if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(caller, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                if (!doorGone && ::send(door, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n)
                    lastKey_ = KeyMark{Clock::now(), taken_};
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The caller hung up: so does the line to the door.
                closeFd(caller);
                closeFd(door);
                std::lock_guard lock(mutex_);
                queue_.clear();
                doorGone = true;
            }
        }
        if (caller < 0) {
            if (door < 0) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        // Whole bytes go out and the fraction stays: a credit of 7.9 allows 7 and keeps 0.9 for
        // the next turn.
        const size_t allowed = std::min(queue_.size(), static_cast<size_t>(credit));
        if (allowed == 0) continue;
        // The lock is held here, so a full caller socket must not block; unsent bytes stay in
        // queue_.
        const ssize_t n = ::send(caller, queue_.data(), allowed, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) continue;
        const size_t sent = static_cast<size_t>(n);
        delivered_.append(queue_, 0, sent);
        queue_.erase(0, sent);
        deliveries_.push_back({delivered_.size(), Clock::now()});
        credit -= static_cast<double>(sent);
    }
}

}  // namespace lantra::testing
