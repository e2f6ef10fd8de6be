// lantra-web as a sysop and a browser meet it: the real program on a
// generated board, on a real socket. The list against the board, the page
// without its script, the event stream (the whole list, each change, a
// reconnect with Last-Event-ID, the heartbeat), the paths that are not
// there, the limits, CORS, what is never served, and that it writes nothing.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "web/web_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventClient;
using testing::HttpReply;
using testing::TempBoard;
using testing::WebProcess;
using testing::httpRequest;

// The array starts at node 1, so node n is at index n - 1. A reply without "nodes" throws, which
// fails the test.
json nodesOf(const HttpReply& r) { return json::parse(r.body).at("nodes"); }

// Any status counts as a reply, 304 and 404 included; only a missing one throws. Callers can
// therefore use the result without checking it first.
HttpReply get(const WebProcess& web, const std::string& target, const std::vector<std::string>& headers = {}) {
    auto r = httpRequest(web.port(), "GET", target, headers);
    if (!r) throw std::runtime_error("no reply to GET " + target);
    return *r;
}

// The built-in board as the door's list shows it to a sysop without
// SHOWSYS: node 8's caller is hidden, so it shows as idle.
TEST(WebApi, NodesAreTheBoardAsTheListShowsThem) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    // One start of the program for each set of options, with the whole JSON objects expected for
    // nodes 1 and 8. Whole objects are compared, so a key too many fails as surely as a wrong
    // value.
    struct Variant {
        const char* name;
        std::vector<std::string> args;
        json node1, node8;
    } variants[] = {
        {"names", {},
         {{"node", 1}, {"status", "caller"}, {"busy", true}, {"name", "Tess Tester"}, {"city", "Lund, Sweden"},
          {"speed", 38400}, {"calls", 17}, {"quiet", false}, {"activity", "In a door or external utility"}},
         {{"node", 8}, {"status", "idle"}, {"busy", false}, {"activity", "Waiting for a caller "}}},
        {"handles", {"--handles"},
         {{"node", 1}, {"status", "caller"}, {"busy", true}, {"name", "Tess"}, {"city", "Lund, Sweden"},
          {"speed", 38400}, {"calls", 17}, {"quiet", false}, {"activity", "In a door or external utility"}},
         {{"node", 8}, {"status", "idle"}, {"busy", false}, {"activity", "Waiting for a caller "}}},
        {"hidden shown", {"--show-hidden"},
         {{"node", 1}, {"status", "caller"}, {"busy", true}, {"name", "Tess Tester"}, {"city", "Lund, Sweden"},
          {"speed", 38400}, {"calls", 17}, {"quiet", false}, {"activity", "In a door or external utility"}},
         {{"node", 8}, {"status", "caller"}, {"busy", true}, {"name", "Sam Sysop"}, {"city", "Lund, Sweden"},
          {"speed", 0}, {"calls", 999}, {"quiet", false}, {"activity", "Looking after the board"}}},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // Each variant gets its own server on the same board; it is stopped at the end of the
        // round, before the next one starts.
        WebProcess web(board, v.args);
        const HttpReply r = get(web, "/api/nodes");
        EXPECT_EQ(200, r.status);
        EXPECT_EQ("application/json", r.header("content-type"));
        const json doc = json::parse(r.body);
        EXPECT_EQ("Lantra Test BBS", doc["system"]);
        const json nodes = doc["nodes"];
        // The checks below index up to nodes[11], which on a const json array is undefined when
        // the element is missing, so a wrong count has to end the test here.
        ASSERT_EQ(12u, nodes.size());
        EXPECT_EQ(v.node1, nodes[0]);
        // The idle object has no name, city or speed, so a hidden caller whose details slipped
        // through would make this comparison fail.
        EXPECT_EQ(v.node8, nodes[7]);
        // The table below has real names and belongs to the run without options; the other two
        // runs are judged on nodes 1 and 8 alone.
        if (std::string(v.name) != "names") continue;
        // The rest of the board, each kind of node once.
        const std::map<int, std::pair<std::string, std::string>> shown = {
            {2, {"Anna Berg", "Reading the news"}},
            {3, {"Bo Ek", "Up- or downloading files"}},
            {4, {"", "Running the nightly maintenance"}},
            {6, {"Carl Dahl", "RemoteAccess Status Description: Testing"}},
            {7, {"Nils Nyman", "Is a new user logging on"}},
            {9, {"", "The mailer is waiting for calls on node 9"}},
            {10, {"", "Waiting for a caller "}},
            {11, {"Eva Lind", "Chatting with the SysOp."}},
            {12, {"Per Holm", "RemoteAccess userstatus unknown.."}},
        };
        // An empty first text means that no caller is expected: the status must then be "idle" and
        // the name is not looked at. Nodes 1, 5 and 8 are left out because they are compared as
        // whole objects.
        for (const auto& [node, texts] : shown) {
            SCOPED_TRACE("node " + std::to_string(node));
            const json& n = nodes[node - 1];
            EXPECT_EQ(node, n["node"]);
            EXPECT_EQ(texts.first.empty() ? "idle" : "caller", n["status"]);
            if (!texts.first.empty()) {
                EXPECT_EQ(texts.first, n["name"]);
            }
            EXPECT_EQ(texts.second, n["activity"]);
        }
        EXPECT_EQ(json({{"node", 5}, {"status", "logging-on"}, {"busy", true}, {"activity", ""}}), nodes[4]);
        // Index 1 is node 2 and index 10 is node 11. With node 1's false and 38400 above, quiet is
        // seen both ways and speed both as zero and as a real figure.
        EXPECT_EQ(true, nodes[1]["quiet"]);
        EXPECT_EQ(0, nodes[10]["speed"]);
    }
}

