// lantra-web on a generated board, for tests: the real program started
// with the board's environment, the address it listens on taken from its
// first line, and a small HTTP client and event-stream reader on real
// sockets (Boost.Beast parses what comes back).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/board_fixture.h"

namespace lantra::testing {

inline constexpr auto kWebPatience = std::chrono::seconds(10);

class WebProcess {
public:
    // args come after the program name; --listen 127.0.0.1:0 is added
    // unless args have a --listen of their own.
    WebProcess(const TempBoard& board, std::vector<std::string> args = {}, std::vector<std::string> extraEnv = {});
    ~WebProcess();
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then the exit code (-1 on time-out or a signal).
    int stop();
    // What the program wrote to stderr so far.
    std::string log();

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    uint16_t port_ = 0;
    std::string errText_;
};

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One request on a fresh connection; headers are "Name: value" lines.
// nullopt when no whole reply came within kWebPatience.
std::optional<HttpReply> httpRequest(uint16_t port, const std::string& method, const std::string& target,
                                     const std::vector<std::string>& headers = {});
// Raw bytes on a fresh connection, and everything read until the server
// closes it (or the time-out).
std::string rawExchange(uint16_t port, const std::string& bytes, std::chrono::milliseconds patience = kWebPatience);

struct ServerEvent {
    std::string event;  // empty for a comment
    std::string id;
    std::string data;
    std::string comment;
};

// An event-stream client: the response header, then one event at a time.
class EventClient {
public:
    explicit EventClient(uint16_t port, const std::vector<std::string>& headers = {});
    ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    // The response's status line and headers, as received.
    const std::string& head() const { return head_; }
    // The next event or comment block; nullopt when none came in time.
    std::optional<ServerEvent> next(std::chrono::milliseconds patience = kWebPatience);
    // The next event (comments skipped) for which done holds.
    std::optional<ServerEvent> nextWhere(const std::function<bool(const ServerEvent&)>& done,
                                         std::chrono::milliseconds patience);
    // Everything received so far, header included.
    const std::string& received() const { return all_; }
    int fd() const { return fd_; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string head_, pending_, all_;
};

int connectTo(uint16_t port);

}  // namespace lantra::testing
