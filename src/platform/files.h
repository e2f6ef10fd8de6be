// Files as a DOS program names them, on a Linux file system.
//
// Name mapping (DosFiles::hostPath):
//  * backslashes become slashes;
//  * a drive letter "X:" is replaced by the host directory configured for
//    drive X (LANTRA_DRIVES="C=/srv/bbs;D=/mnt/d"); a drive with no entry
//    maps to "/"; a name without a drive or root is relative to the current
//    directory, as on DOS (the one set with setCurrentDir, else the
//    process's own);
//  * every component is looked up whatever its case on disk (NODE3.RA finds
//    node3.ra); a component that does not exist keeps the spelling given,
//    so files the program creates get the case its code writes.
//
// Wildcards follow DOS 8.3 rules (FCB matching): "?" matches any one
// character or none at the end of a field, "*" fills the rest of its field;
// names that are not 8.3 never match a pattern.
//
// A listing pass (DosFiles::ListingPass) lets one screen refresh look at
// hundreds of names in the same few directories with one directory read
// each: while a pass lives, each directory's entries are read once, on
// first use, and every lookup in it is answered from that list. Outside a
// pass nothing is kept, so the next refresh sees the directories afresh.
//
// Sharing modes become advisory flock() locks on the open file: deny-all
// takes an exclusive lock, the other modes a shared one, always without
// waiting, so an open that DOS would refuse with a sharing violation fails
// here too. Writers that replace a file's contents truncate only after
// taking their lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lantra::platform {

enum class Share { DenyNone, DenyWrite, DenyAll };

class DosFiles {
public:
    DosFiles() = default;
    explicit DosFiles(std::map<char, std::string> drives) : drives_(std::move(drives)) {}
    // Drive map from a text such as "C=/srv/bbs;D=/mnt/d". Entries that are
    // not a letter, "=" and a directory ("c:=/srv", "C:\=/srv", "E=") are
    // left out, and given in rejected when it is not null.
    static DosFiles fromSetting(std::string_view setting, std::vector<std::string>* rejected = nullptr);

    std::string hostPath(std::string_view dosName) const;
    // Directory search: true when an entry (file or directory) matches.
    bool exists(std::string_view dosPattern) const;
    // Host paths of the entries matching the pattern, sorted.
    std::vector<std::string> find(std::string_view dosPattern) const;

    static bool matches83(std::string_view pattern, std::string_view name);

    // Drive letters (upper case) and the host directories they stand for.
    const std::map<char, std::string>& drives() const { return drives_; }

    // The directory relative names are taken in (a host path; empty: the
    // process's current directory).
    void setCurrentDir(std::string dir);
    const std::string& currentDir() const { return currentDir_; }

    // Directory listings taken once each while the pass lives (passes nest).
    class ListingPass {
    public:
        explicit ListingPass(const DosFiles& files) : files_(files) { ++files_.passDepth_; }
        ~ListingPass() {
            if (--files_.passDepth_ == 0) files_.listings_.clear();
        }
        ListingPass(const ListingPass&) = delete;
        ListingPass& operator=(const ListingPass&) = delete;

    private:
        const DosFiles& files_;
    };
    // Directories read so far (for tests and benchmarks).
    uint64_t directoryReads() const { return directoryReads_; }

private:
    struct Entry {
        std::string name;
    };
    // The entries of a host directory (empty for the current one), sorted
    // by name; nullptr when it cannot be read. Kept while a pass lives.
    const std::vector<Entry>* listing(const std::string& dir) const;
    bool entryExists(const std::string& path) const;
    std::optional<std::string> findIgnoringCase(const std::string& dir, std::string_view name) const;

    std::map<char, std::string> drives_;
    mutable int passDepth_ = 0;
    mutable std::map<std::string, std::optional<std::vector<Entry>>> listings_;
    mutable std::vector<Entry> scratch_;  // the listing outside a pass
    mutable uint64_t directoryReads_ = 0;
    std::string currentDir_;
};

// An open file with its sharing lock; closed on destruction.
class File {
public:
    // Read, ReadWrite and Write open an existing file; Append creates a
    // missing one; CreateOrTruncate creates or empties it (after locking).
    enum class Mode { Read, ReadWrite, Write, Append, CreateOrTruncate };
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : fd_(other.fd_), error_(std::move(other.error_)) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    ~File() { close(); }

    // Whether a symbolic link in the file's place is followed. The files
    // the door writes never are; nor is a record another program's link
    // could make it read (the session record).
    enum class Links { Follow, Refuse };
    // Opens hostPath; false on any failure, a sharing conflict included,
    // and then error() says why (as it does after a failed write). Directories are not files and do not open.
    [[nodiscard]] bool open(const std::string& hostPath, Mode mode, Share share, Links links = Links::Follow);
    const std::string& error() const { return error_; }
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    [[nodiscard]] int64_t size() const;
    // Reads up to n bytes at offset; returns the count read (0 at end, -1 on error).
    [[nodiscard]] long readAt(int64_t offset, void* buf, size_t n) const;
    // Writes all bytes at offset in one call; false on error or a short write.
    [[nodiscard]] bool writeAt(int64_t offset, const void* buf, size_t n);
    // Appends all bytes in a single write() (O_APPEND), so that writers
    // on other nodes never interleave inside it.
    [[nodiscard]] bool append(const void* buf, size_t n);
    [[nodiscard]] bool truncate(int64_t size);

private:
    bool fail(std::string cause);
    // True when a write wrote all it was given; else keeps the cause.
    bool wrote(ssize_t result, size_t wanted);
    int fd_ = -1;
    std::string error_;
};

// Whole-file and line helpers on host paths. Text files use CR LF; readers
// accept LF alone too.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::string& hostPath, size_t maxBytes, Share share);
// The first line (without its line end), at most maxLen bytes of it.
[[nodiscard]] std::optional<std::string> readFirstLine(const std::string& hostPath, size_t maxLen, Share share);
// Replaces the file's contents with lines, each followed by CR LF.
[[nodiscard]] bool writeTextFile(const std::string& hostPath, const std::vector<std::string>& lines, Share share);
[[nodiscard]] bool writeBinaryFile(const std::string& hostPath, std::string_view bytes, Share share);
[[nodiscard]] bool appendToFile(const std::string& hostPath, std::string_view bytes, Share share);
[[nodiscard]] bool removeFile(const std::string& hostPath);

}  // namespace lantra::platform
