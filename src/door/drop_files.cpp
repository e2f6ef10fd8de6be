/*
 * Turns the drop file a BBS leaves for a door into a DropSession, or into an error text that says
 * what is wrong with it. findDropFile picks the path from the parameters or a directory, and
 * readDropFile loads it and chooses a parser by the file's name. The three parsers share
 * readFields, which splits the text into lines, checks them and lets a FieldReader fetch fields by
 * line number. dropConnection then decides which line the session talks over, checking a
 * DOOR32.SYS handle on the way. No state is kept between calls.
 */
#include "door/drop_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/cp437.h"
#include "platform/text.h"

namespace lantra::door {

namespace {

constexpr char kDosEof = '\x1A';

// The file's lines, whatever ends them; nothing from a DOS end-of-file mark
// on. A line holding a control character other than a tab is binary.
struct Lines {
    std::vector<std::string> lines;
    int binaryLine = 0;  // 1-based; 0 when all is text
};

// CR, LF and CR LF all end a line, even mixed in one file. Empty lines are kept because fields are
// found by line number: "a\n\nb" gives three lines. A last line without an end counts, but an end
// at the very end of the text adds no empty line.
Lines splitLines(std::string_view text) {
    Lines out;
    // A UTF-8 byte order mark would otherwise stick to the first field, and a comm type of "2"
    // would not read as a number.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (const size_t eof = text.find(kDosEof); eof != std::string_view::npos) text = text.substr(0, eof);
    std::string line;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.lines.push_back(std::move(line));
            // A moved-from string has no specified content, so it is emptied before the next line
            // is built in it.
            line.clear();
            pending = false;
            // Skips the LF of a CR LF pair, which would otherwise add an empty line and shift
            // every field after it.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        // The finished lines are counted in out.lines, so the current one is that count plus 1.
        // The first binary line found is kept.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && out.binaryLine == 0)
            out.binaryLine = static_cast<int>(out.lines.size()) + 1;
        line += c;
        pending = true;
    }
    if (pending) out.lines.push_back(std::move(line));
    return out;
}

// Tells whether text needs converting from UTF-8. Plain ASCII answers false, being the same in
// both character sets. An e with acute is C3 A9 in UTF-8 and passes; in code page 437 it is 82,
// which cannot start a sequence, so that text is left as it is.
bool validUtf8WithNonAscii(std::string_view s) {
    bool nonAscii = false;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        // n is the number of continuation bytes that must follow. C0, C1 and anything above F4
        // start no valid sequence.
        if (b < 0x80) n = 0;
        else if ((b & 0xE0) == 0xC0 && b >= 0xC2) n = 1;
        else if ((b & 0xF0) == 0xE0) n = 2;
        else if ((b & 0xF8) == 0xF0 && b <= 0xF4) n = 3;
        else return false;
        // i + n is the index of the sequence's last byte; one cut off by the end of the text is
        // refused before the loop below reads past it.
        if (i + n >= s.size() && n > 0) return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        nonAscii = nonAscii || n > 0;
        i += n + 1;
    }
    return nonAscii;
}

// A name as the kit keeps it: code page 437 (a writer in UTF-8 is
// converted), trimmed, at most kNameMax characters.
std::string nameText(std::string_view raw) {
    std::string text = platform::trim(std::string(raw));
    // Converted before it is cut: in code page 437 a character is one byte, so the cut cannot
    // split one. The trim after the cut removes a blank left at the new end.
    if (validUtf8WithNonAscii(text)) text = platform::utf8ToCp437(text);
    if (text.size() > kNameMax) text = platform::trim(text.substr(0, kNameMax));
    return text;
}

// Reads the fields of one file in order, keeping the first fault.
class FieldReader {
public:
    // Keeps a reference to the list of lines, so the Lines object must outlive the reader.
    explicit FieldReader(const Lines& lines) : lines_(lines.lines) {}

    bool has(int line) const { return line >= 1 && static_cast<size_t>(line) <= lines_.size(); }
    // A line past the end reads as empty. Optional fields can therefore be fetched without a check
    // when empty and missing mean the same.
    std::string text(int line) const { return has(line) ? platform::trim(lines_[static_cast<size_t>(line - 1)]) : std::string(); }