TEST(WebApi, ETagAnswersPollersWithNotModifiedUntilANodeChanges) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    WebProcess web(board);
    const HttpReply first = get(web, "/api/nodes");
    const std::string tag = first.header("etag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ("no-cache", first.header("cache-control"));
    // The tag just received means the client is up to date, so the answer is 304 with an empty
    // body. A tag the server did not give out must bring the full list.
    EXPECT_EQ(304, get(web, "/api/nodes", {"If-None-Match: " + tag}).status);
    EXPECT_EQ("", get(web, "/api/nodes", {"If-None-Match: " + tag}).body);
    EXPECT_EQ(200, get(web, "/api/nodes", {"If-None-Match: \"other\""}).status);
    const auto head = httpRequest(web.port(), "HEAD", "/api/nodes");
    ASSERT_TRUE(head);
    // HEAD has to state the length GET would send while sending no body. The two can be compared
    // because the board has not been touched between the requests.
    EXPECT_EQ(std::to_string(first.body.size()), head->header("content-length"));
    EXPECT_EQ("", head->body);

    testing::writeFile(board.board.activityFile(3), "Reading the rules\r\n");
    HttpReply now;
    const auto deadline = std::chrono::steady_clock::now() + testing::kWebPatience;
    // The server notices the file in its own time, so the old tag is sent again until the answer
    // is no longer 304. If the deadline passes first, the status is still 304 and the assertion
    // after the loop fails.
    do {
        now = get(web, "/api/nodes", {"If-None-Match: " + tag});
    } while (now.status == 304 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(200, now.status);
    EXPECT_NE(tag, now.header("etag"));
    // Index 2 is node 3. The line ending written to the file must not show up in the text.
    EXPECT_EQ("Reading the rules", nodesOf(now)[2]["activity"]);
}

// Throws when the data is empty or not JSON, so it is meant for named events. The predicates below
// can use it because nextWhere drops blocks without an event name before calling them.
json dataOf(const testing::ServerEvent& e) { return json::parse(e.data); }

TEST(WebEvents, TheStreamStartsWithTheListThenSendsEachNodeThatChanged) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    WebProcess web(board);
    EventClient client(web.port());
    EXPECT_NE(std::string::npos, client.head().find("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::string::npos, client.head().find("Content-Type: text/event-stream; charset=utf-8\r\n"));
    EXPECT_NE(std::string::npos, client.head().find("X-Accel-Buffering: no\r\n"));
    EXPECT_NE(std::string::npos, client.head().find("Cache-Control: no-cache, no-transform\r\n"));
    // Accepting everything still skips blocks without an event name, such as a comment or a lone
    // retry line, so this is the first real event on the stream.
    auto first = client.nextWhere([](const auto&) { return true; }, testing::kWebPatience);
    ASSERT_TRUE(first);
    EXPECT_EQ("nodes", first->event);
    // One JSON shape: the stream's list is /api/nodes, byte for byte.
    EXPECT_EQ(get(web, "/api/nodes").body, first->data);
    // The event parser ignores retry fields, so the check has to look at the raw text received.
    EXPECT_NE(std::string::npos, client.received().find("retry: "));

    // A caller logs on at idle node 10: record, busy file, activity file.
    door::NodeStatusRecord rec = tools::readNodeRecord(board.board, 10).value();
    // The record is read first and changed in place, so the fields not set here keep the values
    // the board was generated with.
    rec.setName("Ulla Ulf");
    rec.setCity("Umea");
    rec.setStatus(2);
    // The record goes in before the busy file. In the other order the server could see a busy node
    // with the old name, and the test would take that half-finished state as the change.
    ASSERT_TRUE(tools::writeNodeRecord(board.board, 10, rec));
    testing::writeFile(board.board.busyFile(10), "");
    // Taken after both writes. The time is only printed; the limit that can fail the test is the
    // patience given to nextWhere.
    const auto changedAt = std::chrono::steady_clock::now();
    auto change = client.nextWhere([](const auto& e) { return dataOf(e)["node"] == 10; }, testing::kWebPatience);
    ASSERT_TRUE(change);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changedAt);
    std::cout << "node change seen after " << took.count() << " ms\n";
    EXPECT_EQ("node", change->event);
    const json n = dataOf(*change);
    // Each event is the node's whole state, in the list's shape.
    EXPECT_EQ("Ulla Ulf", n["name"]);
    EXPECT_EQ("Reading or Posting messages", n["activity"]);
    // Index 9 is node 10. Comparing whole objects shows that the event carries the full state and
    // not just the fields that changed.
    EXPECT_EQ(nodesOf(get(web, "/api/nodes"))[9], n);
}

TEST(WebEvents, AReconnectWithLastEventIdGetsOnlyWhatItMissed) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    WebProcess web(board);
    std::string lastId;
    {
        // The inner block closes this connection before anything on the board changes, so both
        // changes happen while nobody is listening.
        EventClient client(web.port());
        auto first = client.next();
        while (first && first->event.empty()) first = client.next();
        ASSERT_TRUE(first);
        // The id of the opening list marks the point from which the later connection asks to go
        // on.
        lastId = first->id;
    }
    // While away: nodes 3 and 9 change, one after the other.
    testing::writeFile(board.board.activityFile(3), "Away 3\r\n");
    // Waits until the server itself reports the new text. Node 9 is changed only after node 3 has
    // been seen, so the two are separate changes in a known order; made together, their order in
    // the replay would be open.
    auto seen = [&](int node, const std::string& activity) {
        const auto deadline = std::chrono::steady_clock::now() + testing::kWebPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (nodesOf(get(web, "/api/nodes"))[node - 1]["activity"] == activity) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(seen(3, "Away 3"));
    // Without this file node 9 no longer shows the mailer's text but the plain waiting one, so a
    // removed file counts as a change just like a written one.
    fs::remove(board.board.semDir / "MAILER.9");
    ASSERT_TRUE(seen(9, "Waiting for a caller "));

    EventClient back(web.port(), {"Last-Event-ID: " + lastId});
    std::vector<testing::ServerEvent> events;
    // Ends after 1.5 seconds of silence, which also shows that nothing follows the missed changes.
    // Comments are passed over and not counted.
    while (auto e = back.next(std::chrono::milliseconds(1500))) {
        if (!e->event.empty()) events.push_back(*e);
    }
    // Exactly two: a whole list sent along with the changes would make three, and changes merged
    // into one event would make one.
    ASSERT_EQ(2u, events.size()) << back.received();
    EXPECT_EQ("node", events[0].event);
    EXPECT_EQ(3, dataOf(events[0])["node"]);
    EXPECT_EQ(9, dataOf(events[1])["node"]);
    // The id has moved on, so a further reconnect would not ask for the same changes again.
    EXPECT_NE(lastId, events[1].id);

    // An id the server does not know (another run's) gets the whole list.
    EventClient stranger(web.port(), {"Last-Event-ID: 1.2-3"});
    auto all = stranger.nextWhere([](const auto&) { return true; }, testing::kWebPatience);
    ASSERT_TRUE(all);
    EXPECT_EQ("nodes", all->event);
}

TEST(WebEvents, AHeartbeatCommentEveryFifteenSeconds) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    WebProcess web(board);
    EventClient client(web.port());
    // The clock starts once the response header is in, which may be a little after the server
    // began to count, so the beat can seem slightly early.
    const auto start = std::chrono::steady_clock::now();
    std::optional<testing::ServerEvent> beat;
    // Passes over the opening list and other blocks without a comment. The 25 seconds apply to
    // each wait and are longer than one interval, so a missing beat ends the loop with nullopt.
    while ((beat = client.next(std::chrono::seconds(25))) && beat->comment.empty()) {
    }
    ASSERT_TRUE(beat);
    EXPECT_EQ("heartbeat", beat->comment);
    const auto after = std::chrono::steady_clock::now() - start;
    // The bounds lie around 15 seconds, with 2 to spare below and 5 above for a late start of the
    // clock or a busy machine.
    EXPECT_GE(after, std::chrono::seconds(13));
    EXPECT_LE(after, std::chrono::seconds(20));
}

