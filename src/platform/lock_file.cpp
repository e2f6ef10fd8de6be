#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lantra::platform {

namespace {

// Opens the lock file: never through a symbolic link, never anything but a
// regular file, never inherited by programs the owner runs.
int openLockFile(const std::string& hostPath, bool create, std::string& error) {
    // A name cut short by a NUL byte (from a damaged configuration) would
    // lock some other file, one that others lock and wait for.
    if (hostPath.empty() || hostPath.find('\0') != std::string::npos) {
        error = "not a usable file name";
        return -1;
    }
    const int fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

pid_t ownerOf(int fd) {
    char buf[24] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pid = pid * 10 + (buf[i] - '0');
    return pid > 0 && pid < (1L << 22) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

LockFile::Result LockFile::acquire(const std::string& hostPath) {
    release();
    error_.clear();
    const int fd = openLockFile(hostPath, true, error_);
    if (fd < 0) return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Result::Busy;
        error_ = std::strerror(e);
        return Result::Unavailable;
    }
    fd_ = fd;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
    return Result::Held;
}

void LockFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LockFile::busy(const std::string& hostPath, pid_t* owner) {
    if (owner) *owner = 0;
    std::string error;
    const int fd = openLockFile(hostPath, false, error);
    if (fd < 0) return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken && owner) *owner = ownerOf(fd);
    ::close(fd);  // releases the probe's own lock when it got one
    return taken;
}

}  // namespace lantra::platform
