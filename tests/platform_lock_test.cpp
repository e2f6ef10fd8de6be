// The per-process lock file: held while the object lives, refused to a
// second holder, and never taken through a name that is not a plain file
// of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/lock_file.h"

namespace lantra::platform {
namespace {

namespace fs = std::filesystem;

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lantra-lock-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(LockFileTest, HeldUntilReleasedAndNamesItsOwner) {
    LockFile first, second;
    ASSERT_EQ(LockFile::Result::Held, first.acquire(path("QXLOCK.1")));
    pid_t owner = 0;
    EXPECT_TRUE(LockFile::busy(path("QXLOCK.1"), &owner));
    EXPECT_EQ(::getpid(), owner);
    // flock() locks belong to the open file, so a second open in the same
    // process is refused as another process would be.
    EXPECT_EQ(LockFile::Result::Busy, second.acquire(path("QXLOCK.1")));
    EXPECT_EQ(LockFile::Result::Held, second.acquire(path("QXLOCK.2")));
    first.release();
    EXPECT_FALSE(LockFile::busy(path("QXLOCK.1")));
    EXPECT_EQ(LockFile::Result::Held, second.acquire(path("QXLOCK.1")));
    EXPECT_TRUE(fs::exists(path("QXLOCK.1")));  // the file stays for the next owner
}

TEST_F(LockFileTest, NamesThatAreNoPlainFileOfItsOwnAreRefused) {
    fs::create_directories(dir_ / "adir");
    ASSERT_EQ(0, ::mkfifo(path("afifo").c_str(), 0600));
    std::ofstream(path("target")) << "someone's file";
    fs::create_symlink(dir_ / "target", dir_ / "alink");
    const std::string cut = path("target") + std::string(1, '\0') + "QXLOCK.1";
    for (const std::string& name : {path("adir"), path("afifo"), path("alink"), cut, path("missing/QXLOCK.1")}) {
        SCOPED_TRACE(name.c_str());
        LockFile lock;
        EXPECT_EQ(LockFile::Result::Unavailable, lock.acquire(name));
        EXPECT_FALSE(lock.error().empty());
        EXPECT_FALSE(lock.held());
    }
    LockFile other;
    EXPECT_EQ(LockFile::Result::Held, other.acquire(path("target")));  // not locked by the cut name
}

}  // namespace
}  // namespace lantra::platform
