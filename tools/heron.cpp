// heron: the node-action utility. A sysop on another node sends this node
// a command line in its message file; the door here runs it while the
// caller is in the door, with the session record (EXITINFO.BBS) just
// written in the start directory, and reads the record back afterwards:
//
//   heron L           lock the caller out (security 0, no time left)
//   heron S <level>   new security level, with LIMITS.RA's time and
//                     download limits for it
//   heron C [<text>]  the comment in the caller's record ("_" = space)
//   heron T <minutes> minutes added to the caller's time
//
// Runs in the node's start directory, finds the BBS as the door does
// (CONFIG.RA here or in $RA), changes only the fields named, writes the
// record back in one rename and logs one line to the BBS log. Exit 0 when
// the record was changed, 1 when there was no record to change (or it
// could not be written), 2 for bad arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "door/board_files.h"
#include "door/language.h"
#include "door/prompts.h"
#include "door/records.h"
#include "door/caller_node.h"
#include "door/session_files.h"
#include "door/session_record.h"
#include "door/system_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

using namespace lantra;
using platform::File;
using platform::Share;

constexpr int kDone = 0;
constexpr int kNoRecord = 1;
constexpr int kUsage = 2;
constexpr int kMaxValue = 32767;  // levels and minutes are signed 16-bit
// The door holds its lock on the record only while it writes it.
constexpr int kLockAttempts = 10;
constexpr auto kLockPause = std::chrono::milliseconds(100);

const char* const kUsageText =
    "usage: heron L | heron S <level> | heron C [<comment>] | heron T <minutes>\n"
    "  level and minutes 0..32767; \"_\" in the comment stands for a space\n";

struct Action {
    char letter = 0;
    int value = 0;        // S and T
    std::string comment;  // C
};

std::optional<int> number(const std::string& word) {
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::atoi(word.c_str());
    if (n > kMaxValue) return std::nullopt;
    return n;
}

std::optional<Action> parse(const std::vector<std::string>& args) {
    if (args.empty() || args[0].size() != 1) return std::nullopt;
    Action a;
    a.letter = platform::upCaseChar(args[0][0]);
    switch (a.letter) {
    case 'L':
        if (args.size() != 1) return std::nullopt;
        return a;
    case 'S':
    case 'T': {
        if (args.size() != 2) return std::nullopt;
        const auto n = number(args[1]);
        if (!n) return std::nullopt;
        a.value = *n;
        return a;
    }
    case 'C':
        // No words clear the comment. The door splits its command line at
        // spaces; the words make the comment again.
        for (size_t i = 1; i < args.size(); ++i) {
            if (i > 1) a.comment += ' ';
            a.comment += args[i];
        }
        for (char& c : a.comment) {
            if (c == '_') c = ' ';
        }
        return a;
    default: return std::nullopt;
    }
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ownDirectory(const char* argv0) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return directoryOf(std::string(buf, static_cast<size_t>(n)));
    return directoryOf(argv0 ? argv0 : "");
}

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string currentDir() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return "./";
    std::string dir = buf;
    if (dir.back() != '/') dir += '/';
    return dir;
}

// The node's view of the BBS: its configuration, where the session record
// is, the node number, and the log.
class NodeSession {
public:
    NodeSession(platform::DosFiles& files, std::string startDir, std::string programDir)
        : files_(files), board_(std::move(startDir), std::move(programDir), envValue("RA")) {}

    void findBbs() {
        File file;
        for (const std::string& place : board_.configPlaces()) {
            if (!configRead_ && file.open(host(place), File::Mode::Read, Share::DenyWrite))
                configRead_ = file.readAt(0, config_.data(), door::ConfigImage::kSize) > 0;
        }
        if (configRead_) board_.configure(config_);
    }

    void findNode(const door::ExitInfoRecord& record) {
        node_ = door::findCallerNode(host(board_.nodeFiles().nodeStatus()), record.user().name()).node;
    }

    void log(const std::string& text) const {
        const std::string line = door::logLine(text, clock_.dosNow(), config_.logStyle(), node_, [](int month) {
            const auto name = door::builtInPrompt(static_cast<uint16_t>(door::prompt::kFirstMonthName + month));
            return name ? std::string(*name) : std::string();
        });
        platform::appendToFile(host(board_.logFile(node_)), line, Share::DenyWrite);
    }

