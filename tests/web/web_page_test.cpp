// The page as a browser without its script gets it, node texts that are
// markup shown as text, and what is never served: a hidden caller, the
// name behind a handle, the record's other bytes, the board's paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/board.h"
#include "support/board_fixture.h"
#include "web/page.h"
#include "web/web_process.h"

namespace lantra {
namespace {

using testing::EventClient;
using testing::TempBoard;
using testing::WebProcess;

// Throws unless the answer is a 200, so a search for text that must be absent can't pass on an
// error page or on no answer at all.
std::string body(const WebProcess& web, const std::string& target) {
    const auto r = testing::httpRequest(web.port(), "GET", target);
    if (!r || r->status != 200) throw std::runtime_error("no page at " + target);
    return r->body;
}

// Markup characters go into the board's name, a caller's name, city and activity, and an idle
// node's text, because each reaches the page separately and needs its own escaping. The doubled
// backslash leaves \x94 in the description as text; the page must show that byte as the UTF-8 pair
// C3 B6.
constexpr const char* kMarkupBoard =
    "system name=\"Joe's <BBS>\"\n"
    "1 busy name=\"<script>alert(1)</script>\" city=\"A&B \\x94rebro\" speed=2400 calls=3 status=0 "
    "doing=\"<img src=x onerror=alert(2)>\"\n"
    "2 idle sysdoes=\"Back at 5 \\\"sharp\\\"\"\n"
    "3 logon\n";

TEST(WebPage, TheListIsInThePageAsServedWithItsTextsAsText) {
    TempBoard board(kMarkupBoard, 3);
    WebProcess web(board);
    for (const char* target : {"/", "/embed"}) {
        SCOPED_TRACE(target);
        const std::string page = body(web, target);
        // Looks for the tag together with its alert, since a bare script tag is also how the page
        // loads its own file.
        EXPECT_EQ(std::string::npos, page.find("<script>alert"));
        EXPECT_EQ(std::string::npos, page.find("<img"));
        // The whole item is matched as one string, so the order of the spans, their classes and
        // the empty q span are fixed along with the escaping. A change to the markup of a node has
        // to be repeated here.
        EXPECT_NE(std::string::npos,
                  page.find("<li class=\"node caller\" id=\"node-1\"><span class=\"no\">1</span>"
                            "<span class=\"name\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"
                            "<span class=\"city\">A&amp;B \xC3\xB6rebro</span><span class=\"speed\">2400</span>"
                            "<span class=\"calls\">3</span><span class=\"q\"></span>"
                            "<span class=\"doing\">&lt;img src=x onerror=alert(2)&gt;</span></li>"));
        EXPECT_NE(std::string::npos, page.find("<li class=\"node idle\" id=\"node-2\"><span class=\"no\">2</span>"
                                               "<span class=\"text\">Back at 5 &quot;sharp&quot;</span></li>"));
        EXPECT_NE(std::string::npos,
                  page.find("<span class=\"text\">* There is someone logging on *</span>"));
        // The only script is the page's own file.
        EXPECT_NE(std::string::npos, page.find("<script src=\"lantra.js\"></script>"));
        EXPECT_EQ(page.find("<script"), page.find("<script src=\"lantra.js\"></script>"));
    }
    const std::string full = body(web, "/");
    EXPECT_NE(std::string::npos, full.find("<title>Who is online at Joe&#39;s &lt;BBS&gt;</title>"));
    EXPECT_NE(std::string::npos, full.find("<span class=\"product\">Marblecrest Lantra/Pro"));
    EXPECT_EQ(std::string::npos, body(web, "/embed").find("class=\"title\""));
}

// Canaries in every place the list does not show. The sysop's switches
// bring the hidden caller and the names back, so the checks can fail.
TEST(WebPrivacy, NothingTheListDoesNotShowIsEverServed) {
    // Each name, handle, city and activity is a distinct string, so a failed search tells which
    // field of which caller got out.
    TempBoard board(
        "1 busy name=\"Visible Vera\" handle=VeraHandle city=Lund speed=2400 calls=3 status=2\n"
        "2 busy name=\"Hidden Hanna\" handle=HannaHandle city=\"Secret City\" speed=9600 calls=4 status=3 "
        "flags=hidden doing=\"Secret doing\"\n",
        2);
    // Reads the record, changes it and writes it back, so the node's other fields stay as the
    // description set them.
    door::NodeStatusRecord rec = tools::readNodeRecord(board.board, 1).value();
    const char reserved[] = "RESERVED-CANARY";
    // Leaves out the terminating zero: 15 bytes are written, at offsets 114 to 128 of the record.
    std::memcpy(rec.data() + 114, reserved, sizeof reserved - 1);
    ASSERT_TRUE(tools::writeNodeRecord(board.board, 1, rec));
    const std::vector<std::string> always = {"RESERVED-CANARY", board.board.dir.string(), "RA/SEM", "EXITINFO",
                                             "SEMAFORE"};
    // The strings in never must be missing from every output of a run, and those in shown must be
    // in every one. With --handles Vera's real name moves to never, and --show-hidden alone still
    // keeps both handles back.
    struct Variant {
        std::vector<std::string> args;
        std::vector<std::string> never, shown;
    } variants[] = {
        {{}, {"Hidden Hanna", "HannaHandle", "Secret City", "Secret doing", "VeraHandle"}, {"Visible Vera"}},
        {{"--handles"}, {"Hidden Hanna", "HannaHandle", "Secret City", "Secret doing", "Visible Vera"}, {"VeraHandle"}},
        {{"--show-hidden"}, {"VeraHandle", "HannaHandle"}, {"Hidden Hanna", "Secret City", "Secret doing"}},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.args.empty() ? std::string("names") : v.args[0]);
        WebProcess web(board, v.args);
        EventClient events(web.port());
        // Any event will do. Waiting for one ensures that the stream's text, taken below, holds
        // something to search.
        ASSERT_TRUE(events.nextWhere([](const auto&) { return true; }, testing::kWebPatience));
        const std::string served[] = {body(web, "/api/nodes"), body(web, "/"), body(web, "/embed"),
                                      events.received()};
        for (const std::string& text : served) {
            for (const auto& s : always) EXPECT_EQ(std::string::npos, text.find(s)) << s;
            for (const auto& s : v.never) EXPECT_EQ(std::string::npos, text.find(s)) << s;
            for (const auto& s : v.shown) EXPECT_NE(std::string::npos, text.find(s)) << s;
        }
        // Node 2 is there either way, as an idle node when its caller hides.
        const auto nodes = nlohmann::json::parse(body(web, "/api/nodes"))["nodes"];
        // Stops the test here on a wrong count, because the next line indexes the second node.
        ASSERT_EQ(2u, nodes.size());
        // Only --show-hidden makes node 2 a caller; with --handles it stays idle, as with no
        // switches.
        EXPECT_EQ(v.args == std::vector<std::string>{"--show-hidden"} ? "caller" : "idle", nodes[1]["status"]);
    }
}

}  // namespace
}  // namespace lantra
