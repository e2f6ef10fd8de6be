// Reads the board again whenever its node files change: inotify on the
// directories that hold them (the BBS directory, the semaphore directory,
// the directories the semaphore rules name, the home with SEMAFORE.QX),
// and a poll besides, for what no directory event shows (a "?" rule's file
// growing old, a share written by another machine). The reading runs on a
// thread of its own, so a slow disk never holds up the web server; each
// reading goes to the sink, which passes it on to the server's thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/node_data.h"
#include "nodes/semaphore.h"
#include "platform/clock.h"
#include "web/board.h"
#include "web/web_log.h"
#include "web/node_list.h"

namespace lantra::web {

struct WatchOptions {
    nodes::Viewer viewer;
    // Poll interval: with inotify, for what it cannot see; without it (or
    // with pollOnly), the only way to see changes.
    int pollMs = 1000;
    bool pollOnly = false;
};

class BoardWatcher {
public:
    // Where each new reading goes, on the watcher's thread.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void take(Reading reading) = 0;
    };

    // log: activity files that cannot be read, watch failures.
    BoardWatcher(Board board, WatchOptions options, WebLog& log);
    ~BoardWatcher();
    BoardWatcher(const BoardWatcher&) = delete;
    BoardWatcher& operator=(const BoardWatcher&) = delete;

    // One reading of the board, on the caller's thread (before start).
    Reading read();
    // Reads on its own thread from now on; every reading that differs from
    // the one before goes to sink.
    void start(Sink& sink);
    void stop();
    // True when changes are seen through inotify.
    bool watching() const { return inotifyFd_ >= 0; }

private:
    class Host;
    void run();
    void loadRules();
    void watchDirectories();
    // Drains the inotify queue; true when anything happened.
    bool drainEvents();

    Board board_;
    WatchOptions options_;
    WebLog& log_;
    platform::SystemClock clock_;
    nodes::SemaphoreRules rules_;
    std::unique_ptr<Host> host_;
    nodes::NodeData nodes_;
    int inotifyFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::vector<std::string> watched_;  // host directories with a watch
    std::string rulesFile_;             // host path of SEMAFORE.QX
    Reading last_;
    std::thread thread_;
    Sink* sink_ = nullptr;
};

}  // namespace lantra::web
