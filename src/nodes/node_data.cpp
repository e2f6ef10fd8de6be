#include "nodes/node_data.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::nodes {

using platform::File;
using platform::Share;

namespace {
// Attempts at an activity file another node may be rewriting, and the pause
// before each one after the first.
constexpr int kActivityAttempts = 4;
constexpr int kRetryPauseMs = 100;
}  // namespace

door::NodeStatusRecord NodeData::readNodeStatus(int node) {
    door::NodeStatusRecord record;
    File file;
    // Other nodes write the file while we read it: open it for this one
    // record only, sharing everything.
    if (!file.open(files_.hostPath(names_.nodeStatus()), File::Mode::Read, Share::DenyNone)) {
        nodeCount_ = 0;
        return record;
    }
    const int64_t size = file.size();
    const int64_t records = size < 0 ? 0 : size / door::NodeStatusRecord::kSize;
    nodeCount_ = static_cast<int>(records & 0xFF);
    if (node >= 1 && node <= records) {
        const long got = file.readAt((node - 1) * int64_t{door::NodeStatusRecord::kSize}, record.data(),
                                     door::NodeStatusRecord::kSize);
        // A record cut short by a concurrent rewrite reads as empty.
        if (got != static_cast<long>(door::NodeStatusRecord::kSize)) record.clear();
    }
    return record;
}

bool NodeData::isBusy(int node) const {
    return platform::fileExists(files_, names_.busy(node));
}

bool NodeData::messageWaiting(int node) const {
    return platform::fileExists(files_, names_.messages(node));
}

bool NodeData::kickOffPending(int node) const {
    return platform::fileExists(files_, names_.exitSemaphore(node, "*"));
}

std::string NodeData::statusText(uint8_t code) {
    switch (code) {
    case 0: return "Browsing the BBS";
    case 1: return "Up- or downloading files";
    case 2: return "Reading or Posting messages";
    case 3: return "In a door or external utility";
    case 4: return "Chatting with the SysOp.";
    case 5: return "Answering a questionaire";
    case 6: return "Is in a Real-Time conference";
    case 7: return "Is a new user logging on";
    default: return "RemoteAccess userstatus unknown..";
    }
}

std::optional<std::string> NodeData::readActivityFile(const std::string& dosName, const char* failureLog) {
    const std::string host = files_.hostPath(dosName);
    for (int attempt = 0; attempt < kActivityAttempts; ++attempt) {
        if (attempt > 0) host_.pauseMs(kRetryPauseMs);
        if (auto line = platform::readFirstLine(host, platform::kMaxText, Share::DenyNone)) {
            failuresLogged_.erase(host);
            return line;
        }
    }
    // Logged once for as long as the file stays unreadable, not at every
    // refresh: the log would otherwise grow without bound.
    if (auto [it, fresh] = failuresLogged_.try_emplace(host, failureLog); fresh || it->second != failureLog) {
        it->second = failureLog;
        host_.log(failureLog);
    }
    return std::nullopt;
}

std::string NodeData::activityText(int node, uint8_t status, const std::string& note) {
    const std::string name = names_.activity(node);
    if (platform::fileExists(files_, name)) {
        // An unreadable file says nothing rather than something stale.
        return readActivityFile(name, "Couldn't read USEDOES.xxx file!").value_or(std::string());
    }
    if (status == 255) return "RemoteAccess Status Description: " + note;
    return statusText(status);
}

std::string NodeData::idleText(int node) {
    const std::string name = names_.idle(node);
    if (platform::fileExists(files_, name)) {
        return readActivityFile(name, "Couldn't read SYSDOES.xxx file!").value_or(std::string());
    }
    std::string description = rules_.description(node);
    if (description.empty()) return "Waiting for a caller ";
    return description;
}

bool NodeData::shownAsIdle(int node, const door::NodeStatusRecord& record) const {
    if (!isBusy(node)) return true;
    return record.hidden() && viewer_.isSysop && !viewer_.showSysSwitch;
}

NodeEntry NodeData::entry(int node) {
    NodeEntry entry;
    entry.node = node;
    const door::NodeStatusRecord record = readNodeStatus(node);
    if (node > nodeCount_) return entry;
    if (shownAsIdle(node, record)) {
        entry.kind = NodeEntry::Kind::Idle;
        entry.text = idleText(node);
        return entry;
    }
    if (record.name().empty()) {
        entry.kind = NodeEntry::Kind::LoggingOn;
        return entry;
    }
    entry.kind = NodeEntry::Kind::Caller;
    entry.name = viewer_.handleSwitch ? record.handle() : record.name();
    entry.city = record.city().substr(0, NodeEntry::kCityShown);
    entry.speed = record.speed();
    entry.calls = record.calls();
    entry.quiet = record.quiet();
    if (viewer_.isSysop) {
        entry.wantsChat = record.wantsChat();
        entry.hidden = record.hidden();
        entry.mailWaiting = messageWaiting(node);
        entry.kickOffPending = kickOffPending(node);
    }
    entry.text = activityText(node, record.status(), record.statusNote());
    return entry;
}

}  // namespace lantra::nodes
