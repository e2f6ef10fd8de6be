// The HTTP side of lantra-web, on Boost.Beast over one Asio event loop:
// every connection, and every event stream, is a few asynchronous
// operations on that loop, not a thread. Fixed paths only (no part of a
// request names a file): / and /embed (the page), /lantra.css and
// /lantra.js, /api/nodes (the JSON list, with ETag and If-None-Match) and
// /api/events (the event stream: the whole list, then each node that
// changed, numbered for Last-Event-ID, a comment every 15 s). Everything
// else is 404. Limits: connections, event clients, the request's size and
// time; an event client that falls too far behind is let go, so a slow or
// stuck one never holds up the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "web/node_list.h"
#include "web/web_log.h"

namespace lantra::web {

struct ServerLimits {
    int maxConnections = 1000;   // all connections, event streams included
    int maxEventClients = 900;
    size_t maxRequestBytes = 8192;  // request line and headers; a GET has no body
    std::chrono::milliseconds requestTime{10000};  // to send a whole request
    std::chrono::milliseconds keepAlive{30000};    // idle between requests
    std::chrono::milliseconds sendTime{30000};     // for one write to be taken
    size_t maxBehindBytes = 1 << 20;  // queued for an event client
    int streamSendBuffer = 128 << 10;  // the kernel's share of that, per event client
    std::chrono::milliseconds heartbeat{15000};
};

struct ServerOptions {
    ServerLimits limits;
    // Origins allowed to read the API from their own pages (CORS); "*" for
    // any. /embed may be framed by these (by any site when none is given).
    std::vector<std::string> allowedOrigins;
};

class Server {
public:
    // log: what the server did of its own accord (a client let go).
    Server(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& at, ServerOptions options,
           NodeList& list, WebLog& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    boost::asio::ip::tcp::endpoint endpoint() const;
    // A new reading of the board; on the loop's thread.
    void publish(Reading reading);
    // Stops accepting and closes every connection.
    void stop();

    struct Counts {
        int connections = 0;
        int eventClients = 0;
        uint64_t refused = 0;  // connections closed at once: over the limit
        uint64_t dropped = 0;  // event clients let go: too far behind
    };
    Counts counts() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lantra::web
