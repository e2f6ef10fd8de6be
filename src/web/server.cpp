/*
 * Serves the page, the JSON list and the event stream over HTTP with asynchronous handlers on one
 * io_context. Impl accepts sockets and gives each to a Connection, which reads a request, answers
 * it and reads the next; an event request moves the socket into an EventStream instead. publish
 * puts a new reading into the shared NodeList and queues the resulting events on every open
 * stream. The list, the counts and the sets of clients have no lock, so handlers and calls from
 * outside must run one at a time.
 */
#include "web/server.h"

#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "web/page.h"

namespace lantra::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Ends with an open frame-ancestors: handle() adds 'none' for the full page, or the allowed sites
// for the embedded one.
constexpr std::string_view kPageSecurity =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors ";
// A line that starts with a colon is a comment in an event stream: the browser drops it, but it
// keeps traffic on the connection.
constexpr std::string_view kHeartbeat = ": heartbeat\n\n";
// How soon a browser comes back after the stream broke.
constexpr std::string_view kStreamStart = "retry: 3000\n\n";

enum class Route { None, Page, Embed, Style, Script, Nodes, Events };

// Compares the whole path, so "/embed/" is not "/embed". The query must be cut off before the
// call.
Route route(std::string_view path) {
    static constexpr std::pair<std::string_view, Route> kRoutes[] = {
        {"/", Route::Page},          {"/embed", Route::Embed},     {"/lantra.css", Route::Style},
        {"/lantra.js", Route::Script}, {"/api/nodes", Route::Nodes}, {"/api/events", Route::Events},
    };
    for (const auto& [p, r] : kRoutes)
        if (p == path) return r;
    return Route::None;
}

bool isApi(Route r) { return r == Route::Nodes || r == Route::Events; }

// An If-None-Match that names etag (or "*").
bool matches(std::string_view ifNoneMatch, std::string_view etag) {
    if (ifNoneMatch.empty()) return false;
    if (ifNoneMatch == "*") return true;
    // A list of tags, maybe weak ("W/...") from a cache: the tag's bytes count.
    return ifNoneMatch.find(etag) != std::string_view::npos;
}

}  // namespace

class Connection;
class EventStream;

// Held by the Server, by each client and by the pending handlers, so it can outlive the Server
// until the last of them is gone. The list and the log are references and have to live at least as
// long.
class Server::Impl : public std::enable_shared_from_this<Impl> {
public:
    // These acceptor calls take no error_code and so throw: an address that is in use makes the
    // construction of the Server fail.
    Impl(asio::io_context& io, const tcp::endpoint& at, ServerOptions options, NodeList& list, WebLog& log)
        : acceptor_(io), options_(std::move(options)), list_(list), log_(log), heartbeat_(io) {
        acceptor_.open(at.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(at);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    }

    // Apart from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void begin() {
        accept();
        beatLater();
    }

    void stop();
    void publish(Reading reading);

    const ServerOptions& options() const { return options_; }
    const ServerLimits& limits() const { return options_.limits; }
    NodeList& list() { return list_; }
    WebLog& log() { return log_; }
    // The page for the current reading, drawn once per change.
    const std::string& page(PageKind kind);
    // The Access-Control-Allow-Origin value for a request's Origin, or empty.
    std::string allowedOrigin(std::string_view origin) const;
    std::string frameAncestors() const;

    Counts counts;
    // Plain pointers that own nothing: each client enters itself in its constructor and leaves in
    // its destructor, so what is in a set exists.
    std::set<Connection*> connections;
    std::set<EventStream*> streams;

private:
    void accept();
    void beatLater();

    tcp::acceptor acceptor_;
    ServerOptions options_;
    NodeList& list_;
    WebLog& log_;
    asio::steady_timer heartbeat_;
    // Tells an accept or heartbeat handler that was already due when stop() ran not to start
    // another round.
    bool stopped_ = false;
    // The etag of the reading that both pages_ were drawn from.
    std::string pageTag_;
    std::string pages_[2];
    // One text shared by all streams, so a heartbeat copies a pointer for each client, not the
    // bytes.
    std::shared_ptr<const std::string> heartbeatText_ = std::make_shared<const std::string>(kHeartbeat);

    friend class Server;
};

