// An advisory lock that stands for "this process owns the thing": an
// exclusive flock() on a small file, taken without waiting and held for the
// life of the object. The kernel drops it when the process dies, however it
// dies, so a crashed owner never leaves the thing blocked. The file itself
// stays: removing it would let two processes lock two different files of
// the same name.
#pragma once

#include <string>
#include <sys/types.h>

namespace lantra::platform {

class LockFile {
public:
    enum class Result { Held, Busy, Unavailable };

    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { release(); }

    // Creates the file when missing and locks it; on success writes this
    // process's id into it, so others can name the owner. Busy: another
    // process holds it. Unavailable: the file could not be had (error()
    // says why); nothing is locked.
    Result acquire(const std::string& hostPath);
    void release();
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Whether some process holds the lock on hostPath now, without keeping
    // it; the owner's process id when it wrote one (0 when unknown).
    static bool busy(const std::string& hostPath, pid_t* owner = nullptr);

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace lantra::platform
