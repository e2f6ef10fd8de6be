/*
 * Runs lantra-web as a child process with its output on pipes, and talks to it over loopback TCP.
 * The WebProcess constructor blocks until the program's first line gives the port, so a finished
 * object can be connected to at once. Pipe start-up, plain HTTP and event streams share one read
 * with a deadline; httpRequest parses what rawExchange gathered up to the close, while EventClient
 * keeps unparsed bytes between calls. Deadlines are fixed points in time, so a series of reads
 * shares one allowance instead of restarting it.
 */
#include "web/web_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <boost/beast/http.hpp>

namespace lantra::testing {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// Never negative, because poll takes a negative time-out as "wait for ever". Past the deadline it
// gives 0, so bytes that are already there are still read.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Reads what fd has within the deadline onto out; false at the end of the
// stream or on time-out.
bool readInto(int fd, std::string& out, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A hang-up also wakes poll, so a closed stream is noticed here at once and not by waiting out
    // the deadline.
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The caller owns the descriptor returned and closes it. A refused connection gives -1; only a
// failure to make the socket throws.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

WebProcess::WebProcess(const TempBoard& board, std::vector<std::string> args, std::vector<std::string> extraEnv) {
    // Only a separate "--listen" argument counts. Port 0 lets the kernel pick a free port, so
    // servers running side by side do not collide.
    if (std::find(args.begin(), args.end(), "--listen") == args.end()) {
        args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    }
    args.insert(args.begin(), LANTRA_WEB_BINARY);
    std::vector<std::string> env = boardEnvironment(board.board, {"PATH=/usr/bin:/bin"});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // Both pointer arrays are built before fork, which leaves the child only system calls to make
    // before execve.
    const std::vector<char*> argv = execPointers(args), envp = execPointers(env);
    int out[2], err[2];
    // O_CLOEXEC closes the pipe ends at execve, but the copies dup2 makes on 1 and 2 do not
    // inherit the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Started where no CONFIG.RA is, so RA is what finds the board.
        if (::chdir(board.board.dir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    std::string line;
    const auto deadline = Clock::now() + kWebPatience;
    // A program that dies early closes its stdout, which ends this loop without the full wait.
    while (line.find('\n') == std::string::npos && readInto(out_, line, deadline)) {
    }
    const size_t colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
        throw std::runtime_error("lantra-web did not start: " + line + log());
    }
    port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

WebProcess::~WebProcess() {
    stop();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

int WebProcess::stop() {
    // A second call, such as the destructor's after a test has called stop itself, signals nothing
    // and returns -1, not the earlier exit code.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kWebPatience;
    int status = 0;
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once reaped, the number may be given to another process, so it must not be signalled
            // again.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

std::string WebProcess::log() {
    // Non-blocking, so the read ends when the pipe is empty and not when the program exits. The
    // text accumulates: each call returns everything since the start.
    if (err_ >= 0) {
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(err_, buf, sizeof buf)) > 0) errText_.append(buf, static_cast<size_t>(n));
    }
    return errText_;
}

std::optional<HttpReply> httpRequest(uint16_t port, const std::string& method, const std::string& target,
                                     const std::vector<std::string>& headers) {
    // "Connection: close" has the server end the connection after its reply, which is what
    // rawExchange waits for.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    request += "\r\n";
    const std::string bytes = rawExchange(port, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    // A HEAD reply may state a Content-Length but has no body; without skip the parser would wait
    // for one.
    if (method == "HEAD") parser.skip(true);
    boost::system::error_code ec;
    size_t used = 0;
    while (used < bytes.size() && !parser.is_done()) {
        const size_t n = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (ec == http::error::need_more) break;
        if (ec) return std::nullopt;
        used += n;
    }
    if (!parser.is_done()) {
        // A body with neither length nor chunks ends with the connection; one shorter than its
        // Content-Length is an error here.
        parser.put_eof(ec);
        if (ec) return std::nullopt;
    }
    HttpReply reply;
    const auto& res = parser.get();
    reply.status = static_cast<int>(res.result_int());
    // When a header is repeated, the last value stays.
    for (const auto& f : res) reply.headers[lower(std::string(f.name_string()))] = std::string(f.value());
    reply.body = res.body();
    return reply;
}

std::string rawExchange(uint16_t port, const std::string& bytes, std::chrono::milliseconds patience) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A server may answer and close before it has taken the whole request, so a failed send
        // still goes on to read the reply.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    const auto deadline = Clock::now() + patience;
    while (readInto(fd, got, deadline)) {
    }
    ::close(fd);
    return got;
}

EventClient::EventClient(uint16_t port, const std::vector<std::string>& headers) : fd_(connectTo(port)) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to lantra-web");
    std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    request += "\r\n";
    (void)!::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = Clock::now() + kWebPatience;
    while (pending_.find("\r\n\r\n") == std::string::npos && readSome(deadline)) {
    }
    const size_t end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) throw std::runtime_error("no event-stream header: " + pending_);
    head_ = pending_.substr(0, end + 4);
    // Bytes after the blank line already belong to the first event and stay for next().
    pending_.erase(0, end + 4);
}

EventClient::~EventClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool EventClient::readSome(Clock::time_point deadline) {
    const size_t before = pending_.size();
    if (!readInto(fd_, pending_, deadline)) return false;
    all_.append(pending_, before, std::string::npos);
    return true;
}

std::optional<ServerEvent> EventClient::next(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        // Buffered blocks are served before the socket is read. On a time-out a partial block
        // stays in pending_ for the next call.
        const size_t end = pending_.find("\n\n");
        if (end != std::string::npos) {
            const std::string block = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            ServerEvent e;
            size_t at = 0;
            while (at <= block.size()) {
                size_t nl = block.find('\n', at);
                if (nl == std::string::npos) nl = block.size();
                const std::string line = block.substr(at, nl - at);
                at = nl + 1;
                const size_t colon = line.find(':');
                const std::string field = line.substr(0, colon);
                std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
                // One space after the colon belongs to the format; further ones are data. ":
                // heartbeat" has an empty field name and so becomes a comment.
                if (!value.empty() && value[0] == ' ') value.erase(0, 1);
                if (field.empty()) e.comment += value;
                else if (field == "event") e.event = value;
                else if (field == "id") e.id = value;
                else if (field == "data") e.data += (e.data.empty() ? "" : "\n") + value;
            }
            return e;
        }
        if (!readSome(deadline)) return std::nullopt;
    }
}

std::optional<ServerEvent> EventClient::nextWhere(const std::function<bool(const ServerEvent&)>& done,
                                                  std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto e = next(left);
        if (!e) return std::nullopt;
        // done sees only named events, so it may parse their data without meeting a heartbeat.
        if (!e->event.empty() && done(*e)) return e;
    }
}

}  // namespace lantra::testing
