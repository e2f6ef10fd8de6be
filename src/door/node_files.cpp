/*
 * Builds the file names the nodes share by joining a fixed base with the node number, and settles
 * once, in the constructor, which directory the per-node names are prefixed with.
 */
#include "door/node_files.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

namespace {
std::string numbered(std::string_view base, int node) { return std::string(base) + "." + platform::intToStr(node); }
}  // namespace

std::string NodeFiles::busyName(int node) { return numbered("RABUSY", node); }
std::string NodeFiles::activityName(int node) { return numbered("UserDoes", node); }
std::string NodeFiles::idleName(int node) { return numbered("SYSDOES", node); }
std::string NodeFiles::messageName(int node) { return "NODE" + platform::intToStr(node) + ".RA"; }
std::string NodeFiles::exitName(int node, std::string_view extension) {
    return "RAXIT" + platform::intToStr(node) + "." + std::string(extension);
}

std::string NodeFiles::lockName(int node) { return "QXLOCK." + platform::intToStr(node); }

NodeFiles::NodeFiles(std::string bbsDir, std::string_view semaphorePath) : bbsDir_(std::move(bbsDir)) {
    // A path of blanks counts as empty after the trim. The fallback copies bbsDir_, since the
    // bbsDir argument has already been moved from.
    const std::string dir = platform::trim(semaphorePath);
    semaphoreDir_ = dir.empty() ? bbsDir_ : platform::addBackslash(dir);
}

}  // namespace lantra::door
