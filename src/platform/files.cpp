/*
 * Maps DOS file names onto the host's file system and does the file access under it. DosFiles
 * turns a drive, backslashes and upper or lower case into a host path by looking names up in
 * directory listings, and matches 8.3 patterns against those listings. While passDepth_ is above
 * zero the listings are kept and answer repeated lookups. File wraps one descriptor that is
 * checked and locked on opening, and the helpers at the end open one, read or write whole
 * contents, and report failure by their result. File's functions take host paths, so a DOS name
 * has to go through DosFiles first.
 */
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lantra::platform {

namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

// Changes only the letters a to z, whatever the locale; bytes above 7Fh have to match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDrive(std::string_view name) { return name.size() >= 2 && name[1] == ':' && isLetter(name[0]); }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool hasWildcards(std::string_view s) { return s.find_first_of("?*") != std::string_view::npos; }


// An empty dir means the current directory and adds no "./". The root "/" already ends in a slash
// and gets no second one.
std::string joinPath(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}


// A name as an FCB sees it: eight characters of name and three of
// extension, blank-padded; in a pattern "*" becomes "?" to the field's end.
std::array<char, 11> fcbForm(std::string_view text) {
    std::array<char, 11> out;
    out.fill(' ');
    // Without a dot substr gets npos and takes the whole text as the base, leaving the extension
    // blank.
    const size_t dot = text.find('.');
    const std::string_view base = text.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    auto fill = [&out](std::string_view field, size_t start, size_t width) {
        for (size_t i = 0; i < width && i < field.size(); ++i) {
            if (field[i] == '*') {
                std::fill(out.begin() + static_cast<long>(start + i), out.begin() + static_cast<long>(start + width), '?');
                return;
            }
            out[start + i] = upper(field[i]);
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return out;
}

// Accepts one to eight characters, optionally followed by a single dot and one to three more.
// "README.TEXT", ".RC" and "A.B.C" all fail, so wildcard patterns never pick up such host names.
bool isDosName(std::string_view name) {
    constexpr std::string_view kInvalid = "\"*+,/:;<=>?[\\]|";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || kInvalid.find(c) != std::string_view::npos) return false;
    }
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
    if (name.find('.', dot + 1) != std::string_view::npos) return false;
    const size_t extLen = name.size() - dot - 1;
    return dot >= 1 && dot <= 8 && extLen >= 1 && extLen <= 3;
}

// Splits a pattern into its directory part (with its separator or drive
// colon) and its last component.
std::pair<std::string_view, std::string_view> splitLast(std::string_view pattern) {
    // The separator stays with the directory part, so "C:FOO.*" splits into "C:" and "FOO.*", and
    // "\FOO" keeps its root.
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos) cut = hasDrive(pattern) ? 1 : std::string_view::npos;
    if (cut == std::string_view::npos) return {std::string_view(), pattern};
    return {pattern.substr(0, cut + 1), pattern.substr(cut + 1)};
}

}  // namespace

// Reads entries such as "C=/bbs; D=/data", separated by semicolons and trimmed of blanks. Letters
// are stored in upper case and a repeated drive takes the last value. An entry that doesn't fit,
// "C=" without a path included, goes to rejected when the caller wants it; empty ones are passed
// over.
DosFiles DosFiles::fromSetting(std::string_view setting, std::vector<std::string>* rejected) {
    std::map<char, std::string> drives;
    size_t pos = 0;
    while (pos <= setting.size()) {
        size_t end = setting.find(';', pos);
        if (end == std::string_view::npos) end = setting.size();
        std::string_view entry = setting.substr(pos, end - pos);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (entry.size() >= 3 && isLetter(entry[0]) && entry[1] == '=') {
            drives[upper(entry[0])] = std::string(entry.substr(2));
        } else if (!entry.empty() && rejected) {
            rejected->emplace_back(entry);
        }
        pos = end + 1;
    }
    return DosFiles(std::move(drives));
}

