// Messages between nodes: the "Node(s): " prompt with its list of numbers
// still to serve, one-line online messages appended to another node's
// NODE<n>.RA, and this node's own file shown and deleted between screens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/message_files.h"

namespace lantra::app {

class Lantra;

using door::appendMessage;
using door::doneWithMessages;
using door::takeMessages;

// Node numbers are bytes.
inline constexpr int kMaxNodeNumber = 255;

class NodeMessages {
public:
    explicit NodeMessages(Lantra& program) : program_(program) {}

    // The next node number the user named (prompting when none is left);
    // 0 for Escape or a word that is no number.
    uint16_t nextNodeNumber(const std::string& prompt, uint8_t maxLen);
    void clearPending() { pending_.clear(); }
    const std::string& pending() const { return pending_; }

    // The error line for a node that cannot be served, standing two seconds.
    void refuseNode(int node);

    bool appendNodeLine(int node, const std::string& line);
    bool writeNodeMessage(int node, const std::string& text);
    void sendOnlineMessage();
    // Shows this node's messages and waits until the caller has answered
    // them; true when there were any.
    bool showIncomingMessages();
    // Puts a message file taken and not shown to the end back for the BBS.
    void restoreUnshown();

    // The block another node shows for one online message.
    static std::string messageBlock(const std::string& sender, int fromNode, const std::string& text);

private:
    std::string messageFile(int node) const;
    // One write of the whole text at the file's end, so that writers on
    // other nodes never interleave.
    bool appendToNode(int node, const std::string& bytes);

    Lantra& program_;
    std::string pending_;
    bool showing_ = false;  // messages are being shown
};

}  // namespace lantra::app
