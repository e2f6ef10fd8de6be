/*
 * Turns readings of the board into JSON and into server-sent events that a client can resume from.
 * NodeList::update compares a new reading with the last one, renews the stored document and
 * returns the events to send; start picks what a newly connected client needs. Both rely on one
 * rising sequence number, noted for each node when it changes, which also forms the event ids and
 * the etag.
 */
#include "web/node_list.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include <nlohmann/json.hpp>

#include "platform/cp437.h"

namespace lantra::web {

namespace {

using Kind = nodes::NodeEntry::Kind;

const char* statusName(Kind kind) {
    switch (kind) {
    case Kind::Idle: return "idle";
    case Kind::LoggingOn: return "logging-on";
    case Kind::Caller: return "caller";
    case Kind::Unused: break;
    }
    return "unused";
}

nlohmann::ordered_json nodeObject(const nodes::NodeEntry& e) {
    nlohmann::ordered_json o;
    o["node"] = e.node;
    o["status"] = statusName(e.kind);
    o["busy"] = e.kind == Kind::LoggingOn || e.kind == Kind::Caller;
    if (e.kind == Kind::Caller) {
        o["name"] = webText(e.name);
        o["city"] = webText(e.city);
        o["speed"] = e.speed;
        o["calls"] = e.calls;
        o["quiet"] = e.quiet;
    }
    o["activity"] = webText(e.text);
    return o;
}

// An event ends at the blank line, so data must have no line break of its own; the compact JSON
// dump escapes those inside strings.
std::string eventText(std::string_view event, std::string_view id, std::string_view data) {
    std::string text;
    text.reserve(data.size() + 40);
    text.append("event: ").append(event).append("\nid: ").append(id).append("\ndata: ").append(data).append("\n\n");
    return text;
}

}  // namespace

// NULs become spaces before the conversion. The result must be UTF-8, since the JSON library
// throws on other bytes when it dumps.
std::string webText(std::string_view cp437) {
    std::string bytes(cp437);
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return platform::cp437StringToUtf8(bytes);
}

std::string nodeJson(const nodes::NodeEntry& entry) { return nodeObject(entry).dump(); }

std::string listJson(const Reading& reading) {
    nlohmann::ordered_json doc;
    doc["system"] = webText(reading.systemName);
    doc["nodes"] = nlohmann::ordered_json::array();
    for (const auto& e : reading.entries) doc["nodes"].push_back(nodeObject(e));
    return doc.dump();
}

// Builds a document and an etag from the empty reading, so both exist before the first update.
NodeList::NodeList(std::string run) : run_(std::move(run)) {
    document_ = std::make_shared<const std::string>(listJson(reading_));
    etag_ = "\"" + eventId(sequence_) + "\"";
}

std::string NodeList::eventId(uint64_t sequence) const { return run_ + "-" + std::to_string(sequence); }

EventText NodeList::nodeEvent(size_t index) const {
    return std::make_shared<const std::string>(eventText("node", eventId(changedAt_[index]), nodeJson_[index]));
}

EventText NodeList::listEvent() const {
    return std::make_shared<const std::string>(eventText("nodes", eventId(sequence_), *document_));
}

std::vector<EventText> NodeList::update(Reading reading) {
    std::vector<EventText> events;
    if (reading == reading_) return events;
    // A new node count or system name makes single node events insufficient, so every node is
    // rebuilt and one list event replaces them.
    const bool layout = reading.entries.size() != reading_.entries.size() || reading.systemName != reading_.systemName;
    std::vector<size_t> changed;
    nodeJson_.resize(reading.entries.size());
    changedAt_.resize(reading.entries.size());
    for (size_t i = 0; i < reading.entries.size(); ++i) {
        if (!layout && reading.entries[i] == reading_.entries[i]) continue;
        nodeJson_[i] = nodeJson(reading.entries[i]);
        changed.push_back(i);
    }
    reading_ = std::move(reading);
    document_ = std::make_shared<const std::string>(listJson(reading_));
    if (layout) {
        layoutAt_ = ++sequence_;
        std::fill(changedAt_.begin(), changedAt_.end(), sequence_);
        events.push_back(listEvent());
    } else {
        for (size_t i : changed) {
            // Each changed node takes its own number: from sequence 7, two changes become 8 and 9.
            // The number is set first because nodeEvent() puts it in the id.
            changedAt_[i] = ++sequence_;
            events.push_back(nodeEvent(i));
        }
    }
    etag_ = "\"" + eventId(sequence_) + "\"";
    return events;
}

std::vector<EventText> NodeList::start(std::string_view lastEventId) const {
    // An id of this run: the run, a dash and a sequence we have reached,
    // not from before the node count last changed.
    uint64_t seen = 0;
    bool ours = false;
    if (lastEventId.size() > run_.size() + 1 && lastEventId.substr(0, run_.size()) == run_ &&
        lastEventId[run_.size()] == '-') {
        const std::string_view number = lastEventId.substr(run_.size() + 1);
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seen);
        // The digits must fill the rest of the id. Until a first layout exists layoutAt_ is 0, and
        // the client gets the whole list.
        ours = error == std::errc() && end == number.data() + number.size() && seen >= layoutAt_ &&
               seen <= sequence_ && layoutAt_ > 0;
    }
    if (!ours) return {listEvent()};
    std::vector<size_t> missed;
    for (size_t i = 0; i < changedAt_.size(); ++i)
        if (changedAt_[i] > seen) missed.push_back(i);
    // Sent in order of change, so the last id a client holds covers all before it. A client at 7
    // gets 8 and then 9; a node that changed twice is sent once, in its latest state, and a client
    // that is up to date gets nothing.
    std::sort(missed.begin(), missed.end(), [this](size_t a, size_t b) { return changedAt_[a] < changedAt_[b]; });
    std::vector<EventText> events;
    for (size_t i : missed) events.push_back(nodeEvent(i));
    return events;
}

}  // namespace lantra::web
