// What the BBS's node files say about each node: the node status records
// (read one record at a time, never cached), the busy semaphores and the
// activity files, turned into the texts the list shows. The door's list and
// overview and the web service read the nodes through this one reader; what
// each program adds is a pause between attempts at an activity file and the
// log (NodeReadHost), and who is looking (Viewer).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "door/node_files.h"
#include "door/records.h"
#include "nodes/semaphore.h"
#include "platform/files.h"

namespace lantra::nodes {

// Who looks at the list: a sysop sees the flag columns and, unless
// showHidden (the door's SHOWSYS), hidden callers as idle nodes; handles
// shows handles in place of names (the door's HANDLE).
struct Viewer {
    bool isSysop = false;
    bool handleSwitch = false;
    bool showSysSwitch = false;
};

// What reading needs from the program around it.
class NodeReadHost {
public:
    virtual ~NodeReadHost() = default;
    // The pause before another attempt at an activity file another node is
    // rewriting (the door keeps serving its line meanwhile).
    virtual void pauseMs(int ms) = 0;
    virtual void log(const std::string& text) = 0;
};

// No pause and no log, for tests.
class NullNodeReadHost final : public NodeReadHost {
public:
    void pauseMs(int) override {}
    void log(const std::string&) override {}
};

// One entry of the list as the viewer sees it.
struct NodeEntry {
    enum class Kind : uint8_t {
        Unused,     // past the last record of the node status file
        Idle,       // no caller (or a hidden one the viewer is not shown)
        LoggingOn,  // busy, no name yet
        Caller,
    };
    static constexpr size_t kCityShown = 20;

    int node = 0;
    Kind kind = Kind::Unused;
    // Idle: what the node is doing. Caller: what the caller is doing.
    std::string text;
    // Caller only (code page 437, as in the record):
    std::string name;  // the handle when the viewer asked for handles
    std::string city;  // cut to kCityShown
    uint16_t speed = 0;  // 0: a local session
    uint16_t calls = 0;
    bool quiet = false;
    // The flag columns, only for a sysop: wants to chat, hidden, mail
    // waiting, kick-off pending.
    bool wantsChat = false, hidden = false, mailWaiting = false, kickOffPending = false;

    bool operator==(const NodeEntry&) const = default;
};

class NodeData {
public:
    // names: where the BBS's node files are (kept by reference: the door
    // names them once CONFIG.RA has been read). rules: what the semaphore
    // rules say about an idle node.
    NodeData(const platform::DosFiles& files, const door::NodeFiles& names, const Viewer& viewer,
             const SemaphoreRules& rules, NodeReadHost& host)
        : files_(files), names_(names), viewer_(viewer), rules_(rules), host_(host) {}

    // Refreshes nodeCount and reads node's record; zeros past the end of
    // the file or when it cannot be opened.
    door::NodeStatusRecord readNodeStatus(int node);
    // Whole records in the node status file at the last read (low eight bits).
    int nodeCount() const { return nodeCount_; }
    bool isBusy(int node) const;
    static std::string statusText(uint8_t code);
    std::string activityText(int node, uint8_t status, const std::string& note);
    std::string idleText(int node);
    bool shownAsIdle(int node, const door::NodeStatusRecord& record) const;
    bool messageWaiting(int node) const;
    bool kickOffPending(int node) const;
    // Reads node's record and what the list shows for it, in the list's order.
    NodeEntry entry(int node);

private:
    // First line of an activity file, by the retry rule; nullopt when all
    // attempts failed (the failure is logged).
    std::optional<std::string> readActivityFile(const std::string& dosName, const char* failureLog);

    const platform::DosFiles& files_;
    const door::NodeFiles& names_;
    const Viewer& viewer_;
    const SemaphoreRules& rules_;
    NodeReadHost& host_;
    int nodeCount_ = 0;
    // Activity files found unreadable, with the failure logged for each.
    std::map<std::string, std::string> failuresLogged_;
};

}  // namespace lantra::nodes