    // A whole number in [min, max]; nothing (and the fault kept) otherwise.
    std::optional<int64_t> number(int line, const char* what, int64_t min, int64_t max) {
        const std::string value = text(line);
        const auto parsed = parse(value);
        if (!parsed) {
            fail(line, std::string(what) + " \"" + shown(value) + "\" is no number");
            return std::nullopt;
        }
        if (*parsed < min || *parsed > max) {
            fail(line, std::string(what) + " " + value + " is out of range (" + std::to_string(min) + " to " +
                           std::to_string(max) + ")");
            return std::nullopt;
        }
        return parsed;
    }

    // The digits a value starts with ("2400 BAUD,N,8,1", "19200,N,8,1").
    std::optional<int64_t> leadingNumber(int line, const char* what, int64_t max) {
        // "19200,N,8,1" is cut to "19200" and goes on to the private number overload. A sign is
        // not a digit, so "-1" fails here.
        const std::string value = text(line);
        size_t n = 0;
        while (n < value.size() && value[n] >= '0' && value[n] <= '9') ++n;
        if (n == 0) {
            fail(line, std::string(what) + " \"" + shown(value) + "\" is no number");
            return std::nullopt;
        }
        return number(value.substr(0, n), line, what, max);
    }

    // A COM port written "COM1:", "COM1", "1"; COM0 is local.
    std::optional<int64_t> comPort(int line) {
        // "com2:" becomes "COM2:", then "2:", then "2". An empty line, or "COM" alone, leaves
        // nothing to parse and is a fault.
        std::string value = platform::upCaseStr(text(line));
        if (value.rfind("COM", 0) == 0) value.erase(0, 3);
        if (!value.empty() && value.back() == ':') value.pop_back();
        const auto parsed = parse(value);
        if (!parsed || *parsed < 0 || *parsed > 255) {
            fail(line, "COM port \"" + shown(text(line)) + "\" is not COM0 to COM255");
            return std::nullopt;
        }
        return parsed;
    }

    // The same without keeping a fault, for a field another can stand in for.
    std::optional<int64_t> quietNumber(int line) const { return parse(text(line)); }

    // The parsers go on reading after a fault, and later ones must not cover the first. First
    // means first in reading order, which need not be the lowest line number.
    void fail(int line, const std::string& why) {
        if (error_.empty()) error_ = "line " + std::to_string(line) + ": " + why;
    }
    const std::string& error() const { return error_; }

private:
    // An optional sign and then digits to the end: "-5" gives -5, while "12a", an empty string and
    // a lone "-" give nothing. The sign is removed before the length is tested.
    static std::optional<int64_t> parse(std::string_view value) {
        bool negative = false;
        if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
            negative = value[0] == '-';
            value.remove_prefix(1);
        }
        // Ten digits hold every value a field can take; more is a fault,
        // never a wrapped number.
        if (value.empty() || value.size() > 10) return std::nullopt;
        int64_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return negative ? -n : n;
    }
    // Takes text already known to be all digits, so parse fails here just for more than ten of
    // them. That is why both failures are reported as out of range.
    std::optional<int64_t> number(std::string_view digits, int line, const char* what, int64_t max) {
        const auto parsed = parse(digits);
        if (!parsed || *parsed > max) {
            fail(line, std::string(what) + " " + std::string(digits.substr(0, 12)) + " is out of range (0 to " +
                           std::to_string(max) + ")");
            return std::nullopt;
        }
        return parsed;
    }
    // Shortens a value for an error message, so that a long line of junk does not fill it.
    static std::string shown(const std::string& value) { return value.size() > 20 ? value.substr(0, 20) + "..." : value; }

    const std::vector<std::string>& lines_;
    std::string error_;
};

constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxBaud = std::numeric_limits<uint32_t>::max();

DropRead failed(std::string why) { return DropRead{std::nullopt, std::move(why)}; }

