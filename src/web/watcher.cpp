/*
 * Turns changes on disk into fresh readings of the board. The constructor and an early read() run
 * on the caller's thread; start() then leaves the work to one thread in run(), which sleeps on a
 * stop pipe and the inotify descriptor until a burst of events has settled or the periodic poll is
 * due. It then reloads the rules if their file changed, renews the watches, reads the nodes and
 * hands the result to the sink if it differs from last_. rules_, watched_ and last_ have no lock,
 * so nothing else may touch them between start() and stop().
 */
#include "web/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace lantra::web {

namespace {

// Changes come in bursts (a record, then the busy file, then the activity
// file): the reading waits this long after the first event of a burst.
constexpr int kSettleMs = 25;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Gives "/a" for "/a/b", "/" for "/x" (a leading slash is kept) and "." for a name without a
// slash.
std::string parentDir(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What tells one version of a file from the next.
std::string fileStamp(const std::string& path) {
    struct stat st {};
    // A missing file gives an empty stamp, unlike that of any existing file, so its coming and its
    // going both count as a change.
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// The pause between attempts at an activity file ends early when the
// watcher is stopped; failures go to the program's log.
class BoardWatcher::Host final : public nodes::NodeReadHost {
public:
    explicit Host(BoardWatcher& w) : w_(w) {}
    void pauseMs(int ms) override {
        // stop() leaves its byte unread in the pipe, so this pause and later ones end at once.
        pollfd p{w_.stopPipe_[0], POLLIN, 0};
        (void)::poll(&p, 1, ms);
    }
    void log(const std::string& text) override { w_.log_.line(text); }

private:
    BoardWatcher& w_;
};

BoardWatcher::BoardWatcher(Board board, WatchOptions options, WebLog& log)
    : board_(std::move(board)),
      options_(options),
      log_(log),
      rules_(board_.files, clock_),
      host_(std::make_unique<Host>(*this)),
      nodes_(board_.files, board_.boardFiles.nodeFiles(), options_.viewer, rules_, *host_) {
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    rulesFile_ = board_.files.hostPath(board_.homeDir + "SEMAFORE.QX");
    // Comes before watchDirectories(), which takes some of its directories from the rules.
    loadRules();
    if (!options_.pollOnly) {
        inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd_ < 0) log_.line(std::string("inotify: ") + std::strerror(errno) + "; polling every " +
                                 std::to_string(options_.pollMs) + " ms instead");
        watchDirectories();
    }
}

BoardWatcher::~BoardWatcher() {
    // The thread polls the descriptors closed below, so it must be joined first.
    stop();
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

void BoardWatcher::loadRules() {
    rules_.load(board_.homeDir + "SEMAFORE.QX");
}

void BoardWatcher::watchDirectories() {
    if (inotifyFd_ < 0) return;
    std::vector<std::string> dirs = {
        parentDir(board_.files.hostPath(board_.boardFiles.nodeFiles().nodeStatus())),
        parentDir(board_.files.hostPath(board_.boardFiles.nodeFiles().busy(1))),
        parentDir(rulesFile_),
    };
    for (const nodes::SemaphoreRule& rule : rules_.rules()) {
        if (rule.filePart.empty()) continue;
        std::string name = rule.filePart;
        std::replace(name.begin(), name.end(), '$', '1');
        dirs.push_back(parentDir(board_.files.hostPath(name)));
    }
    for (const std::string& dir : dirs) {
        // A directory that does not exist yet stays out of watched_ and is tried again at the next
        // reading. After watched_ was cleared, adding a watch that still stands just returns its
        // old descriptor.
        if (std::find(watched_.begin(), watched_.end(), dir) != watched_.end() || !isDirectory(dir)) continue;
        if (::inotify_add_watch(inotifyFd_, dir.c_str(), kWatchMask) >= 0) {
            watched_.push_back(dir);
        } else {
            log_.line("inotify on " + dir + ": " + std::strerror(errno) + "; seen by the poll only");
        }
    }
}

bool BoardWatcher::drainEvents() {
    bool any = false;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
        if (n <= 0) break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            // A directory that went away is watched again when it comes back.
            if (e->mask & IN_IGNORED) watched_.clear();
            // len counts the padded name: a 16-byte header with len 16 puts the next event 32
            // bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return any;
}

Reading BoardWatcher::read() {
    Reading reading;
    reading.systemName = board_.config.systemName();
    // One read of each directory for the whole board.
    const platform::DosFiles::ListingPass pass(board_.files);
    for (int node = 1;; ++node) {
        nodes::NodeEntry entry = nodes_.entry(node);
        if (entry.kind == nodes::NodeEntry::Kind::Unused) break;
        reading.entries.push_back(std::move(entry));
    }
    // The baseline for run(): what a read() before start() returned is not sent to the sink again.
    last_ = reading;
    return reading;
}

void BoardWatcher::start(Sink& sink) {
    sink_ = &sink;
    thread_ = std::thread([this] { run(); });
}

void BoardWatcher::stop() {
    if (!thread_.joinable()) return;
    const char b = 1;
    (void)!::write(stopPipe_[1], &b, 1);
    thread_.join();
}

void BoardWatcher::run() {
    std::string rulesStamp = fileStamp(rulesFile_);
    const platform::TimeMs pollMs = std::max(options_.pollMs, 10);
    platform::TimeMs nextPoll = clock_.nowMs() + pollMs;
    platform::TimeMs settleUntil = platform::kNever;
    for (;;) {
        const platform::TimeMs now = clock_.nowMs();
        const platform::TimeMs due = std::min(nextPoll, settleUntil);
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
        // A due time already past gives 0; with one more than 60 s away the wait ends early and
        // the loop goes round again.
        const int timeout = static_cast<int>(std::clamp<platform::TimeMs>(due - now, 0, 60000));
        const int ready = ::poll(fds, inotifyFd_ >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        // Set by the first event of a burst and not moved by later ones, so steady writing cannot
        // put the reading off: events at 1000, 1010 and 1020 ms are read at 1025.
        if (inotifyFd_ >= 0 && (fds[1].revents & POLLIN) && drainEvents() && settleUntil == platform::kNever)
            settleUntil = clock_.nowMs() + kSettleMs;
        const platform::TimeMs t = clock_.nowMs();
        if (t < nextPoll && t < settleUntil) continue;
        settleUntil = platform::kNever;
        nextPoll = t + pollMs;
        if (const std::string stamp = fileStamp(rulesFile_); stamp != rulesStamp) {
            rulesStamp = stamp;
            loadRules();
        }
        // Comes before the reading, so that a change made while read() runs leaves an event behind
        // and brings another reading.
        watchDirectories();
        // Copied first, as read() overwrites last_.
        const Reading before = last_;
        Reading reading = read();
        if (reading != before) sink_->take(std::move(reading));
    }
}

}  // namespace lantra::web
