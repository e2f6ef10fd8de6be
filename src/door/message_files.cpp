#include "door/message_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "term/avatar.h"

namespace lantra::door {

namespace {
// Message files are a few lines each; one larger than this is shown up to
// here.
constexpr size_t kMaxMessageFile = 1u << 20;

std::string asideName(const std::string& hostPath) { return hostPath + ".SHOWN"; }
// Only a regular file is a message file: a directory, FIFO or link of that
// name is left alone (a FIFO would hang the reader, a directory can never be
// removed after it was shown).
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int lockFile(int fd, int how) {
    int locked;
    do locked = ::flock(fd, how);
    while (locked != 0 && errno == EINTR);
    return locked;
}

// What an open file holds from its start, up to kMaxMessageFile bytes.
std::string readUpToLimit(int fd) {
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(std::min<size_t>(static_cast<size_t>(n), kMaxMessageFile - text.size())));
        if (text.size() >= kMaxMessageFile) break;
    }
    return text;
}

// Opens path when it is a regular file (a FIFO, link or device put in its
// place is refused); -1 otherwise.
int openRegular(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sameFile(int fd, const std::string& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
           opened.st_dev == named.st_dev;
}

bool writeWhole(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Writers hold a shared lock while they write, and write only when the
// name still leads to the file they opened; the reader renames the file,
// then waits for an exclusive lock on it. So a writer that opened the file
// just before it was renamed either finishes before the reader reads or
// finds the name gone and starts a new file: no message is lost.
bool appendMessage(const std::string& hostPath, const std::string& bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openRegular(hostPath, O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0) return false;
        if (lockFile(fd, LOCK_SH) != 0 || !sameFile(fd, hostPath)) {
            ::close(fd);
            continue;  // taken away meanwhile: write to the new file
        }
        ssize_t written;
        do written = ::write(fd, bytes.data(), bytes.size());
        while (written < 0 && errno == EINTR);
        const bool whole = written == static_cast<ssize_t>(bytes.size());
        // A message that could not be written leaves nothing: a file this
        // write made and left empty (a full disk) goes again.
        struct stat after {};
        if (!whole && ::fstat(fd, &after) == 0 && after.st_size == 0) ::unlink(hostPath.c_str());
        ::close(fd);
        return whole;
    }
    return false;
}

std::optional<std::string> takeMessages(const std::string& hostPath) {
    const std::string aside = asideName(hostPath);
    if (!present(aside) && (!present(hostPath) || std::rename(hostPath.c_str(), aside.c_str()) != 0))
        return std::nullopt;
    const int fd = openRegular(aside, O_RDONLY);
    if (fd < 0) return std::nullopt;
    lockFile(fd, LOCK_EX);
    std::string text = readUpToLimit(fd);
    ::close(fd);
    return text;
}

void doneWithMessages(const std::string& hostPath) {
    // Left behind, the messages are put back and shown again at the next
    // start: twice rather than never.
    static_cast<void>(platform::removeFile(asideName(hostPath)));
}


bool restoreMessages(const std::string& hostPath) {
    const std::string aside = asideName(hostPath);
    if (!present(aside)) return true;
    const int asideFd = openRegular(aside, O_RDONLY);
    if (asideFd < 0) return false;
    lockFile(asideFd, LOCK_EX);
    const std::string taken = readUpToLimit(asideFd);
    ::close(asideFd);
    // Writers of this program take a shared lock on the file they append
    // to and write only while the name still leads to it: holding the
    // current file exclusively, then renaming the joined text over it,
    // sends a waiting writer on to the new file, after the joined text.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openRegular(hostPath, O_RDWR | O_CREAT);
        if (fd < 0) return false;
        if (lockFile(fd, LOCK_EX) != 0 || !sameFile(fd, hostPath)) {
            ::close(fd);
            continue;
        }
        const std::string joined = taken + readUpToLimit(fd);
        const std::string temp = hostPath + ".NEW";
        const int out = openRegular(temp, O_WRONLY | O_CREAT | O_TRUNC);
        bool ok = out >= 0 && writeWhole(out, joined) && ::fsync(out) == 0;
        if (out >= 0) ::close(out);
        ok = ok && std::rename(temp.c_str(), hostPath.c_str()) == 0;
        ::close(fd);
        if (!ok) {
            static_cast<void>(platform::removeFile(temp));  // may never have been made
            return false;
        }
        // A crash before this line shows the messages twice, never not at all.
        static_cast<void>(platform::removeFile(aside));
        return true;
    }
    return false;
}

namespace {
// Terminal commands that a message file may not carry: ESC starts ANSI
// sequences (a title, a cleared screen, a remapped key), ^V and ^Y AVATAR
// commands. Another program's bytes in the file reach the caller as blanks;
// colour codes and the BBS's control codes keep their meaning.
bool terminalCommand(char c) {
    const auto b = static_cast<uint8_t>(c);
    return b == 0x1B || b == term::avatar::kCommand || b == term::avatar::kRepeatChar;
}
}  // namespace

void writeMessageLines(term::DoorOutput& out, const std::string& text, const std::function<void()>& onCtrlA) {
    constexpr size_t kPiece = 255;
    std::string run;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = terminalCommand(text[i]) ? ' ' : text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.writeLn(run);
            run.clear();
        } else if (c == '\x01' && onCtrlA) {
            out.write(run);
            run.clear();
            onCtrlA();
        } else {
            run += c;
            if (run.size() >= kPiece) {
                out.write(run);
                run.clear();
            }
        }
    }
    if (!run.empty()) out.writeLn(run);
}

bool endsWaitingForEnter(const std::string& text) {
    const size_t last = text.find_last_not_of("\r\n");
    return last != std::string::npos && text[last] == '\x01';
}

bool messagesWaiting(const std::string& hostPath) { return present(asideName(hostPath)) || present(hostPath); }

}  // namespace lantra::door