// Works in three stages: choose the root, reduce the components, then match each one against the
// disk. The result need not exist, so it also serves for files about to be created.
std::string DosFiles::hostPath(std::string_view dosName) const {
    if (dosName.empty()) return {};
    std::string root;  // "" for a name relative to the current directory
    bool rooted = false;
    std::string_view rest = dosName;
    if (hasDrive(dosName)) {
        auto it = drives_.find(upper(dosName[0]));
        // Also finds a drive stored under a lower-case letter.
        if (it == drives_.end()) it = drives_.find(static_cast<char>(upper(dosName[0]) - 'A' + 'a'));
        // A drive without a mapping, or with an empty one, stands for the host's root directory.
        root = it == drives_.end() || it->second.empty() ? "/" : it->second;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        rooted = true;
        rest.remove_prefix(2);
    } else if (isSlash(dosName[0])) {
        root = "/";
        rooted = true;
    } else if (!currentDir_.empty()) {
        root = currentDir_;  // ".." may still climb above it
    }
    // Splitting into components loses a final separator, so it is noted here and put back at the
    // end.
    const bool trailing = !rest.empty() && isSlash(rest.back());

    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSlash(rest[i])) ++i;
        size_t j = i;
        while (j < rest.size() && !isSlash(rest[j])) ++j;
        const std::string_view part = rest.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // ".." removes the component before it. At the top of a rooted path it is dropped, so
            // "C:\..\X" stays under the drive's directory; in a relative path it is kept.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j;
    }

    std::string path = root;
    bool missing = false;  // below a missing directory nothing is looked up
    for (const std::string_view part : parts) {
        const std::string exact = joinPath(path, part);
        // An exact match wins over one that differs in case. With "RA" on disk, "ra" becomes "RA",
        // and the next component is then looked up inside that directory.
        if (!missing && part != ".." && !entryExists(exact)) {
            if (const auto found = findIgnoringCase(path, part)) {
                path = joinPath(path, *found);
                continue;
            }
            // From here on the names are used as given, since no listing could supply their case.
            missing = true;
        }
        path = exact;
    }
    // Reached when a relative name cancels itself out, as "FOO\.." does with no current directory
    // set.
    if (path.empty()) path = ".";
    if (trailing && path.back() != '/') path += '/';
    return path;
}

// Returns the directory's entries sorted by name, or null when it cannot be opened. How long the
// pointer holds depends on the mode: outside a pass the next successful listing overwrites the
// same buffer, so use it before asking for another.
const std::vector<DosFiles::Entry>* DosFiles::listing(const std::string& dir) const {
    if (passDepth_ > 0) {
        if (auto it = listings_.find(dir); it != listings_.end()) return it->second ? &*it->second : nullptr;
    }
    ++directoryReads_;
    std::optional<std::vector<Entry>> entries;
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        entries.emplace();
        while (const dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            entries->push_back({std::string(name)});
        }
        closedir(d);
        // The order is relied on by the binary search in entryExists and by findIgnoringCase,
        // which takes the first match.
        std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    if (passDepth_ > 0) {
        // A directory that could not be opened is remembered as well, so it is not tried again
        // while the listings are kept.
        auto& kept = listings_[dir] = std::move(entries);
        return kept ? &*kept : nullptr;
    }
    if (!entries) return nullptr;
    scratch_ = std::move(*entries);
    return &scratch_;
}