TEST(WebEvents, AClientThatStopsReadingIsLetGoAndHoldsUpNoOne) {
    // The largest board used here, so that one round of changes makes as much stream data as
    // possible.
    TempBoard board(tools::defaultDescriptionText(), 255);
    WebProcess web(board);
    // The stuck one takes in as little as a socket can and never reads.
    const int stuck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer is set before connecting because the window offered to the server is
    // settled from then on. connectTo returns a socket already connected, so it cannot be used
    // here.
    const int small = 4096;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(web.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a));
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(stuck, request.data(), request.size(), 0));
    EventClient reader(web.port());
    ASSERT_TRUE(reader.nextWhere([](const auto&) { return true; }, testing::kWebPatience));

    // Every node changes, round after round; the reader sees each round
    // through to its end while the stuck one falls behind.
    const std::string padding(200, 'x');
    // Each round writes 242 padded texts, at least 48,400 characters. How much the socket buffers
    // on both sides swallow varies between machines, so rounds go on until the server gives up on
    // the stuck client, 300 at most.
    bool letGo = false;
    int round = 0;
    for (; round < 300 && !letGo; ++round) {
        // Nodes 13 to 255 are idle: what they are doing is their SYSDOES text.
        for (int node = 14; node <= 255; ++node)
            testing::writeFile(board.board.idleFile(node), "r" + std::to_string(round) + padding + "\r\n");
        // Node 13 is written last and without padding, so its text identifies the round. Waiting
        // for it keeps the reader up to date and shows that the stuck client does not delay the
        // others.
        const std::string want = "round " + std::to_string(round);
        testing::writeFile(board.board.idleFile(13), want + "\r\n");
        ASSERT_TRUE(reader.nextWhere(
            [&](const auto& e) { return e.event == "node" && dataOf(e)["activity"] == want; }, testing::kWebPatience))
            << "round " << round;
        // log() returns the text since the start, so the message is found even if it was written
        // during an earlier round.
        letGo = web.log().find("fell behind") != std::string::npos;
    }
    EXPECT_TRUE(letGo) << "after " << round << " rounds";
    std::cout << "the stuck client was let go after " << round << " rounds of " << 243 << " changes\n";
    // Its connection is reset: what it holds is dropped and the stream ends.
    char buf[65536];
    pollfd p{stuck, POLLIN, 0};
    // Starts at 1 to enter the loop. If poll times out after 10 seconds, n is still positive and
    // the check below fails; only an end of stream or a reset passes.
    ssize_t n = 1;
    while (n > 0 && ::poll(&p, 1, 10000) > 0) n = ::recv(stuck, buf, sizeof buf, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);
    ::close(stuck);
}