// What every reader checks before its fields: text, enough lines.
std::optional<DropRead> unusable(const Lines& lines, size_t needed) {
    // needed is the number of the last line a format must have. An empty result means that reading
    // can go on.
    if (lines.binaryLine != 0)
        return failed("line " + std::to_string(lines.binaryLine) + " holds binary bytes, not text");
    if (lines.lines.size() < needed)
        return failed("has " + std::to_string(lines.lines.size()) + " lines, at least " + std::to_string(needed) +
                      " are needed");
    return std::nullopt;
}

// Time left in minutes: a negative value (unknown) gets the assumed
// minutes, 0 one minute, and a value past what the kit counts its limit.
uint16_t minutesFrom(int64_t minutes) {
    if (minutes < 0) return kUnknownMinutes;
    // Clamped before the cast: 70000 put straight into 16 bits would come out as 4464.
    return static_cast<uint16_t>(std::clamp<int64_t>(minutes, 1, kMaxMinutes));
}

// The caller's names: each stands in for the other when it is missing.
bool takeNames(DropSession& s, FieldReader& fields, int nameLine, std::string real, std::string alias) {
    s.realName = nameText(real);
    s.alias = nameText(alias);
    if (s.realName.empty()) s.realName = s.alias;
    if (s.alias.empty()) s.alias = s.realName;
    // After the two lines above, the real name is empty just when both names were.
    if (s.realName.empty()) {
        fields.fail(nameLine, "no caller name");
        return false;
    }
    return true;
}

// Splits the text, checks it and reads the fields of one kind of file.
template <typename Fields>
DropRead readFields(std::string_view text, size_t needed, DropKind kind, Fields fields) {
    const Lines lines = splitLines(text);
    if (auto bad = unusable(lines, needed)) return *bad;
    // The reader refers to lines, which stays in place until this function returns.
    FieldReader f(lines);
    DropSession s;
    s.kind = kind;
    fields(f, s);
    // The field function has no way to stop early, so the kept fault decides here. A session
    // filled in part is thrown away with it.
    if (!f.error().empty()) return failed(f.error());
    return DropRead{std::move(s), {}};
}

// DOOR.SYS's graphics line: "GR", "NG", "7E", "RIP" and what writers put
// there besides.
DropEmulation doorSysGraphics(const std::string& value) {
    // Upper and lower case read the same. An empty line matches none of the names and counts as
    // ANSI.
    const std::string v = platform::upCaseStr(value);
    if (v == "NG" || v == "7E" || v == "N" || v == "0" || v == "ASCII" || v == "TTY") return DropEmulation::Ascii;
    if (v == "RIP") return DropEmulation::Rip;
    if (v == "AVT" || v == "AVATAR") return DropEmulation::Avatar;
    return DropEmulation::Ansi;  // "GR", "ANSI", "Y", "1", and anything unknown
}

}  // namespace

DropRead parseDoor32(std::string_view text) {
    return readFields(text, 9, DropKind::Door32, [](FieldReader& f, DropSession& s) {
        // The range is checked before the cast, so the enumeration gets no value but 0, 1 or 2.
        if (const auto comm = f.number(1, "comm type", 0, 2)) s.comm = static_cast<DropComm>(*comm);
        // -1 is let through because checkDropHandle later reads it as standard input and output.
        if (const auto handle = f.number(2, "handle", -1, kMaxInt)) s.handle = static_cast<int>(*handle);
        if (const auto baud = f.number(3, "baud rate", 0, kMaxBaud)) s.baud = static_cast<uint32_t>(*baud);
        s.bbsName = nameText(f.text(4));
        // Some writers put -1 for a guest with no record.
        if (const auto record = f.number(5, "user record", -1, kMaxInt)) s.userRecord = *record < 0 ? 0 : static_cast<uint32_t>(*record);
        takeNames(s, f, 6, f.text(6), f.text(7));
        if (const auto level = f.number(8, "security level", 0, 65535)) s.security = static_cast<uint16_t>(*level);
        // Negative values must pass the range check, since minutesFrom turns them into the assumed
        // time.
        if (const auto minutes = f.number(9, "minutes left", -kMaxInt, kMaxInt)) s.minutesLeft = minutesFrom(*minutes);
        if (f.has(10) && !f.text(10).empty()) {
            if (const auto emu = f.number(10, "emulation", 0, 4)) s.emulation = static_cast<DropEmulation>(*emu);
        }
        if (f.has(11) && !f.text(11).empty()) {
            if (const auto node = f.number(11, "node", 0, kMaxNode)) s.node = static_cast<uint16_t>(*node);
        }
    });
}

