#include "door/session_record.h"

#include <unistd.h>

#include <cstdio>

namespace lantra::door {

using platform::File;
using platform::Share;

void readSessionRecord(const File& file, ExitInfoRecord& record) {
    // A short record fills only the start; the rest stays as it was.
    file.readAt(0, record.data(), ExitInfoRecord::kSize);
}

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
    bool ok = false;
    {
        File out;
        if (out.open(temp, File::Mode::CreateOrTruncate, Share::DenyAll)) {
            ok = out.writeAt(0, contents.data(), contents.size()) && ::fsync(out.fd()) == 0;
        }
    }
    if (ok) ok = ::rename(temp.c_str(), host.c_str()) == 0;
    if (ok) return true;
    // No room for a second copy: write in place, as the BBS itself does.
    platform::removeFile(temp);
    return file.writeAt(0, contents.data(), ExitInfoRecord::kSize);
}

}  // namespace lantra::door