TEST(WebHttp, OnlyTheServedPathsAreThereAndOnlyForReading) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    WebProcess web(board);
    // A null type means the content type is not checked, as for the error replies, whose body is
    // not part of what is promised here.
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* type;
    } cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/embed", 200, "text/html; charset=utf-8"},
        {"GET", "/lantra.css", 200, "text/css; charset=utf-8"},
        {"GET", "/lantra.js", 200, "text/javascript; charset=utf-8"},
        {"GET", "/api/nodes", 200, "application/json"},
        {"GET", "/api/nodes?cache=1", 200, "application/json"},
        {"HEAD", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/index.html", 404, nullptr},
        {"GET", "/api/nodes/", 404, nullptr},
        {"GET", "/api", 404, nullptr},
        {"GET", "//api/nodes", 404, nullptr},
        {"GET", "/../RA/CONFIG.RA", 404, nullptr},
        {"GET", "/%2e%2e/RA/CONFIG.RA", 404, nullptr},
        {"GET", "/RA/LANTRA.BBS", 404, nullptr},
        {"GET", "/LANTRA/SEMAFORE.QX", 404, nullptr},
        {"GET", "/lantra.css/../lantra.js", 404, nullptr},
        {"GET", "http://127.0.0.1/api/nodes", 404, nullptr},
        {"POST", "/api/nodes", 405, nullptr},
        {"PUT", "/", 405, nullptr},
        {"DELETE", "/api/nodes", 405, nullptr},
        {"OPTIONS", "/", 405, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        // The target goes onto the request line exactly as written. A client that tidied up "/../"
        // or "%2e" first would leave the server nothing to refuse.
        const auto r = httpRequest(web.port(), c.method, c.target);
        ASSERT_TRUE(r);
        EXPECT_EQ(c.status, r->status);
        if (c.type) {
            EXPECT_EQ(c.type, r->header("content-type"));
        }
        // Asked of every reply, errors included, so the header cannot be tied to the pages that
        // are served.
        EXPECT_EQ("nosniff", r->header("x-content-type-options"));
        // HTTP requires a 405 to name the methods that are allowed.
        if (c.status == 405) {
            EXPECT_FALSE(r->header("allow").empty());
        }
    }
}

