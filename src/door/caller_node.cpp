/*
 * Scans the node status file from index 0 and lets each match overwrite the one before, so the
 * result describes the matching record with the highest index.
 */
#include "door/caller_node.h"

namespace lantra::door {

CallerNode findCallerNode(const std::string& nodeFileHost, const std::string& name, uint8_t wantedNode) {
    CallerNode result;
    if (wantedNode != 0) result.node = wantedNode;
    platform::File nodes;
    if (!nodes.open(nodeFileHost, platform::File::Mode::Read, platform::Share::DenyNone)) return result;
    result.fileOpened = true;
    NodeStatusRecord record;
    for (uint32_t index = 0;; ++index) {
        // A short read ends the scan, so a cut-off record at the end of the file is never
        // compared.
        const long got = nodes.readAt(int64_t{index} * NodeStatusRecord::kSize, record.data(), NodeStatusRecord::kSize);
        if (got != static_cast<long>(NodeStatusRecord::kSize)) break;
        if (record.name() != name) continue;
        if (wantedNode != 0 && record.line() != wantedNode) continue;
        result.found = true;
        result.node = record.line();
        result.index = index;
        result.record = record;
    }
    return result;
}

}  // namespace lantra::door
