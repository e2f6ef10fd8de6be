/*
 * Locates the BBS for the web program and loads its configuration, or returns a message naming the
 * cause. The first candidate that opens is the one used, even if it then proves too short or too
 * old. Only after both checks are the board's files set up from the configuration and the home
 * directory worked out.
 */
#include "web/board.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::web {

using platform::File;
using platform::Share;

BoardResult findBoard(const door::ProcessContext& context) {
    BoardResult result;
    Board& b = result.board;
    if (const std::string drives = context.envValue("LANTRA_DRIVES"); !drives.empty())
        b.files = platform::DosFiles::fromSetting(drives);
    const size_t slash = context.programPath.rfind('/');
    // The slash is kept, so /opt/x/prog gives /opt/x/.
    const std::string programDir =
        slash == std::string::npos ? context.currentDir : context.programPath.substr(0, slash + 1);
    b.boardFiles = door::BoardFiles(context.currentDir, programDir, context.envValue("RA"));
    File file;
    std::string tried;
    for (const std::string& place : b.boardFiles.configPlaces()) {
        const std::string host = b.files.hostPath(place);
        if (file.open(host, File::Mode::Read, Share::DenyNone)) {
            // A filled foundHow is also the mark of success tested below, and the file stays open
            // for the read.
            b.foundHow = host;
            break;
        }
        tried += (tried.empty() ? "" : ", ") + host + " (" + file.error() + ")";
    }
    if (b.foundHow.empty()) {
        result.error = "no BBS found: no CONFIG.RA at " + tried +
                       (context.envValue("RA").empty() ? "; RA names the BBS directory" : "");
        return result;
    }
    if (file.readAt(0, b.config.data(), door::ConfigImage::kSize) != static_cast<long>(door::ConfigImage::kSize)) {
        result.error = b.foundHow + " is shorter than a RemoteAccess 2.x configuration";
        return result;
    }
    if (b.config.version() < door::ConfigImage::kMinVersion) {
        result.error = b.foundHow + " is of a RemoteAccess older than 2.00";
        return result;
    }
    b.boardFiles.configure(b.config);
    b.homeDir = platform::envDir(b.files, context.envValue("LANTRA"), programDir, context.currentDir);
    result.found = true;
    return result;
}

}  // namespace lantra::web
