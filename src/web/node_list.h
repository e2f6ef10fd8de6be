// The board as lantra-web serves it: one reading of every node (what the
// door's list shows for it), in the one JSON shape of /api/nodes and of the
// event stream, and the numbered changes between readings that let a
// client that reconnects with Last-Event-ID get only what it missed.
//
// JSON: {"system": "...", "nodes": [node, ...]}, node numbers from 1; a node
// is {"node": n, "status": "idle"|"logging-on"|"caller", "busy": bool,
// "activity": text} and, for a caller, "name", "city", "speed" (0: local),
// "calls" and "quiet". Texts are the board's code page 437 as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/node_data.h"

namespace lantra::web {

struct Reading {
    std::string systemName;  // code page 437
    std::vector<nodes::NodeEntry> entries;  // nodes 1..n in order
    bool operator==(const Reading&) const = default;
};

// A text from the board (code page 437) as UTF-8 for the page and the JSON;
// NUL, which no reader shows, as a blank.
std::string webText(std::string_view cp437);

std::string nodeJson(const nodes::NodeEntry& entry);
std::string listJson(const Reading& reading);

// One message of the event stream, sent to every client as it is.
using EventText = std::shared_ptr<const std::string>;

class NodeList {
public:
    // run: what tells this run's event ids from another run's.
    explicit NodeList(std::string run);

    // Takes a new reading; the events it makes for the clients that are
    // connected (none when nothing changed): the whole list when the
    // number of nodes changed, else one event per node that changed.
    std::vector<EventText> update(Reading reading);
    // What a client gets first: the whole list, or, when lastEventId is one
    // of this run's, the nodes that changed after it (maybe none).
    std::vector<EventText> start(std::string_view lastEventId) const;

    const Reading& reading() const { return reading_; }
    // The JSON document of the current reading (/api/nodes).
    const std::string& document() const { return *document_; }
    // Changes with every reading that changed something (a strong ETag).
    const std::string& etag() const { return etag_; }
    uint64_t sequence() const { return sequence_; }
    std::string eventId(uint64_t sequence) const;

private:
    EventText nodeEvent(size_t index) const;
    EventText listEvent() const;

    std::string run_;
    Reading reading_;
    std::vector<std::string> nodeJson_;  // per entry
    std::vector<uint64_t> changedAt_;    // per entry: the sequence of its last change
    uint64_t sequence_ = 0;
    uint64_t layoutAt_ = 0;  // the sequence at which the number of nodes last changed
    std::shared_ptr<const std::string> document_;
    std::string etag_;
};

}  // namespace lantra::web
