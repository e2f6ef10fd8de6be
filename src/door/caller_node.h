// Which node a session is on: the caller's record in the node status file,
// or the node the sysop names with /N:.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Puts the caller's name, handle and city into the record found for them
// (after a program changed them): nothing when no record was found or the
// file cannot be opened, the cause when the record cannot be written.
std::optional<std::string> updateCallerNode(const CallerNode& found, const std::string& nodeFileHost,
                                            std::string_view name, std::string_view handle, std::string_view city);

}  // namespace lantra::door