TEST(WebHttp, LimitsOnRequestsConnectionsAndEventClients) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    // Limits this low can be reached with a handful of sockets.
    WebProcess web(board, {"--max-connections", "6", "--max-event-clients", "2"});
    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"headers too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"a body", "GET /api/nodes HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", "HTTP/1.1 413 "},
        {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These requests are malformed or oversized on purpose, which httpRequest could not
        // produce, so the bytes are sent directly.
        const std::string reply = testing::rawExchange(web.port(), c.request);
        // Position 0 means that the reply begins with this text; a status line further in would
        // not count.
        EXPECT_EQ(0u, reply.find(c.statusLine)) << reply.substr(0, 80);
    }
    {
        // These two take both event places. The block closes them before the connection limit is
        // tried, where they would otherwise use up two of the six.
        EventClient one(web.port()), two(web.port());
        // A refused client gets an ordinary reply that ends, so get can read it. An accepted
        // stream would stay open until the time-out.
        const auto third = get(web, "/api/events");
        EXPECT_EQ(503, third.status);
        EXPECT_EQ("10", third.header("retry-after"));
    }
    // Six connections at once, each kept open after one answer: the
    // seventh is closed at once.
    std::vector<int> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(testing::connectTo(web.port()));
        // Without "Connection: close" an HTTP/1.1 connection stays open after the answer. HEAD is
        // used so that the answer is over at the blank line.
        const std::string ask = "HEAD /api/nodes HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(static_cast<ssize_t>(ask.size()), ::send(idle.back(), ask.data(), ask.size(), MSG_NOSIGNAL));
        std::string answer;
        char buf[4096];
        pollfd p{idle.back(), POLLIN, 0};
        // Waiting for the answer proves that the server has taken this connection on before the
        // next one is opened, so the seventh really finds six in place.
        while (answer.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::recv(idle.back(), buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
        }
        ASSERT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << "connection " << i;
    }
    const auto over = std::chrono::steady_clock::now();
    const std::string refused = testing::rawExchange(web.port(), "GET /api/nodes HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ("", refused);
    // An empty result alone would also come from a silent server after the 10 second time-out. The
    // short time shows that the connection was closed.
    EXPECT_LT(std::chrono::steady_clock::now() - over, std::chrono::seconds(5));
    for (int fd : idle) ::close(fd);
    // Once they are gone, requests are served again.
    const auto deadline = std::chrono::steady_clock::now() + testing::kWebPatience;
    std::optional<HttpReply> back;
    // The server learns of the six closes in its own time, so the request is repeated until a
    // reply comes or the deadline passes.
    while (!(back = httpRequest(web.port(), "GET", "/api/nodes")) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(200, back->status);
}

TEST(WebHttp, CrossOriginReadsOnlyForTheOriginsAllowed) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    {
        WebProcess web(board, {"--allow-origin", "https://bbs.example.org"});
        const HttpReply ours = get(web, "/api/nodes", {"Origin: https://bbs.example.org"});
        EXPECT_EQ("https://bbs.example.org", ours.header("access-control-allow-origin"));
        // The reply depends on who asks, and Vary tells caches not to hand one origin's copy to
        // another.
        EXPECT_EQ("Origin", ours.header("vary"));
        // Scripts on another origin cannot read the ETag unless it is named here, and without it
        // they could not send If-None-Match.
        EXPECT_EQ("ETag", ours.header("access-control-expose-headers"));
        const HttpReply theirs = get(web, "/api/nodes", {"Origin: https://evil.example"});
        // The list itself still comes, since get would throw otherwise. It is the absence of this
        // header that makes a browser keep the reply from the page.
        EXPECT_EQ("", theirs.header("access-control-allow-origin"));
        // Browsers ask like this before they send a header outside the basic set to another
        // origin. OPTIONS is answered with 204 here, whereas the server without an allowed origin
        // refuses it for "/" with 405.
        const auto preflight =
            httpRequest(web.port(), "OPTIONS", "/api/events",
                        {"Origin: https://bbs.example.org", "Access-Control-Request-Headers: last-event-id"});
        ASSERT_TRUE(preflight);
        EXPECT_EQ(204, preflight->status);
        EXPECT_EQ("https://bbs.example.org", preflight->header("access-control-allow-origin"));
        EXPECT_NE(std::string::npos, preflight->header("access-control-allow-headers").find("Last-Event-ID"));
        // The stream's header is checked on its own, as a page elsewhere needs the permission
        // there just as much as on the list.
        EventClient events(web.port(), {"Origin: https://bbs.example.org"});
        EXPECT_NE(std::string::npos, events.head().find("Access-Control-Allow-Origin: https://bbs.example.org\r\n"));
        // The page itself may be framed only where it is embedded.
        EXPECT_NE(std::string::npos,
                  get(web, "/embed").header("content-security-policy").find("frame-ancestors https://bbs.example.org"));
        EXPECT_NE(std::string::npos, get(web, "/").header("content-security-policy").find("frame-ancestors 'none'"));
    }
    // The same board without the option: no origin is let in to read, yet /embed may be framed
    // anywhere.
    WebProcess plain(board);
    EXPECT_EQ("", get(plain, "/api/nodes", {"Origin: https://bbs.example.org"}).header("access-control-allow-origin"));
    EXPECT_NE(std::string::npos, get(plain, "/embed").header("content-security-policy").find("frame-ancestors *"));
}