// One event client: the header, what it missed, then every event and the
// heartbeats, queued and written as the client takes them.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    // The Connection that hands over the socket still exists here, so the client counts as two
    // connections until that handler has returned.
    EventStream(std::shared_ptr<Server::Impl> server, beast::tcp_stream stream)
        : server_(std::move(server)), stream_(std::move(stream)) {
        ++server_->counts.connections;
        ++server_->counts.eventClients;
        server_->streams.insert(this);
        // What the kernel holds for a client that does not read is bounded
        // too, so memory stays flat however many stop reading.
        error_code ec;
        stream_.socket().set_option(asio::socket_base::send_buffer_size(server_->limits().streamSendBuffer), ec);
    }
    ~EventStream() {
        --server_->counts.connections;
        --server_->counts.eventClients;
        server_->streams.erase(this);
    }

    // The header has to be the first thing queued. Its write starts at once; the events that
    // follow wait in the queue and go out together in the next write. Needs a shared_ptr owner
    // already, as the handlers keep the stream alive.
    void begin(std::string header, const std::vector<EventText>& first) {
        send(std::make_shared<const std::string>(std::move(header) + std::string(kStreamStart)));
        for (const auto& e : first) send(e);
        watchClose();
    }

    // The limit covers what waits and what is being written. With a maxBehindBytes of 1000 and 900
    // queued, a text of 100 is still taken and one of 150 drops the client. After close() this
    // does nothing, so callers need not check.
    void send(const EventText& text) {
        if (closed_) return;
        if (queuedBytes_ + text->size() > server_->limits().maxBehindBytes) {
            // Too far behind: the client comes back with its last id and
            // gets what it missed then.
            ++server_->counts.dropped;
            {
                error_code ec;
                // Asked before close(), while the socket still has a peer; if there is none any
                // more, the log line shows "?".
                const auto peer = stream_.socket().remote_endpoint(ec);
                server_->log().line("an event client (" + (ec ? std::string("?") : peer.address().to_string()) +
                                       ") fell behind by more than " +
                                       std::to_string(server_->limits().maxBehindBytes) +
                                       " bytes and was let go; it comes back for what it missed");
            }
            // Reset, not closed: what the kernel still holds for it goes at once.
            error_code ec;
            stream_.socket().set_option(asio::socket_base::linger(true, 0), ec);
            close();
            return;
        }
        queue_.push_back(text);
        queuedBytes_ += text->size();
        if (!writing_) writeQueued();
    }

    // Ends the pending read and write with an error; their handlers call close() again, which
    // returns at the flag. The queue is not emptied here, because a write under way may still
    // refer to its texts.
    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

private:
    // Sends the whole queue as one write. Texts that arrive meanwhile are queued behind, so taking
    // remembers how many belong to this write: with 3 taken and 2 added, the handler removes 3 and
    // starts a write for the other 2. The written texts stay in the queue until then, since the
    // buffers point into them. One write at a time keeps the events in order and whole.
    void writeQueued() {
        writing_ = true;
        buffers_.clear();
        for (const auto& t : queue_) buffers_.emplace_back(asio::buffer(*t));
        const size_t taking = queue_.size();
        // The whole batch has to go out within sendTime; otherwise the write ends with an error
        // and the stream is closed.
        stream_.expires_after(server_->limits().sendTime);
        asio::async_write(stream_, buffers_, [self = shared_from_this(), taking](error_code ec, size_t) {
            self->writing_ = false;
            if (ec) return self->close();
            for (size_t i = 0; i < taking; ++i) {
                self->queuedBytes_ -= self->queue_.front()->size();
                self->queue_.pop_front();
            }
            if (!self->queue_.empty() && !self->closed_) self->writeQueued();
        });
    }

    // The client says nothing after its request; a read ends when it goes.
    void watchClose() {
        // Reads from the socket itself, not through stream_, so the time limit set for writes does
        // not end a client that is rightly silent. The pending read also holds the stream alive
        // between writes.
        stream_.socket().async_read_some(asio::buffer(scratch_), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->watchClose();
        });
    }

    std::shared_ptr<Server::Impl> server_;
    beast::tcp_stream stream_;
    std::deque<EventText> queue_;
    std::vector<asio::const_buffer> buffers_;
    // The sum of the sizes in queue_, changed with every push and pop.
    size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    char scratch_[512];
};

