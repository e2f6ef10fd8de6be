// The door as the node reader's host: the pause between attempts at an
// activity file keeps the line and the keyboard served, and failures go to
// the BBS log.
#pragma once

#include <string>

#include "door/kit.h"
#include "nodes/node_data.h"

namespace lantra::app {

class DoorNodeHost final : public nodes::NodeReadHost {
public:
    explicit DoorNodeHost(door::DoorKit& kit) : kit_(kit) {}
    void pauseMs(int ms) override { kit_.doorDelay(ms); }
    void log(const std::string& text) override { kit_.logWrite(text); }

private:
    door::DoorKit& kit_;
};

}  // namespace lantra::app