// Everything under a directory: name, size, time stamp and bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    // Keyed by path, so two snapshots compare equal whatever order the directory is walked in.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // lstat describes a symbolic link itself and not what it points to.
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        // With the nanoseconds of the time stamp in it, a file rewritten with the very same bytes
        // still shows as changed.
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        // Only regular files have bytes to read; a directory such as USERDOES.4 below is held by
        // its mode, size and time.
        if (e.is_regular_file()) what += " " + testing::readFile(e.path());
        files[e.path().string()] = what;
    }
    return files;
}

TEST(WebHttp, ItWritesNothingUnderTheBoard) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    fs::create_directories(board.board.semDir / "USERDOES.4");  // a file that cannot be read, logged
    // Taken after the directory above is made, so that the test's own change is not counted
    // against the server.
    const auto before = tree(board.board.dir);
    {
        WebProcess web(board);
        for (const char* path : {"/", "/embed", "/api/nodes", "/lantra.css", "/lantra.js", "/nothing"}) get(web, path);
        EventClient client(web.port());
        ASSERT_TRUE(client.nextWhere([](const auto&) { return true; }, testing::kWebPatience));
        // Stopped before the second snapshot, so anything written on the way out would be caught
        // too. Code 0 also means that it ended by itself on SIGTERM; a kill would give -1.
        EXPECT_EQ(0, web.stop());
    }
    EXPECT_EQ(before, tree(board.board.dir));
}

