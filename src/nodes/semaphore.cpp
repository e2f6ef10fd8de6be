#include "nodes/semaphore.h"

#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "platform/text.h"

namespace lantra::nodes {

namespace {

constexpr size_t kMaxFilePart = 127;
constexpr size_t kMaxDescription = 75;
constexpr int32_t kDefaultAge = 60;
constexpr size_t kMaxRead = 1 << 20;

constexpr uint16_t kCumDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

std::string withNode(std::string text, int node) {
    const std::string number = platform::intToStr(node);
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + number.size())) {
        text.replace(at, 1, number);
    }
    return text;
}


bool startsRule(char c) {
    const char u = platform::upCaseChar(c);
    // A host path ("/srv/...") starts a rule too: names on this system may
    // be written that way.
    return (u >= 'A' && u <= 'Z') || c == '!' || c == '?' || c == '/';
}

}  // namespace

uint16_t dayNumber(int year, int month, int day) {
    const bool leap = year % 4 == 0;
    const int y = year >= 1900 ? year - 1900 : year;
    const int m = month < 1 ? 1 : (month > 13 ? 13 : month);
    const uint32_t n = static_cast<uint32_t>(y * 365 + y / 4 - (leap ? 1 : 0) + kCumDays[leap ? 1 : 0][m - 1] + day);
    return static_cast<uint16_t>(n);
}

uint32_t secondsSince1970(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t days = static_cast<uint32_t>(dayNumber(year, month, day)) - 25568u;
    return days * 86400u + static_cast<uint32_t>(hour) * 3600u + static_cast<uint32_t>(minute) * 60u +
           static_cast<uint32_t>(second);
}

int SemaphoreRules::load(const std::string& fileName) {
    rules_ = {};
    // Sixteen rules never need more than the start of a file.
    const auto bytes = platform::readWholeFile(files_.hostPath(fileName), kMaxRead, platform::Share::DenyNone);
    if (!bytes) return 2;
    size_t count = 0;
    for (std::string line : platform::textFileLines(*bytes)) {
        if (count >= kMaxRules) break;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        if (!startsRule(line[0])) continue;
        std::string filePart = platform::nextWord(line, true);
        const size_t text = line.find_first_not_of(" \t");
        line.erase(0, text == std::string::npos ? line.size() : text);

        SemaphoreRule rule;
        if (filePart[0] == '!' || filePart[0] == '?') {
            rule.kind = filePart[0];
            filePart.erase(0, 1);
        }
        rule.age = rule.kind == '?' ? kDefaultAge : 0;
        if (const size_t comma = filePart.find(','); comma != std::string::npos) {
            rule.age = platform::valOrZero(std::string_view(filePart).substr(comma + 1));
            filePart.erase(comma);
        }
        rule.filePart = filePart.substr(0, kMaxFilePart);
        rule.description = line.substr(0, kMaxDescription);
        // A rule without a file part would hold for nothing sensible; an
        // empty slot never holds.
        if (rule.filePart.empty()) rule.kind = ' ';
        rules_[count++] = std::move(rule);
    }
    return 0;
}

std::string SemaphoreRules::description(int node) const {
    for (const SemaphoreRule& rule : rules_) {
        if (rule.filePart.empty()) continue;
        const std::string name = withNode(rule.filePart, node);
        const bool exists = files_.exists(name);
        bool holds = false;
        switch (rule.kind) {
        case '!': holds = !exists; break;
        case '?': holds = !exists || (rule.age > 0 && fileAgeSeconds(name) > rule.age); break;
        default: holds = exists; break;
        }
        if (holds) return withNode(rule.description, node);
    }
    return {};
}

int32_t SemaphoreRules::fileAgeSeconds(const std::string& name) const {
    const platform::DosDateTime now = clock_.dosNow();
    const uint32_t nowSeconds = secondsSince1970(now.year, now.month, now.day, now.hour, now.minute, now.second);
    const auto found = files_.find(name);
    if (found.empty()) return 0;
    struct stat st {};
    if (::stat(found.front().c_str(), &st) != 0) return 0;
    // The stamp in local time, as DOS keeps it.
    std::tm local{};
    const std::time_t stamp = st.st_mtime;
    ::localtime_r(&stamp, &local);
    const uint32_t stampSeconds = secondsSince1970(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                   local.tm_hour, local.tm_min, local.tm_sec);
    return static_cast<int32_t>(nowSeconds - stampSeconds);
}

}  // namespace lantra::nodes