// Asks about the entry itself and not what a link points to: lstat and a listing both count a
// dangling symbolic link as existing.
bool DosFiles::entryExists(const std::string& path) const {
    if (path.empty()) return false;
    if (passDepth_ > 0) {
        // Answered from the parent's listing.
        const size_t slash = path.find_last_of('/');
        // The root has to keep its slash: "/etc" is looked up as "etc" in "/", "a/b" as "b" in
        // "a". A bare name gives an empty dir, which listing opens as ".".
        const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
        const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        // Listings leave out "." and "..", and a path ending in a slash has no last name, so these
        // go to the system.
        if (name.empty() || name == "." || name == "..") {
            struct stat st {};
            return lstat(path.c_str(), &st) == 0;
        }
        const auto* entries = listing(dir);
        if (entries == nullptr) return false;
        return std::binary_search(entries->begin(), entries->end(), Entry{std::string(name)},
                                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name whatever the case; the
// alphabetically first one when several do.
std::optional<std::string> DosFiles::findIgnoringCase(const std::string& dir, std::string_view name) const {
    const auto* entries = listing(dir);
    if (entries == nullptr) return std::nullopt;
    for (const Entry& e : *entries)  // sorted: the first match is the first name
        if (equalsIgnoreCase(e.name, name)) return e.name;
    return std::nullopt;
}

// Trailing slashes are dropped, but a lone "/" stays, as it would otherwise turn into the empty,
// unset directory.
void DosFiles::setCurrentDir(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    currentDir_ = std::move(dir);
}

// A pattern without wildcards is compared as plain text, so a long host name can match it. With
// wildcards only 8.3 names qualify, and both sides are compared in their padded form: "*.*"
// becomes eleven question marks and so also matches "README", which has no extension.
bool DosFiles::matches83(std::string_view pattern, std::string_view name) {
    if (!hasWildcards(pattern)) return equalsIgnoreCase(pattern, name);
    if (!isDosName(name)) return false;
    const auto p = fcbForm(pattern);
    const auto n = fcbForm(name);
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

// Gives host paths, not DOS names. Wildcards count only in the last component; the directory part
// goes through hostPath as it stands. An empty result covers both no match and an unreadable
// directory.
std::vector<std::string> DosFiles::find(std::string_view dosPattern) const {
    std::vector<std::string> found;
    if (dosPattern.empty()) return found;
    const auto [dirPart, namePart] = splitLast(dosPattern);
    if (!hasWildcards(namePart)) {
        // hostPath settles the case, so the path returned is spelled as on disk.
        std::string path = hostPath(dosPattern);
        if (entryExists(path)) found.push_back(std::move(path));
        return found;
    }
    // This may be empty; listing then reads "." and joinPath returns bare names.
    const std::string dir = dirPart.empty() ? currentDir_ : hostPath(dirPart);
    const auto* entries = listing(dir);
    if (entries == nullptr) return found;
    for (const Entry& e : *entries)
        if (matches83(namePart, e.name)) found.push_back(joinPath(dir, e.name));
    std::sort(found.begin(), found.end());
    return found;
}

bool DosFiles::exists(std::string_view dosPattern) const { return !find(dosPattern).empty(); }

// ---- File ------------------------------------------------------------------

File& File::operator=(File&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is meant to keep. The
    // source is set to -1 so that two objects never own the same descriptor.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        error_ = std::move(other.error_);
        other.fd_ = -1;
    }
    return *this;
}

// The cause arrives as a finished string, so the close here cannot disturb the errno text it was
// made from.
bool File::fail(std::string cause) {
    close();
    error_ = std::move(cause);
    return false;
}

// Any file already open is closed first, even if the new open then fails. The order after that is
// fixed: open, check the type, lock, and only then truncate. On failure the object is left closed
// with the reason in error_.
bool File::open(const std::string& hostPath, Mode mode, Share share, Links links) {
    close();
    // Non-blocking, so a FIFO or device put where a file should be cannot
    // hang the open; anything but a regular file is then refused. A file
    // the door creates or appends to is never reached through a final
    // symbolic link, which could point anywhere outside the board.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Only Append and CreateOrTruncate create a missing file; the others fail. Read is the one
    // mode that follows a final symbolic link unless the caller refuses links.
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR | O_NOFOLLOW; break;
    case Mode::Write: flags |= O_WRONLY | O_NOFOLLOW; break;
    case Mode::Append: flags |= O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW; break;
    case Mode::CreateOrTruncate: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
    }
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    int fd;
    do fd = ::open(hostPath.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW)) return fail("a symbolic link, not a file");
    if (fd < 0) return fail(std::strerror(errno));
    // Stored before the checks so that fail() closes the descriptor on each later error.
    fd_ = fd;
    struct stat st {};
    // Asks about the open descriptor and not the path, so the answer holds for the very file
    // opened even if the name has since been replaced.
    if (fstat(fd_, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("a directory, not a file");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // Regular files never block; clear the flag so reads and writes behave
    // as on any file.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // LOCK_NB makes a busy file an error at once instead of a wait. The lock is advisory: it holds
    // off only programs that use flock too.
    const int op = (share == Share::DenyAll ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do rc = flock(fd_, op);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno));
    // Only now that the lock is held may the old contents go.
    if (mode == Mode::CreateOrTruncate && ftruncate(fd_, 0) != 0) return fail(std::strerror(errno));
    error_.clear();
    return true;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock with the last descriptor
        fd_ = -1;
    }
}

// -1 stands for a closed file or a failed query, which keeps it apart from an empty file's 0.
int64_t File::size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

// Keeps reading until n bytes are in or the file ends, so 0 means the end was reached, for n above
// 0. An error after some bytes returns those bytes; -1 comes only when none were read. pread
// leaves the file position alone.
long File::readAt(int64_t offset, void* buf, size_t n) const {
    if (fd_ < 0) return -1;
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

// Writes in one call and does not continue a partial write; it counts as a failure although some
// bytes may already be in the file.
bool File::writeAt(int64_t offset, const void* buf, size_t n) {
    if (fd_ < 0) return false;
    ssize_t r;
    do r = pwrite(fd_, buf, n, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    return wrote(r, n);
}

// Must be called straight after the write, while errno still belongs to it.
bool File::wrote(ssize_t result, size_t wanted) {
    if (result >= 0 && static_cast<size_t>(result) == wanted) return true;
    // The file stays open: the caller may still try another way.
    error_ = result < 0 ? std::strerror(errno) : "short write (the disk is full?)";
    return false;
}

// It is O_APPEND, set by Mode::Append, that puts the bytes at the end of the file; in another mode
// they go to the descriptor's current position.
bool File::append(const void* buf, size_t n) {
    if (fd_ < 0) return false;
    ssize_t r;
    do r = ::write(fd_, buf, n);
    while (r < 0 && errno == EINTR);
    return wrote(r, n);
}

// Leaves error_ untouched on failure. A size beyond the present end extends the file with zero
// bytes.
bool File::truncate(int64_t size) { return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) == 0; }

// ---- Whole-file helpers ------------------------------------------------------

std::optional<std::string> readWholeFile(const std::string& hostPath, size_t maxBytes, Share share) {
    File f;
    if (!f.open(hostPath, File::Mode::Read, share)) return std::nullopt;
    std::string data;
    char buf[4096];
    // The amount already held doubles as the next offset. A file longer than maxBytes is cut there
    // without notice, while an error gives nothing, not even the part already read.
    while (data.size() < maxBytes) {
        const long r = f.readAt(static_cast<int64_t>(data.size()), buf, std::min(sizeof buf, maxBytes - data.size()));
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        data.append(buf, static_cast<size_t>(r));
    }
    return data;
}

std::optional<std::string> readFirstLine(const std::string& hostPath, size_t maxLen, Share share) {
    File f;
    if (!f.open(hostPath, File::Mode::Read, share)) return std::nullopt;
    // Enough of the line to cut it at maxLen and still see a CR before LF.
    std::string line;
    char buf[512];
    size_t end = std::string::npos;
    // Two bytes past maxLen are enough. With maxLen 10, ten characters and a CR make 11 bytes, so
    // the loop still fetches the byte after them.
    while (end == std::string::npos && line.size() <= maxLen + 1) {
        const long r = f.readAt(static_cast<int64_t>(line.size()), buf, sizeof buf);
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        // Only the newly read bytes are searched for the end of the line.
        const size_t from = line.size();
        line.append(buf, static_cast<size_t>(r));
        // A DOS text file ends at Ctrl-Z.
        end = line.find_first_of("\n\x1A", from);
    }
    if (end != std::string::npos) line.resize(end);
    // The CR goes before the cut, so a line of exactly maxLen characters stays whole. In a longer
    // line it would be cut off anyway.
    if (!line.empty() && line.back() == '\r' && line.size() <= maxLen + 1) line.pop_back();
    if (line.size() > maxLen) line.resize(maxLen);
    return line;
}

// Each line, the last included, gets CR LF, and no lines at all give an empty file.
bool writeTextFile(const std::string& hostPath, const std::vector<std::string>& lines, Share share) {
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += "\r\n";
    }
    return writeBinaryFile(hostPath, data, share);
}

// The old contents are gone once the open succeeds, so a failed write can leave the file empty or
// incomplete.
bool writeBinaryFile(const std::string& hostPath, std::string_view bytes, Share share) {
    File f;
    if (!f.open(hostPath, File::Mode::CreateOrTruncate, share)) return false;
    return f.writeAt(0, bytes.data(), bytes.size());
}

// Creates the file when it is missing.
bool appendToFile(const std::string& hostPath, std::string_view bytes, Share share) {
    File f;
    if (!f.open(hostPath, File::Mode::Append, share)) return false;
    return f.append(bytes.data(), bytes.size());
}

// unlink removes a symbolic link itself and not its target. A missing file also gives false.
bool removeFile(const std::string& hostPath) { return !hostPath.empty() && unlink(hostPath.c_str()) == 0; }

}  // namespace lantra::platform