// The program run to its end from /, where no CONFIG.RA is; its exit code
// and everything it wrote.
std::pair<int, std::string> runToEnd(std::vector<std::string> args, std::vector<std::string> env) {
    // The program must end by itself, as there is no time limit here: one that started serving
    // would keep the test waiting.
    args.insert(args.begin(), LANTRA_WEB_BINARY);
    env.push_back("PATH=/usr/bin:/bin");
    const std::vector<char*> argv = testing::execPointers(args), envp = testing::execPointers(env);
    // One pipe takes both stdout and stderr, so a caller finds a message without knowing which of
    // them it went to.
    int out[2];
    if (::pipe(out) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        // Starting from / gives the last case below a known path to expect in its message,
        // /CONFIG.RA.
        if (::chdir("/") != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The read ends only when no write end is left open, which is why the parent closed its own.
    // Reading comes before waitpid because a program that fills the pipe blocks until someone
    // empties it.
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(WebProgram, HelpVersionAndStartsThatCannotServe) {
    TempBoard board(tools::defaultDescriptionText(), 12);
    const std::vector<std::string> onBoard = testing::boardEnvironment(board.board, {});
    // Code 2 goes with arguments that are refused and code 1 with a start that finds no board. The
    // refused ones run with a board present, so that a missing one cannot be the reason for the
    // failure.
    struct Case {
        std::vector<std::string> args;
        bool withBoard;
        int code;
        const char* says;
    } cases[] = {
        {{"--help"}, false, 0, "--listen ADDR:PORT"},
        {{"--version"}, false, 0, "lantra-web (Lantra/Pro"},
        {{"--listen", "localhost"}, true, 2, "--listen localhost: not ADDR:PORT"},
        {{"--listen", "127.0.0.1:99999"}, true, 2, "not ADDR:PORT"},
        // What goes into a header as it is cannot bring a header of its own.
        {{"--allow-origin", "https://x.org\r\nSet-Cookie: a=b"}, true, 2, "not an origin"},
        {{"--allow-origin", "https://x.org/path"}, true, 2, "not an origin"},
        {{"--frobnicate"}, true, 2, "unknown option --frobnicate"},
        {{}, false, 1, "no BBS found: no CONFIG.RA at /CONFIG.RA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Without a board the environment holds nothing but the PATH that runToEnd adds.
        const auto [code, out] = runToEnd(c.args, c.withBoard ? onBoard : std::vector<std::string>{});
        EXPECT_EQ(c.code, code);
        EXPECT_NE(std::string::npos, out.find(c.says)) << out;
    }
}

}  // namespace
}  // namespace lantra
