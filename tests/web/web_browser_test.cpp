// The page as a person meets it: lantra-web on a generated board whose
// other nodes bbsgen play acts, opened in headless Chromium (driven over
// its DevTools protocol, on a WebSocket from Boost.Beast). The page shows
// the nodes as the API has them, drawn by its script exactly as the server
// draws them, follows a change within two seconds without a reload, reads
// at 360 pixels wide and works with scripts off. Screenshots of both widths
// go to the test's output directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "support/temp_dir.h"
#include "web/board.h"
#include "web/node_list.h"
#include "web/watcher.h"
#include "web/web_process.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string findChromium() {
    if (const char* set = std::getenv("LANTRA_CHROMIUM"); set && *set) return set;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        size_t at = 0;
        while (at <= dirs.size()) {
            const size_t colon = std::min(dirs.find(':', at), dirs.size());
            const fs::path candidate = fs::path(dirs.substr(at, colon - at)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            at = colon + 1;
        }
    }
    return {};
}

// A started program with its stderr on a pipe, ended with SIGTERM.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::vector<char*> argv = testing::execPointers(args);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], 2);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        err_ = err[0];
    }
    ~Child() { stop(); if (err_ >= 0) ::close(err_); }
    // Reads stderr until a line holding marker; that line.
    std::optional<std::string> lineWith(const std::string& marker, std::chrono::seconds patience) {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            const size_t at = text_.find(marker);
            if (at != std::string::npos) {
                const size_t end = text_.find('\n', at);
                if (end != std::string::npos) {
                    const size_t begin = text_.rfind('\n', at);
                    return text_.substr(begin == std::string::npos ? 0 : begin + 1, end - begin - 1);
                }
            }
            pollfd p{err_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = ::read(err_, buf, sizeof buf);
                if (n <= 0) break;
                text_.append(buf, static_cast<size_t>(n));
            }
        }
        return std::nullopt;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string text_;
};

// The DevTools protocol on one page: commands and their answers, each
// within a time limit.
class DevTools {
public:
    explicit DevTools(const std::string& wsUrl) : ws_(io_) {
        // ws://HOST:PORT/PATH
        const std::string rest = wsUrl.substr(5);
        const size_t slash = rest.find('/');
        const std::string hostPort = rest.substr(0, slash);
        const size_t colon = hostPort.rfind(':');
        tcp::resolver resolver(io_);
        boost::asio::connect(ws_.next_layer(), resolver.resolve(hostPort.substr(0, colon), hostPort.substr(colon + 1)));
        ws_.read_message_max(64 << 20);
        ws_.handshake(hostPort, rest.substr(slash));
    }

    json call(const std::string& method, json params = json::object(), const std::string& session = {}) {
        const int id = ++lastId_;
        json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) message["sessionId"] = session;
        ws_.write(boost::asio::buffer(message.dump()));
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            beast::flat_buffer buffer;
            bool done = false;
            boost::system::error_code error;
            ws_.async_read(buffer, [&](boost::system::error_code ec, size_t) { done = true; error = ec; });
            io_.restart();
            io_.run_for(deadline - Clock::now());
            if (!done) break;
            if (error) throw std::runtime_error("DevTools: " + error.message());
            const json answer = json::parse(beast::buffers_to_string(buffer.data()));
            if (answer.value("id", 0) != id) continue;  // an event
            if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
            return answer["result"];
        }
        throw std::runtime_error(method + ": no answer");
    }

private:
    boost::asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    int lastId_ = 0;
};

std::string fromBase64(const std::string& text) {
    using namespace boost::archive::iterators;
    using Decode = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;
    std::string clean = text;
    while (!clean.empty() && clean.back() == '=') clean.pop_back();
    return std::string(Decode(clean.begin()), Decode(clean.end()));
}