    std::optional<door::LimitsRecord> limitsFor(uint16_t level) const {
        for (const std::string& place : board_.nodeThenBoard(door::BoardFiles::kLimitsName)) {
            const auto bytes = platform::readWholeFile(host(place), door::kMaxLimitsBytes, Share::DenyWrite);
            if (bytes) {
                return door::limitsFor(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), level);
            }
        }
        return std::nullopt;
    }

    std::string host(const std::string& name) const { return files_.hostPath(name); }
    std::string recordPath() const { return board_.sessionRecord(); }

private:
    platform::DosFiles& files_;
    platform::SystemClock clock_;
    door::BoardFiles board_;
    door::ConfigImage config_;
    bool configRead_ = false;
    uint8_t node_ = 1;
};

enum class Opened { Yes, Missing, NotAFile, Busy };

// Opens the record with the lock the door takes to write it, waiting a
// little while the door (or the BBS) is writing.
Opened openRecord(File& file, const std::string& host) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (file.open(host, File::Mode::ReadWrite, Share::DenyAll)) return Opened::Yes;
        struct stat st {};
        if (::stat(host.c_str(), &st) != 0) return Opened::Missing;
        if (!S_ISREG(st.st_mode)) return Opened::NotAFile;
        std::this_thread::sleep_for(kLockPause);
    }
    return Opened::Busy;
}

// The change itself and its log text.
std::string apply(const Action& a, door::ExitInfoRecord& record, const NodeSession& node) {
    auto user = record.user();
    switch (a.letter) {
    case 'L':
        user.setSecurity(0);
        record.setTimeLeft(0);
        return "HERON: user locked out";
    case 'S': {
        const auto limits = node.limitsFor(static_cast<uint16_t>(a.value));
        door::applySecurity(record, static_cast<uint16_t>(a.value), limits ? &*limits : nullptr);
        return "HERON: security set to " + platform::intToStr(a.value);
    }
    case 'C':
        user.setComment(a.comment);
        return "HERON: comment set";
    default: {
        // As the door's own time keys do: the minutes given come off the
        // time used. Time left stays a signed 16-bit number.
        const int left = record.timeLeft();
        const int added = left >= kMaxValue ? 0 : std::min(a.value, kMaxValue - left);
        record.setTimeLeft(static_cast<uint16_t>(left + added));
        user.setElapsed(static_cast<int16_t>(std::max(user.elapsed() - added, -32768)));
        return "HERON: " + platform::intToStr(added) + (added == 1 ? " minute added" : " minutes added");
    }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    const auto action = parse(args);
    if (!action) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const char* drives = std::getenv("LANTRA_DRIVES");
    platform::DosFiles files = drives && *drives ? platform::DosFiles::fromSetting(drives) : platform::DosFiles();
    const std::string startDir = currentDir();
    files.setCurrentDir(startDir);
    NodeSession node(files, startDir, ownDirectory(argc > 0 ? argv[0] : nullptr));
    node.findBbs();

    const std::string host = node.host(node.recordPath());
    File file;
    if (const Opened opened = openRecord(file, host); opened != Opened::Yes) {
        const char* why = opened == Opened::Busy       ? "busy"
                          : opened == Opened::NotAFile ? "not a file"
                                                       : "missing";
        node.log(opened == Opened::Missing ? "HERON: no session record here, nothing done"
                                           : std::string("HERON: session record ") + why + ", nothing done");
        std::fprintf(stderr, "heron: %s: %s\n", host.c_str(), why);
        return kNoRecord;
    }
    door::ExitInfoRecord record;
    if (file.readAt(0, record.data(), door::ExitInfoRecord::kSize) != static_cast<long>(door::ExitInfoRecord::kSize)) {
        // A short record is one being written or a damaged one: changing
        // it would hand the BBS a record it never wrote.
        node.log("HERON: session record incomplete, nothing done");
        std::fprintf(stderr, "heron: %s: shorter than a session record\n", host.c_str());
        return kNoRecord;
    }
    node.findNode(record);
    const std::string what = apply(*action, record, node);
    if (!door::replaceSessionRecord(file, host, record)) {
        node.log("HERON: session record could not be written");
        std::fprintf(stderr, "heron: %s: cannot write\n", host.c_str());
        return kNoRecord;
    }
    node.log(what);
    return kDone;
}