DropRead parseDoorSys(std::string_view text) {
    return readFields(text, 20, DropKind::DoorSys, [](FieldReader& f, DropSession& s) {
        // An unreadable port leaves the default in place for the next line, but its fault still
        // rejects the whole file.
        if (const auto port = f.comPort(1)) s.comPort = static_cast<int>(*port);
        s.comm = s.comPort == 0 ? DropComm::Local : DropComm::Serial;
        if (const auto baud = f.leadingNumber(2, "baud rate", kMaxBaud)) s.baud = static_cast<uint32_t>(*baud);
        if (!f.text(4).empty()) {
            if (const auto node = f.number(4, "node", 0, kMaxNode)) s.node = static_cast<uint16_t>(*node);
        }
        s.location = nameText(f.text(11));
        if (const auto level = f.number(15, "security level", 0, 65535)) s.security = static_cast<uint16_t>(*level);
        // The minutes line is the one writers agree on; the seconds line
        // stands in when it is empty or no number.
        const auto minutes = f.quietNumber(19);
        // Zero minutes also falls through to the seconds. With 0 minutes and 1800 seconds the
        // caller gets 30 minutes; with 45 seconds the division gives 0, which minutesFrom raises
        // to 1. Junk on the seconds line does no harm while the minutes line is good.
        if (minutes && *minutes != 0) {
            s.minutesLeft = minutesFrom(*minutes);
        } else if (const auto seconds = f.number(18, "seconds left", -kMaxInt, kMaxInt)) {
            // A negative count is passed on undivided: -30 / 60 would be 0 and end as one minute
            // instead of the assumed time.
            s.minutesLeft = minutesFrom(*seconds < 0 ? *seconds : *seconds / 60);
        }
        s.emulation = doorSysGraphics(f.text(20));
        if (f.has(26) && !f.text(26).empty()) {
            if (const auto record = f.number(26, "user record", -1, kMaxInt)) s.userRecord = *record < 0 ? 0 : static_cast<uint32_t>(*record);
        }
        takeNames(s, f, 10, f.text(10), f.text(36));
    });
}

DropRead parseDorInfo(std::string_view text, uint16_t node) {
    return readFields(text, 12, DropKind::DorInfo, [node](FieldReader& f, DropSession& s) {
        // The node is handed in by the caller, which has it from the file name; none is read from
        // the lines.
        s.node = node;
        s.bbsName = nameText(f.text(1));
        if (const auto port = f.comPort(4)) s.comPort = static_cast<int>(*port);
        s.comm = s.comPort == 0 ? DropComm::Local : DropComm::Serial;
        if (const auto baud = f.leadingNumber(5, "baud rate", kMaxBaud)) s.baud = static_cast<uint32_t>(*baud);
        // First and last name; writers that keep one field leave the other empty.
        const std::string name = platform::trim(f.text(7) + " " + f.text(8));
        // No alias is passed, so takeNames copies the real name into it.
        takeNames(s, f, 7, name, {});
        s.location = nameText(f.text(9));
        if (const auto graphics = f.number(10, "graphics", 0, 255)) {
            constexpr std::array kGraphics = {DropEmulation::Ascii, DropEmulation::Ansi, DropEmulation::Avatar, DropEmulation::Rip};
            // The number is the index into the table: 2 is AVATAR. Values from 4 to 255 are
            // accepted and count as ANSI.
            s.emulation = *graphics < static_cast<int64_t>(kGraphics.size()) ? kGraphics[static_cast<size_t>(*graphics)]
                                                                              : DropEmulation::Ansi;
        }
        if (const auto level = f.number(11, "security level", 0, 65535)) s.security = static_cast<uint16_t>(*level);
        if (const auto minutes = f.number(12, "minutes left", -kMaxInt, kMaxInt)) s.minutesLeft = minutesFrom(*minutes);
    });
}