class Page {
public:
    Page(DevTools& tools, const std::string& url) : tools_(tools) {
        const json target = tools_.call("Target.createTarget", {{"url", "about:blank"}});
        session_ = tools_.call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
        call("Page.enable");
        call("Runtime.enable");
        width(1024);
        call("Page.navigate", {{"url", url}});
    }
    json call(const std::string& method, json params = json::object()) {
        return tools_.call(method, std::move(params), session_);
    }
    // The value of a script run in the page.
    json eval(const std::string& script) {
        const json r = call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}});
        if (r.contains("exceptionDetails")) return json();
        return r["result"].value("value", json());
    }
    // Waits until the script's value is true; how long that took, or nullopt.
    std::optional<std::chrono::milliseconds> waitFor(const std::string& script, std::chrono::milliseconds patience) {
        const auto start = Clock::now();
        while (Clock::now() - start < patience) {
            if (eval(script) == true)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
    }
    void width(int pixels, bool mobile = false) {
        call("Emulation.setDeviceMetricsOverride",
             {{"width", pixels}, {"height", mobile ? 740 : 768}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
    }
    void screenshot(const fs::path& file) {
        const json shot = call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
        std::ofstream(file, std::ios::binary) << fromBase64(shot["data"].get<std::string>());
    }

private:
    DevTools& tools_;
    std::string session_;
};

fs::path outputDir() {
    const fs::path dir = fs::path(LANTRA_TEST_OUTPUT_DIR) / "web_browser";
    fs::create_directories(dir);
    return dir;
}

// What the page shows of every node, as "n|class|texts", from the DOM.
constexpr const char* kShown =
    "Array.from(document.querySelectorAll('#nodes > li')).map(li => li.id + '|' + li.className + '|' +"
    " Array.from(li.children).map(s => s.className + '=' + s.textContent).join(';'))";

// The same from the API's JSON, drawn as the page draws a node.
std::vector<std::string> expectedRows(const json& nodes) {
    std::vector<std::string> rows;
    for (const json& n : nodes) {
        const std::string status = n["status"];
        std::string row = "node-" + std::to_string(n["node"].get<int>()) + "|node " + status + "|no=" +
                          std::to_string(n["node"].get<int>()) + ";";
        if (status == "caller") {
            const int speed = n["speed"];
            row += "name=" + n["name"].get<std::string>() + ";city=" + n["city"].get<std::string>() +
                   ";speed=" + (speed == 0 ? std::string("Local") : std::to_string(speed)) +
                   ";calls=" + std::to_string(n["calls"].get<int>()) + ";q=" + (n["quiet"] == true ? "Q" : "") +
                   ";doing=" + n["activity"].get<std::string>();
        } else if (status == "logging-on") {
            row += "text=* There is someone logging on *";
        } else {
            row += "text=" + n["activity"].get<std::string>();
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(WebBrowser, ThePageShowsTheNodesAndFollowsTheirChanges) {
    const std::string chromium = findChromium();
    if (chromium.empty()) {
        if (std::getenv("LANTRA_REQUIRE_BROWSER")) FAIL() << "no chromium on PATH (LANTRA_CHROMIUM names one)";
        GTEST_SKIP() << "no chromium on PATH";
    }
    testing::TempBoard board(tools::defaultDescriptionText(), 12);
    testing::WebProcess web(board);
    const std::string base = "http://127.0.0.1:" + std::to_string(web.port()) + "/";

    testing::TempDir profile("lantra-chromium");
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.root(),
                                     "--remote-debugging-port=0",
                                     "about:blank"};
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // Chromium will not start as root otherwise
    Child browser(args);
    const auto listening = browser.lineWith("DevTools listening on ", std::chrono::seconds(60));
    ASSERT_TRUE(listening) << browser.text();
    DevTools tools(listening->substr(listening->find("ws://")));
    Page page(tools, base);

    // The list as served, and then as the script keeps it.
    ASSERT_TRUE(page.waitFor("document.getElementById('status').className === 'footer live'", std::chrono::seconds(20)))
        << "the page never went live";
    const json api = json::parse(testing::httpRequest(web.port(), "GET", "/api/nodes")->body)["nodes"];
    ASSERT_EQ(12u, api.size());
    EXPECT_EQ(json(expectedRows(api)), page.eval(kShown));
    // The script draws a node exactly as the server does.
    const json drawnAlike = page.call(
        "Runtime.evaluate",
        {{"expression", "fetch('/').then(r => r.text()).then(t => new DOMParser().parseFromString(t, 'text/html')"
                        ".getElementById('nodes').outerHTML === document.getElementById('nodes').outerHTML)"},
         {"awaitPromise", true},
         {"returnByValue", true}});
    EXPECT_EQ(true, drawnAlike["result"]["value"]);
    page.screenshot(outputDir() / "page-1024.png");

    // The other nodes play; node 1 (the door's own, which the player leaves
    // alone) changes what it is doing, and the page shows it without a reload.
    Child player({LANTRA_BBSGEN, "play", board.board.dir.string(), "--interval-ms", "200", "--quiet", "--seed", "7"});
    page.eval("window.notReloaded = true");
    for (int i = 0; i < 5; ++i) {
        const std::string text = "Looking at the web page " + std::to_string(i);
        testing::writeFile(board.board.activityFile(1), text + "\r\n");
        const auto took = page.waitFor("document.querySelector('#node-1 .doing').textContent === '" + text + "'",
                                       std::chrono::seconds(10));
        ASSERT_TRUE(took) << text;
        std::cout << "change " << i << " on the page after " << took->count() << " ms\n";
        EXPECT_LE(took->count(), 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(true, page.eval("window.notReloaded === true"));
    player.stop();
    // Once the play stops, the page settles on what the API says.
    const auto settled = [&] {
        const json now = json::parse(testing::httpRequest(web.port(), "GET", "/api/nodes")->body)["nodes"];
        return page.eval(kShown) == json(expectedRows(now));
    };
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!settled() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(settled());
    // And the API has the board as it is now, as the door's reader reads it:
    // no change of the play was missed on the way.
    door::ProcessContext context;
    for (const auto& [name, value] : board.board.env) context.env[name] = value;
    context.currentDir = board.board.dir.string() + "/";
    web::BoardResult found = web::findBoard(context);
    ASSERT_TRUE(found.found) << found.error;
    web::WatchOptions watch;
    watch.viewer.isSysop = true;
    web::NullWebLog noLog;
    web::BoardWatcher reader(std::move(found.board), watch, noLog);
    EXPECT_EQ(web::listJson(reader.read()), testing::httpRequest(web.port(), "GET", "/api/nodes")->body);

    // A phone: nothing wider than the screen, every node still there.
    page.width(360, true);
    EXPECT_EQ(true, page.eval("document.documentElement.scrollWidth <= 360"));
    EXPECT_EQ(12, page.eval("document.querySelectorAll('#nodes > li').length"));
    EXPECT_EQ(true, page.eval("getComputedStyle(document.querySelector('.heads')).display === 'none'"));
    page.screenshot(outputDir() / "page-360.png");

    // Without scripts the list is there as served.
    page.call("Emulation.setScriptExecutionDisabled", {{"value", true}});
    page.call("Page.reload");
    ASSERT_TRUE(page.waitFor("document.readyState === 'complete'", std::chrono::seconds(10)));
    page.call("Emulation.setScriptExecutionDisabled", {{"value", false}});
    EXPECT_EQ(12, page.eval("document.querySelectorAll('#nodes > li').length"));
    EXPECT_EQ("The online information is not updated.", page.eval("document.getElementById('status').textContent"));
    std::cout << "screenshots in " << outputDir().string() << "\n";
}

}  // namespace
}  // namespace lantra
