// The door as the node reader's host: the pause between attempts at an
// activity file keeps the line and the keyboard served, and failures go to
// the BBS log.
#pragma once

#include <string>

#include "door/caller_session.h"
#include "nodes/node_data.h"

namespace lantra::app {

class DoorNodeHost final : public nodes::NodeReadHost {
public:
    explicit DoorNodeHost(door::CallerSession& session) : session_(session) {}
    void pauseMs(int ms) override { session_.delay(ms); }
    void log(const std::string& text) override { session_.logWrite(text); }

private:
    door::CallerSession& session_;
};

}  // namespace lantra::app
