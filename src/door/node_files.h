// The names of the files the BBS's nodes share: the node status file in the
// BBS directory and the per-node files in the semaphore directory. The kit
// makes one from CONFIG.RA at start-up; the application, the kit and the
// board generator name every per-node file through it, so they all look in
// the same place.
#pragma once

#include <string>
#include <string_view>

namespace lantra::door {

class NodeFiles {
public:
    // The node status file, in the BBS directory.
    static constexpr std::string_view kNodeStatusName = "LANTRA.BBS";

    // File names alone (no directory), for node n.
    static std::string busyName(int node);      // RABUSY.<n>: the node has a caller
    static std::string activityName(int node);  // UserDoes.<n>: what its caller is doing
    static std::string idleName(int node);      // SYSDOES.<n>: what the idle node is doing
    static std::string messageName(int node);   // NODE<n>.RA: messages for the node
    // RAXIT<n>.<extension>: the exit semaphore ("*" matches any of them,
    // "0" is the one a kick-off creates).
    static std::string exitName(int node, std::string_view extension);
    // QXLOCK.<n>: locked by the door that runs on the node.
    static std::string lockName(int node);

    NodeFiles() = default;
    // Directories in DOS or host form with a trailing separator (or empty
    // for the current directory). An empty semaphore path means the BBS
    // directory, as the BBS itself takes it.
    NodeFiles(std::string bbsDir, std::string_view semaphorePath);

    const std::string& semaphoreDir() const { return semaphoreDir_; }
    std::string nodeStatus() const { return bbsDir_ + std::string(kNodeStatusName); }
    std::string busy(int node) const { return semaphoreDir_ + busyName(node); }
    std::string activity(int node) const { return semaphoreDir_ + activityName(node); }
    std::string idle(int node) const { return semaphoreDir_ + idleName(node); }
    std::string messages(int node) const { return semaphoreDir_ + messageName(node); }
    std::string exitSemaphore(int node, std::string_view extension) const {
        return semaphoreDir_ + exitName(node, extension);
    }
    std::string lock(int node) const { return semaphoreDir_ + lockName(node); }

private:
    std::string bbsDir_;
    std::string semaphoreDir_;
};

}  // namespace lantra::door
