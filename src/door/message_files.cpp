#include "door/message_files.h"

#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace lantra::door {

namespace {
// Message files are a few lines each; one larger than this is shown up to
// here.
constexpr size_t kMaxMessageFile = 1u << 20;

std::string asideName(const std::string& hostPath) { return hostPath + ".SHOWN"; }
bool present(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
}  // namespace

bool appendMessage(const std::string& hostPath, const std::string& bytes) {
    return platform::appendToFile(hostPath, bytes, platform::Share::DenyNone);
}

std::optional<std::string> takeMessages(const std::string& hostPath) {
    const std::string aside = asideName(hostPath);
    if (!present(aside) && std::rename(hostPath.c_str(), aside.c_str()) != 0) return std::nullopt;
    return platform::readWholeFile(aside, kMaxMessageFile, platform::Share::DenyNone);
}

void doneWithMessages(const std::string& hostPath) { platform::removeFile(asideName(hostPath)); }

bool messagesWaiting(const std::string& hostPath) { return present(asideName(hostPath)) || present(hostPath); }

}  // namespace lantra::door