// One HTTP connection: requests one after the other (keep-alive), each
// answered from what the server holds; an event request hands the
// connection over to an EventStream.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Server::Impl> server, tcp::socket socket)
        : server_(std::move(server)), stream_(std::move(socket)), buffer_(server_->limits().maxRequestBytes) {
        ++server_->counts.connections;
        server_->connections.insert(this);
    }
    ~Connection() {
        --server_->counts.connections;
        server_->connections.erase(this);
    }

    // The first request has requestTime to arrive; later ones on the same connection have
    // keepAlive.
    void begin() { readRequest(server_->limits().requestTime); }

    void close() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

private:
    // A parser reads one message, so each request gets a new one. buffer_ stays, as it may already
    // hold the start of the next request. The body limit of 0 turns a request that announces a
    // body into an error, which onRequest answers.
    void readRequest(std::chrono::milliseconds within) {
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(server_->limits().maxRequestBytes));
        parser_->body_limit(0);
        stream_.expires_after(within);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
            self->onRequest(ec);
        });
    }

    void onRequest(error_code ec) {
        // The client has gone, was silent too long or was closed from here: nobody is left to
        // answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof) {
            return close();
        }
        if (ec) {
            // A request too large or not HTTP: said once, then closed.
            const bool tooLarge = ec == http::error::header_limit || ec == http::error::buffer_overflow;
            const bool hasBody = ec == http::error::body_limit || ec == http::error::unexpected_body;
            // After a failed parse it is unknown where the next request would begin, so the
            // connection cannot go on.
            keepAlive_ = false;
            return reply(tooLarge ? http::status::request_header_fields_too_large
                         : hasBody ? http::status::payload_too_large
                                   : http::status::bad_request,
                         "text/plain; charset=utf-8", "", false);
        }
        handle();
    }

    void handle() {
        const auto& req = parser_->get();
        keepAlive_ = req.keep_alive();
        const std::string_view target(req.target().data(), req.target().size());
        // Without a "?" find gives npos and substr keeps the whole target; "/api/nodes?x=1"
        // becomes "/api/nodes". Both views point into the request inside parser_, which stands
        // until the next readRequest.
        const std::string_view path = target.substr(0, target.find('?'));
        const Route r = route(path);
        origin_ = std::string(req[http::field::origin]);
        api_ = isApi(r);
        if (r == Route::None) return reply(http::status::not_found, "text/plain; charset=utf-8", "Not found\n", false);
        head_ = req.method() == http::verb::head;
        // A browser asks with OPTIONS before some requests from another site, which matters just
        // for the API; elsewhere OPTIONS gets the 405 below.
        if (req.method() == http::verb::options && api_) return preflight();
        if (req.method() != http::verb::get && !head_) {
            extra_ = {{"Allow", api_ ? "GET, HEAD, OPTIONS" : "GET, HEAD"}};
            return reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "Method not allowed\n",
                         false);
        }
        const std::string_view ifNoneMatch(req[http::field::if_none_match].data(),
                                           req[http::field::if_none_match].size());
        NodeList& list = server_->list();
        switch (r) {
        case Route::Page:
        case Route::Embed: {
            const PageKind kind = r == Route::Page ? PageKind::Full : PageKind::Embed;
            security_ = std::string(kPageSecurity) + (r == Route::Page ? "'none'" : server_->frameAncestors());
            // The pages and the JSON share the list's etag, since all are made from the same
            // reading.
            return conditional(ifNoneMatch, list.etag(), "text/html; charset=utf-8", server_->page(kind));
        }
        case Route::Style: return reply(http::status::ok, "text/css; charset=utf-8", std::string(styleSheet()), true);
        case Route::Script:
            return reply(http::status::ok, "text/javascript; charset=utf-8", std::string(script()), true);
        case Route::Nodes: return conditional(ifNoneMatch, list.etag(), "application/json", list.document());
        // A client that comes for the first time sends no Last-Event-ID; the text is then empty.
        case Route::Events: return startStream(std::string(req["Last-Event-ID"]));
        // Answered above already; named here so that the switch covers every Route.
        case Route::None: break;
        }
    }

    void conditional(std::string_view ifNoneMatch, const std::string& etag, std::string_view type,
                     const std::string& body) {
        extra_.push_back({"ETag", etag});
        if (matches(ifNoneMatch, etag)) return reply(http::status::not_modified, type, "", false);
        reply(http::status::ok, type, body, false);
    }

    // The answer to OPTIONS. Whether the site is allowed is said by addCommon, which runs for it
    // too because api_ is set. A browser may remember the answer for 86400 seconds, one day.
    void preflight() {
        extra_ = {{"Access-Control-Allow-Methods", "GET, HEAD"},
                  {"Access-Control-Allow-Headers", "Last-Event-ID, If-None-Match, Cache-Control"},
                  {"Access-Control-Max-Age", "86400"}};
        reply(http::status::no_content, "", "", false);
    }

    void addCommon(http::fields& f, bool cacheable) {
        // no-cache lets a browser keep the answer but makes it ask again each time, which the ETag
        // turns into a short 304.
        f.set(http::field::cache_control, cacheable ? "public, max-age=3600" : "no-cache");
        f.set("X-Content-Type-Options", "nosniff");
        f.set("Referrer-Policy", "no-referrer");
        if (!security_.empty()) f.set("Content-Security-Policy", security_);
        if (api_) {
            const std::string allowed = server_->allowedOrigin(origin_);
            if (!allowed.empty()) {
                f.set(http::field::access_control_allow_origin, allowed);
                // Without this a script on another site can read the answer but not its ETag.
                f.set(http::field::access_control_expose_headers, "ETag");
            }
            // When certain sites are listed, the headers depend on who asks, so a cache must keep
            // the answers apart by Origin, also for a site that was refused. With "*" they are the
            // same for everyone.
            if (!server_->options().allowedOrigins.empty() && allowed != "*") f.set(http::field::vary, "Origin");
        }
        // Last, so a header set for this one answer replaces a common one of the same name.
        for (const auto& [name, value] : extra_) f.set(name, value);
    }

    // The response is a member because async_write uses it until its handler runs. The next
    // request is read after that, so one answer at a time is under way.
    void reply(http::status status, std::string_view type, std::string body, bool cacheable) {
        res_ = {};
        res_.result(status);
        res_.version(11);
        res_.keep_alive(keepAlive_);
        if (!type.empty()) res_.set(http::field::content_type, beast::string_view(type.data(), type.size()));
        addCommon(res_, cacheable);
        const size_t length = body.size();
        if (!head_) res_.body() = std::move(body);
        // For HEAD the body is left out, but the length is still the one GET would give. 304 and
        // 204 have no body and get no length.
        if (status != http::status::not_modified && status != http::status::no_content) res_.content_length(length);
        stream_.expires_after(server_->limits().sendTime);
        http::async_write(stream_, res_, [self = shared_from_this()](error_code ec, size_t) {
            if (ec || !self->keepAlive_) return self->close();
            // Cleared for the next request; a policy or an Allow left here would go out with the
            // next answer.
            self->extra_.clear();
            self->security_.clear();
            self->head_ = false;
            self->readRequest(self->server_->limits().keepAlive);
        });
    }

    // Writes the header as plain text so that it goes through the same queue as the events. It has
    // no length, since the stream has no set end; the client sees the end when the connection
    // closes.
    void startStream(const std::string& lastEventId) {
        if (server_->counts.eventClients >= server_->limits().maxEventClients) {
            keepAlive_ = false;
            extra_ = {{"Retry-After", "10"}};
            return reply(http::status::service_unavailable, "text/plain; charset=utf-8",
                         "Too many event clients; try again later.\n", false);
        }
        http::response<http::empty_body> header;
        header.version(11);
        header.result(http::status::ok);
        header.set(http::field::content_type, "text/event-stream; charset=utf-8");
        addCommon(header, false);
        // After addCommon, to replace its Cache-Control: a proxy must not compress or otherwise
        // change the stream. The next header tells nginx not to hold events back.
        header.set(http::field::cache_control, "no-cache, no-transform");
        header.set("X-Accel-Buffering", "no");
        header.set(http::field::connection, "close");
        std::ostringstream text;
        text << header.base();
        // Takes off the time limit of the request, which would otherwise go along with the moved
        // stream.
        stream_.expires_never();
        // From here the socket belongs to the EventStream. This Connection starts nothing more and
        // goes when its handler returns.
        auto events = std::make_shared<EventStream>(server_, std::move(stream_));
        events->begin(text.str(), server_->list().start(lastEventId));
    }

    std::shared_ptr<Server::Impl> server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> res_;
    std::vector<std::pair<std::string, std::string>> extra_;
    std::string origin_, security_;
    bool keepAlive_ = false, head_ = false, api_ = false;
};

