// The JSON of a node and the numbered changes of the event stream: what a
// client that reconnects with its last event id gets, and when it gets the
// whole list instead.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web/node_list.h"

namespace lantra {
namespace {

using nodes::NodeEntry;
using Kind = NodeEntry::Kind;
using web::NodeList;
using web::Reading;

NodeEntry caller(int node, std::string name, std::string text = "Browsing the BBS") {
    NodeEntry e;
    e.node = node;
    e.kind = Kind::Caller;
    e.name = std::move(name);
    e.city = "Lund";
    e.speed = 2400;
    e.calls = 7;
    e.text = std::move(text);
    return e;
}

NodeEntry idle(int node, std::string text = "Waiting for a caller ") {
    NodeEntry e;
    e.node = node;
    e.kind = Kind::Idle;
    e.text = std::move(text);
    return e;
}

Reading board(std::vector<NodeEntry> entries) { return Reading{"Test BBS", std::move(entries)}; }

nlohmann::json data(const web::EventText& event) {
    const std::string& t = *event;
    const size_t at = t.find("data: ");
    return nlohmann::json::parse(t.substr(at + 6, t.find('\n', at) - at - 6));
}

std::string field(const web::EventText& event, const std::string& name) {
    const std::string& t = *event;
    const size_t at = t.find(name + ": ");
    return t.substr(at + name.size() + 2, t.find('\n', at) - at - name.size() - 2);
}

TEST(NodeJson, EachKindOfNodeInOneShape) {
    NodeEntry logon;
    logon.node = 5;
    logon.kind = Kind::LoggingOn;
    NodeEntry local = caller(12, "Bo \x94k", "Reading \"news\" <b>");  // 94h: o with diaeresis
    local.speed = 0;
    local.quiet = true;
    local.city = std::string("Lund\0x", 6);
    // The sysop's flag columns never leave the server.
    local.wantsChat = local.hidden = local.mailWaiting = local.kickOffPending = true;
    struct Case {
        NodeEntry entry;
        const char* json;
    } cases[] = {
        {idle(4, "Node \x1B[5m down"),  // a terminal code in a file is a glyph, not a code
         R"({"node":4,"status":"idle","busy":false,"activity":"Node ←[5m down"})"},
        {logon, R"({"node":5,"status":"logging-on","busy":true,"activity":""})"},
        {local, R"({"node":12,"status":"caller","busy":true,"name":"Bo ök","city":"Lund x","speed":0,)"
                R"("calls":7,"quiet":true,"activity":"Reading \"news\" <b>"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.json, web::nodeJson(c.entry));
    }
}

TEST(NodeList, ChangesAreNumberedAndAReconnectGetsWhatItMissed) {
    NodeList list("run1");
    const auto first = list.update(board({caller(1, "Ann"), idle(2), idle(3)}));
    ASSERT_EQ(1u, first.size());  // the first reading: the whole list
    EXPECT_EQ("nodes", field(first[0], "event"));
    EXPECT_EQ(list.document(), field(first[0], "data"));
    EXPECT_EQ(3u, data(first[0])["nodes"].size());
    const std::string firstId = field(first[0], "id");
    const std::string firstTag = list.etag();

    // The same reading again: no event, the same ETag.
    EXPECT_TRUE(list.update(board({caller(1, "Ann"), idle(2), idle(3)})).empty());
    EXPECT_EQ(firstTag, list.etag());

    // Two nodes change at once: one event each, numbered in order.
    const auto two = list.update(board({caller(1, "Ann", "Reading"), caller(2, "Bo"), idle(3)}));
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ("node", field(two[0], "event"));
    EXPECT_EQ(1, data(two[0])["node"]);
    EXPECT_EQ(2, data(two[1])["node"]);
    EXPECT_NE(firstTag, list.etag());
    const std::string afterTwo = field(two[1], "id");
    const auto third = list.update(board({caller(1, "Ann", "Reading"), caller(2, "Bo"), caller(3, "Cy")}));
    ASSERT_EQ(1u, third.size());

    struct Resume {
        std::string lastId;
        std::vector<int> nodes;  // node events, in order; {0}: the whole list
    } cases[] = {
        {"", {0}},
        {firstId, {1, 2, 3}},
        {field(two[0], "id"), {2, 3}},
        {afterTwo, {3}},
        {field(third[0], "id"), {}},  // up to date
        {"run0-2", {0}},              // another run's
        {"run1-99", {0}},             // not reached yet
        {"run1-2x", {0}},
        {"run1--1", {0}},
        {"run1", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Last-Event-ID " + c.lastId);
        const auto events = list.start(c.lastId);
        std::vector<int> got;
        for (const auto& e : events) got.push_back(field(e, "event") == "nodes" ? 0 : data(e)["node"].get<int>());
        EXPECT_EQ(c.nodes, got);
        // Ids go up, so the client keeps the last one it saw.
        for (size_t i = 1; i < events.size(); ++i)
            EXPECT_LT(std::stoull(field(events[i - 1], "id").substr(5)), std::stoull(field(events[i], "id").substr(5)));
    }
}

TEST(NodeList, ANodeMoreOrLessSendsTheWholeListAndOlderIdsGetItToo) {
    NodeList list("r");
    const auto first = list.update(board({idle(1), idle(2)}));
    const auto changed = list.update(board({caller(1, "Ann"), idle(2)}));
    ASSERT_EQ(1u, changed.size());
    const auto grown = list.update(board({caller(1, "Ann"), idle(2), idle(3)}));
    ASSERT_EQ(1u, grown.size());
    EXPECT_EQ("nodes", field(grown[0], "event"));
    EXPECT_EQ(3u, data(grown[0])["nodes"].size());
    // An id from before the change of layout cannot be brought up to date node by node.
    for (const auto& old : {first[0], changed[0]}) {
        const auto events = list.start(field(old, "id"));
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ("nodes", field(events[0], "event"));
    }
    EXPECT_TRUE(list.start(field(grown[0], "id")).empty());
}

}  // namespace
}  // namespace lantra
