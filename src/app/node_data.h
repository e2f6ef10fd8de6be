// What the BBS's node files say about each node: the node status records
// (read one record at a time, never cached), the busy semaphores and the
// activity files, turned into the texts the screens show.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "door/kit.h"
#include "app/semaphore.h"
#include "door/records.h"

namespace lantra::app {

struct AppState;

class NodeData {
public:
    // rules: what the semaphore rules say about an idle node.
    NodeData(door::DoorKit& kit, AppState& app, const SemaphoreRules& rules) : kit_(kit), app_(app), rules_(rules) {}

    // Refreshes nodeCount and reads node's record; zeros past the end of
    // the file or when it cannot be opened.
    door::NodeStatusRecord readNodeStatus(int node);
    bool isBusy(int node) const;
    static std::string statusText(uint8_t code);
    std::string activityText(int node, uint8_t status, const std::string& note);
    std::string idleText(int node);
    bool shownAsIdle(int node, const door::NodeStatusRecord& record) const;
    bool messageWaiting(int node) const;
    bool kickOffPending(int node) const;

private:
    // First line of an activity file, by the retry rule; nullopt when all
    // attempts failed (the failure is logged).
    std::optional<std::string> readActivityFile(const std::string& dosName, const char* failureLog);

    door::DoorKit& kit_;
    AppState& app_;
    const SemaphoreRules& rules_;
    // Activity files found unreadable, with the failure logged for each.
    std::map<std::string, std::string> failuresLogged_;
};

}  // namespace lantra::app
