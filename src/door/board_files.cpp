#include "door/board_files.h"

#include "door/records.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

std::string BoardFiles::logFileName(std::string_view configured, const std::string& programDir, uint8_t node) {
    std::string name = platform::upCaseStr(platform::trim(configured));
    if (name.empty()) name = programDir + std::string(kDefaultLogName);
    const size_t marker = name.find("*N");
    if (marker != std::string::npos) name.replace(marker, 2, platform::intToStr(node));
    return name;
}

BoardFiles::BoardFiles(std::string startDir, std::string programDir, std::string_view raSetting)
    : startDir_(std::move(startDir)), programDir_(std::move(programDir)), raDir_(platform::addBackslash(raSetting)) {
    bbsDir_ = raDir_;
    sessionDir_ = startDir_;
    nodeFiles_ = NodeFiles(bbsDir_, {});
}

std::vector<std::string> BoardFiles::configPlaces() const {
    std::vector<std::string> places{startDir_ + std::string(kConfigName)};
    if (!raDir_.empty()) places.push_back(raDir_ + std::string(kConfigName));
    return places;
}

void BoardFiles::configure(const ConfigImage& config) {
    const std::string systemPath = platform::trim(config.systemPath());
    bbsDir_ = systemPath.empty() ? std::string() : platform::addBackslash(systemPath);
    sessionDir_ = config.multiNode() ? startDir_ : bbsDir_;
    configuredLog_ = config.logFileName();
    nodeFiles_ = NodeFiles(bbsDir_, config.semaphorePath());
    configured_ = true;
}

std::vector<std::string> BoardFiles::nodeThenBoard(std::string_view name) const {
    return {startDir_ + std::string(name), bbsDir_ + std::string(name)};
}

bool BoardFiles::defaultLog() const { return platform::trim(configuredLog_).empty(); }

}  // namespace lantra::door
