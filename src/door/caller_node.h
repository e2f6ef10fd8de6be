// Which node a session is on: the caller's record in the node status file,
// or the node the sysop names with /N:.
#pragma once

#include <cstdint>
#include <string>

#include "door/records.h"
#include "platform/files.h"

namespace lantra::door {

struct CallerNode {
    bool fileOpened = false;  // the node status file could be read
    bool found = false;       // a record carries the caller's name
    uint8_t node = 1;         // the record's line, else 1
    uint32_t index = 0;       // the record's index in the file
    NodeStatusRecord record;
};

// Looks the caller up in the node status file (a host path): the last
// record whose name equals name exactly. With wantedNode (not 0) only a
// record of that line counts, and the node is wantedNode either way.
CallerNode findCallerNode(const std::string& nodeFileHost, const std::string& name, uint8_t wantedNode = 0);

}  // namespace lantra::door
