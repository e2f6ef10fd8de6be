#include "door/session_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace lantra::door {

using platform::File;
using platform::Share;

bool readSessionRecord(const File& file, ExitInfoRecord& record) {
    // A short record fills only the start; the rest stays as it was.
    return file.readAt(0, record.data(), ExitInfoRecord::kSize) >= 0;
}

namespace {

// The new record written beside the old one (at temp) and renamed over it.
// It takes the old one's owner, group and mode first: a BBS whose nodes
// run as several users of one group must still be able to write it. False
// when any of that cannot be done (a process that may not give a file
// another owner, say), with nothing renamed.
bool writeBeside(const File& old, const std::string& temp, const std::string& host, const std::string& contents) {
    struct stat st {};
    if (::fstat(old.fd(), &st) != 0) return false;
    File out;
    if (!out.open(temp, File::Mode::CreateOrTruncate, Share::DenyAll)) return false;
    // The owner first: changing it may clear the mode's set-id bits.
    const bool ok = ::fchown(out.fd(), st.st_uid, st.st_gid) == 0 && ::fchmod(out.fd(), st.st_mode & 07777) == 0 &&
                    out.writeAt(0, contents.data(), contents.size()) && ::fsync(out.fd()) == 0 &&
                    ::rename(temp.c_str(), host.c_str()) == 0;
    return ok;
}

}  // namespace

bool replaceSessionRecord(File& file, const std::string& host, const ExitInfoRecord& record) {
    // The record is replaced as a whole: written beside the old one and
    // renamed over it, so a door killed at any moment leaves either the
    // BBS's record or ours, never a mix. Bytes past the record are kept.
    std::string contents(reinterpret_cast<const char*>(record.data()), ExitInfoRecord::kSize);
    const int64_t size = file.size();
    if (size > static_cast<int64_t>(ExitInfoRecord::kSize)) {
        std::string tail(static_cast<size_t>(size) - ExitInfoRecord::kSize, '\0');
        const long got = file.readAt(ExitInfoRecord::kSize, tail.data(), tail.size());
        tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
        contents += tail;
    }
    const std::string temp = host + ".new";
    if (writeBeside(file, temp, host, contents)) return true;
    // No room for a second copy, or no right to give it the record's owner:
    // write in place, as the BBS itself does.
    static_cast<void>(platform::removeFile(temp));  // may never have been made
    return file.writeAt(0, contents.data(), ExitInfoRecord::kSize);
}

}  // namespace lantra::door
