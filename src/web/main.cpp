// lantra-web: who is on which node of the board, on the web, read-only.
// Finds the board as the door does, reads its nodes with the door's own
// reader on a thread of its own, and serves the page, the JSON list and
// the event stream from one event loop until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "door/process_host.h"
#include "nodes/version.h"
#include "platform/cp437.h"
#include "web/board.h"
#include "web/node_list.h"
#include "web/options.h"
#include "web/server.h"
#include "web/watcher.h"

namespace {

using namespace lantra;

// Room for the connections asked for: the soft limit on descriptors goes up
// to the hard one; the limits come down when that is not enough.
void fitDescriptors(web::ServerLimits& limits) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &r);
        (void)::getrlimit(RLIMIT_NOFILE, &r);
    }
    // Kept for the board's files, the watch, the listener and the log.
    constexpr rlim_t kReserve = 32;
    const rlim_t room = r.rlim_cur > kReserve ? r.rlim_cur - kReserve : 1;
    if (static_cast<rlim_t>(limits.maxConnections) > room) {
        std::fprintf(stderr, "lantra-web: %llu descriptors allowed: at most %llu connections\n",
                     static_cast<unsigned long long>(r.rlim_cur), static_cast<unsigned long long>(room));
        limits.maxConnections = static_cast<int>(room);
    }
    if (limits.maxEventClients > limits.maxConnections) limits.maxEventClients = limits.maxConnections;
}

// Lines on stderr, whole: the watcher's thread and the loop both write.
class StderrLog final : public web::WebLog {
public:
    void line(const std::string& text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        std::fprintf(stderr, "lantra-web: %s\n", platform::cp437StringToUtf8(text).c_str());
    }

private:
    std::mutex lock_;
};

// A reading from the watcher's thread, handed to the server on its loop.
class ToTheLoop final : public web::BoardWatcher::Sink {
public:
    ToTheLoop(boost::asio::io_context& io, std::unique_ptr<web::Server>& server) : io_(io), server_(server) {}
    void take(web::Reading reading) override {
        boost::asio::post(io_, [this, reading = std::move(reading)]() mutable { server_->publish(std::move(reading)); });
    }

private:
    boost::asio::io_context& io_;
    std::unique_ptr<web::Server>& server_;
};

}  // namespace

int main(int argc, char** argv) {
    const door::ProcessContext context = door::processContext(argc, argv);
    std::string error;
    auto options = web::parseOptions(context.args, error);
    if (!options) {
        std::fprintf(stderr, "lantra-web: %s\n%s", error.c_str(), web::kUsage);
        return 2;
    }
    if (options->help) {
        std::printf("lantra-web (%s)\n%s", nodes::kProduct, web::kUsage);
        return 0;
    }
    if (options->version) {
        std::printf("lantra-web (%s)\n", nodes::kProduct);
        return 0;
    }
    web::BoardResult found = web::findBoard(context);
    if (!found.found) {
        std::fprintf(stderr, "lantra-web: %s\n", found.error.c_str());
        return 1;
    }
    fitDescriptors(options->server.limits);
    ::signal(SIGPIPE, SIG_IGN);

    StderrLog log;
    const std::string foundHow = found.board.foundHow;
    web::BoardWatcher watcher(std::move(found.board), options->watch, log);

    boost::asio::io_context io(1);
    web::NodeList list(std::to_string(::getpid()) + "." + std::to_string(::time(nullptr)));
    std::unique_ptr<web::Server> server;
    try {
        const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(options->address), options->port);
        server = std::make_unique<web::Server>(io, at, options->server, list, log);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lantra-web: cannot listen on %s:%u: %s\n", options->address.c_str(), options->port,
                     e.what());
        return 1;
    }
    server->publish(watcher.read());
    const auto at = server->endpoint();
    const std::string where = at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    log.line("serving " + std::to_string(list.reading().entries.size()) + " nodes (board of " + foundHow + "; changes seen " +
        (watcher.watching() ? "through inotify" : "by polling") + ")");
    // The line a supervisor or a test waits for.
    std::printf("listening on %s:%u\n", where.c_str(), at.port());
    std::fflush(stdout);

    ToTheLoop toTheLoop(io, server);
    watcher.start(toTheLoop);
    boost::asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](const boost::system::error_code&, int) {
        server->stop();
        io.stop();
    });
    io.run();
    watcher.stop();
    return 0;
}