// One accept is pending at a time, and each handler starts the next, also after an error or a
// refusal. Over maxConnections the socket is closed without an answer and counted as refused.
void Server::Impl::accept() {
    acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
        if (self->stopped_) return;
        if (!ec) {
            if (self->counts.connections >= self->limits().maxConnections) {
                ++self->counts.refused;
                error_code ignored;
                socket.close(ignored);
            } else {
                // Small events go out at once instead of waiting to be joined with later data. A
                // failure here is passed over, as the connection works without it.
                socket.set_option(tcp::no_delay(true), ec);
                // No one else keeps the Connection: the read that begin() starts holds it.
                std::make_shared<Connection>(self, std::move(socket))->begin();
            }
        }
        self->accept();
    });
}

void Server::Impl::beatLater() {
    heartbeat_.expires_after(limits().heartbeat);
    heartbeat_.async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->stopped_) return;
        // A copy: a stream that closes while it is sent leaves the set.
        const std::vector<EventStream*> streams(self->streams.begin(), self->streams.end());
        for (EventStream* s : streams)
            if (self->streams.count(s)) s->send(self->heartbeatText_);
        self->beatLater();
    });
}

// The list takes the reading even when no stream is open, because the pages, the JSON and clients
// that come later are served from it.
void Server::Impl::publish(Reading reading) {
    const std::vector<EventText> events = list_.update(std::move(reading));
    if (events.empty()) return;
    const std::vector<EventStream*> streams(this->streams.begin(), this->streams.end());
    for (EventStream* s : streams)
        for (const auto& e : events)
            if (this->streams.count(s)) s->send(e);
}