// Goes by the last part of the path and ignores case, so "/bbs/node1/door.sys" is a DOOR.SYS. The
// content is not looked at.
std::optional<DropKind> dropKindOf(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string name = platform::upCaseStr(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    if (name == "DOOR32.SYS") return DropKind::Door32;
    if (name == "DOOR.SYS") return DropKind::DoorSys;
    // "DORINFO" and ".DEF" are 11 characters together, and testing the length first keeps both
    // subtractions from wrapping. DORINFO12.DEF has 13, so the middle is the two characters "12";
    // DORINFO.DEF has an empty middle and is refused.
    if (name.size() >= 11 && name.rfind("DORINFO", 0) == 0 && name.substr(name.size() - 4) == ".DEF") {
        const std::string middle = name.substr(7, name.size() - 11);
        // At most three digits, which also keeps the conversion in dorInfoNode within an int.
        const bool digits = !middle.empty() && middle.size() <= 3 &&
                            std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool letter = middle.size() == 1 && middle[0] >= 'A' && middle[0] <= 'Z';
        if (digits || letter) return DropKind::DorInfo;
    }
    return std::nullopt;
}

uint16_t dorInfoNode(std::string_view fileName) {
    // Besides sorting out other names with 0, this makes sure that the middle below is not empty
    // and is either digits or a single letter.
    if (dropKindOf(fileName) != DropKind::DorInfo) return 0;
    const size_t slash = fileName.find_last_of('/');
    const std::string name = platform::upCaseStr(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    const std::string middle = name.substr(7, name.size() - 11);
    // Letters carry on after 9: DORINFOA.DEF is node 10 and DORINFOZ.DEF node 35.
    if (middle[0] >= 'A' && middle[0] <= 'Z') return static_cast<uint16_t>(10 + (middle[0] - 'A'));
    return static_cast<uint16_t>(std::stoi(middle));
}

DropRead readDropFile(const std::string& path) {
    auto fault = [&](const std::string& why) { return failed("drop file " + path + ": " + why); };
    const auto kind = dropKindOf(path);
    if (!kind) return fault("not a name of DOOR32.SYS, DOOR.SYS or DORINFOn.DEF");
    // Without waiting: a FIFO planted in its place must not hold the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fault(std::strerror(errno));
    struct stat st {};
    std::string text;
    std::string error;
    // Asks about the open descriptor and not the path, so the file checked is the one that is
    // read, even if the name is replaced in between.
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kDropFileMaxBytes) {
        error = std::to_string(st.st_size) + " bytes, larger than any drop file (64 KiB)";
    } else {
        text.resize(static_cast<size_t>(st.st_size));
        // A read may bring fewer bytes than asked for, so the loop goes on until the size is
        // reached, repeating a call that a signal interrupted. If the file has shrunk meanwhile,
        // the resize after the loop removes the zero bytes at the end, which splitLines would
        // report as binary.
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    // Returned after the close, so none of the faults above leaves the descriptor open.
    if (!error.empty()) return fault(error);
    DropRead read = *kind == DropKind::Door32    ? parseDoor32(text)
                    : *kind == DropKind::DoorSys ? parseDoorSys(text)
                                                 : parseDorInfo(text, dorInfoNode(path));
    // The parsers see text and not a file, so the path is added here, to the session or to the
    // error.
    if (read.session) {
        read.session->path = path;
    } else {
        read.error = "drop file " + path + ": " + read.error;
    }
    return read;
}

namespace {

std::string withSlash(std::string dir) {
    // An empty directory stays empty and so means the current one; a slash added to it would name
    // the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The entries of a directory whose names are drop files, in the order the
// kit prefers them: DOOR32.SYS, DOOR.SYS, this node's DORINFO, DORINFO1.DEF,
// any other DORINFO.
std::string bestDropFile(const std::string& dir, uint16_t node) {
    // A directory that cannot be opened gives the same empty result as one without a drop file.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (dropKindOf(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir returns names in no particular order. Sorting by name first, then stably by rank,
    // makes the choice the same on each run: of DOOR.SYS and door.sys in one directory the
    // upper-case one wins.
    std::sort(names.begin(), names.end());
    auto rank = [node](const std::string& name) {
        switch (*dropKindOf(name)) {
        case DropKind::Door32: return 0;
        case DropKind::DoorSys: return 1;
        case DropKind::DorInfo: break;
        }
        const uint16_t n = dorInfoNode(name);
        // For node 3, DORINFO3.DEF ranks 2, DORINFO1.DEF 3 and DORINFO2.DEF 4. Node 0 matches no
        // file as its own.
        return node != 0 && n == node ? 2 : n == 1 ? 3 : 4;
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return names.empty() ? std::string() : withSlash(dir) + names.front();
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The first parameter that names a drop file or a directory decides, and parameters starting with
// '-' are passed over. Without one, the current directory is searched. An empty path with an empty
// error means that nothing was found there.
DropLocation findDropFile(const std::vector<std::string>& params, const std::string& currentDir, uint16_t node) {
    for (const std::string& p : params) {
        if (p.empty() || p[0] == '-') continue;
        if (dropKindOf(p)) {
            // A relative path is taken from the start directory.
            const std::string path = p[0] == '/' ? p : withSlash(currentDir) + p;
            // Whether the file exists is not tested here; readDropFile reports that.
            return DropLocation{path, {}};
        }
        // A directory (the node's) stands for the drop file in it; a switch
        // such as /N:2 names none.
        const std::string dir = p[0] == '/' ? p : withSlash(currentDir) + p;
        // The slash is required, so a plain word does not count as a directory even when one of
        // that name exists. The colon rules out switches like /N:2.
        if (p.find('/') != std::string::npos && p.find(':') == std::string::npos && isDirectory(dir)) {
            std::string found = bestDropFile(dir, node);
            // A directory given without a drop file in it is an error. The search does not fall
            // back to the current directory, whose file could belong to another session.
            if (found.empty()) return DropLocation{{}, "no drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) in " + dir};
            return DropLocation{found, {}};
        }
    }
    return DropLocation{bestDropFile(currentDir, node), {}};
}

// The paths that set an error leave kind alone, so they rely on a new DropHandle starting out as
// refused.
DropHandle checkDropHandle(int handle) {
    DropHandle out;
    out.fd = handle;
    // -1 and 0 both stand for standard input and output and are accepted without looking at the
    // descriptor.
    if (handle == -1 || handle == 0) {
        out.kind = DropHandle::Kind::Stdio;
        return out;
    }
    const std::string name = "handle " + std::to_string(handle);
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0) {
        // A negative handle does not reach fstat, so errno would say nothing about it and is left
        // out.
        out.error = name + " is not open" + (handle < 0 ? std::string() : std::string(" (") + std::strerror(errno) + ")");
        return out;
    }
    if (S_ISSOCK(st.st_mode)) {
        out.kind = DropHandle::Kind::Socket;
    } else if (::isatty(handle)) {
        out.kind = DropHandle::Kind::Terminal;
    } else {
        // What is left cannot carry a session; the type is worked out for the message alone.
        const char* what = S_ISFIFO(st.st_mode) ? "a pipe" : S_ISREG(st.st_mode) ? "a file" : S_ISDIR(st.st_mode) ? "a directory" : "a device";
        out.error = name + " is " + what + ", not a socket or terminal";
    }
    return out;
}

// A local session keeps the default line. Drop files other than DOOR32.SYS give no handle, so
// their callers are served over standard input and output.
DropConnection dropConnection(const DropSession& session) {
    DropConnection out;
    if (session.local()) return out;
    if (session.kind != DropKind::Door32) {
        out.spec.kind = platform::LineSpec::Kind::Stdio;
        return out;
    }
    const DropHandle handle = checkDropHandle(session.handle);
    switch (handle.kind) {
    case DropHandle::Kind::Stdio: out.spec.kind = platform::LineSpec::Kind::Stdio; break;
    case DropHandle::Kind::Socket:
    case DropHandle::Kind::Terminal:
        out.spec.kind = platform::LineSpec::Kind::Fd;
        // The descriptor number is passed on as it is, neither duplicated nor closed here.
        out.spec.fd = handle.fd;
        break;
    case DropHandle::Kind::Refused: out.error = handle.error; break;
    }
    return out;
}

}  // namespace lantra::door