// The flag goes first, so handlers that still run start nothing new. Clients leave the sets later,
// when their aborted handlers let go of them. A second call does no harm, which the destructor
// relies on after an explicit stop().
void Server::Impl::stop() {
    stopped_ = true;
    error_code ec;
    acceptor_.close(ec);
    heartbeat_.cancel();
    for (Connection* c : std::vector<Connection*>(connections.begin(), connections.end())) c->close();
    for (EventStream* s : std::vector<EventStream*>(streams.begin(), streams.end())) s->close();
}

// Both kinds are drawn together when the etag has changed, so one tag is enough for the two.
const std::string& Server::Impl::page(PageKind kind) {
    if (pageTag_ != list_.etag()) {
        pageTag_ = list_.etag();
        pages_[0] = pageHtml(list_.reading(), PageKind::Full);
        pages_[1] = pageHtml(list_.reading(), PageKind::Embed);
    }
    return pages_[kind == PageKind::Full ? 0 : 1];
}

std::string Server::Impl::allowedOrigin(std::string_view origin) const {
    for (const std::string& allowed : options_.allowedOrigins) {
        if (allowed == "*") return "*";
        if (!origin.empty() && allowed == origin) return allowed;
    }
    return {};
}

std::string Server::Impl::frameAncestors() const {
    if (options_.allowedOrigins.empty()) return "*";
    std::string list;
    for (const std::string& o : options_.allowedOrigins) list += (list.empty() ? "" : " ") + o;
    return list;
}

Server::Server(asio::io_context& io, const tcp::endpoint& at, ServerOptions options, NodeList& list, WebLog& log)
    : impl_(std::make_shared<Impl>(io, at, std::move(options), list, log)) {
    impl_->begin();
}

// Impl may live on after this, until the closed clients' handlers have run.
Server::~Server() { impl_->stop(); }

// The address really bound: with port 0 asked for, this shows the port the system chose.
tcp::endpoint Server::endpoint() const { return impl_->acceptor_.local_endpoint(); }
void Server::publish(Reading reading) { impl_->publish(std::move(reading)); }
void Server::stop() { impl_->stop(); }
Server::Counts Server::counts() const { return impl_->counts; }

}  // namespace lantra::web
