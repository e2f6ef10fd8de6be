/*
 * Turns a text description of a bulletin board into a directory of RemoteAccess files, then
 * changes those files in small random steps as if callers were using the other nodes. Text passes
 * through parseDescription, tokenize and a parser for the kind of statement into a
 * BoardDescription; makeBoard fills in undescribed nodes and writes the files from it. openBoard
 * rebuilds a Board from board.txt, lantra.env and the size of the node status file, so makeBoard
 * has to run first. Player rereads the disk at each step and takes a node's state from its busy
 * file and record. Bad text throws DescriptionError, a board that cannot be made or opened
 * BoardError.
 */
#include "board.h"
#include "lib/home_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "door/board_files.h"
#include "door/language_files.h"
#include "door/node_files.h"
#include "platform/text.h"

namespace lantra::tools {

namespace fs = std::filesystem;
using door::BoardFiles;
using door::ConfigImage;
using door::ExitInfoRecord;
using door::LimitSlot;
using door::LimitsRecord;
using door::NodeFlag;
using door::NodeStatusCode;
using door::NodeStatusRecord;

// ---------------------------------------------------------------------------
// Description

namespace {

// Goes through the same parser as a user's file, so its lines must pass the same checks. Its
// highest node, 12, becomes the node count when none is asked for; asking for fewer than 12 with
// this text makes makeBoard throw.
constexpr std::string_view kDefaultDescription = R"(# The built-in test board: twelve nodes, one of each kind the list can show.
system name="Lantra Test BBS" sysop="Sam Sysop" location="Lund, Sweden" paging=3 hours=08:00-22:00
1 busy name="Tess Tester" handle=Tess city="Lund, Sweden" speed=38400 calls=17 status=3
2 busy name="Anna Berg" handle=Annie city="Lund, Sweden" speed=28800 calls=412 status=2 flags=quiet,chat doing="Reading the news"
3 busy name="Bo Ek" handle=Bosse city="Malmo, Sweden" speed=14400 calls=58 status=1
4 idle sysdoes="Running the nightly maintenance"
5 logon speed=9600
6 busy name="Carl Dahl" handle=Calle city="Uppsala, Sweden" speed=2400 calls=9 status=255 note=Testing
7 newuser name="Nils Nyman" city="Kiruna, Sweden" speed=19200 security=10
8 busy name="Sam Sysop" handle=Sysop city="Lund, Sweden" speed=0 calls=999 status=0 flags=hidden security=255 timeleft=999 doing="Looking after the board"
9 idle touch=MAILER.$
10 idle name="Olle Holm" city="Lulea, Sweden" speed=4800 calls=3
11 busy name="Eva Lind" handle=Evie city="Ystad, Sweden" speed=0 calls=77 status=4 flags=chat
12 busy name="Per Holm" city="Boras, Sweden" speed=33600 calls=5 status=42
message to=3 from=2 text="Lunch at noon?"
)";

// A bare word is held as a key with an empty value, so "busy" and "busy=" look alike to the
// parsers.
struct Token {
    std::string key, value;
};

// Being noreturn, it lets the parsers end an else-if chain here without a value to hand back. The
// line number counts from 1 and includes blank and comment lines, as an editor shows them.
[[noreturn]] void fail(int line, const std::string& what) {
    throw DescriptionError("description line " + std::to_string(line) + ": " + what);
}

// Gives -1 for anything that is not a hex digit, which tokenize uses to tell a complete \xNN from
// a bad escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits a line into words and key=value pairs; quoted values keep their
// blanks and take \" \\ and \xNN.
std::vector<Token> tokenize(std::string_view s, int line) {
    std::vector<Token> out;
    size_t i = 0;
    // The carriage return counts as a blank because parseDescription cuts lines at the line feed
    // alone; without it, a file with CR LF ends would leave a stray character on the last word.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        // Blanks at the end of the line lead here, and leaving now avoids adding an empty token.
        if (i >= s.size()) break;
        Token t;
        while (i < s.size() && !blank(s[i]) && s[i] != '=') t.key += s[i++];
        if (i < s.size() && s[i] == '=') {
            ++i;
            if (i < s.size() && s[i] == '"') {
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    char c = s[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\' && i < s.size()) {
                        c = s[i++];
                        // Both digits must be there: \x41 gives 4 * 16 + 1 = 65, the letter A, and
                        // i moves past the two digits. An x with fewer than two hex digits after
                        // it falls to the branch below and is reported as an unknown escape.
                        if (c == 'x' && i + 1 < s.size() && hexDigit(s[i]) >= 0 && hexDigit(s[i + 1]) >= 0) {
                            c = static_cast<char>(hexDigit(s[i]) * 16 + hexDigit(s[i + 1]));
                            i += 2;
                        } else if (c != '"' && c != '\\') {
                            fail(line, std::string("unknown escape \\") + c);
                        }
                    }
                    t.value += c;
                }
                if (!closed) fail(line, "unterminated quote");
                // A closing quote has to be followed by a blank or the end of the line, so
                // name="Anna"Berg is an error and not two tokens.
                if (i < s.size() && !blank(s[i])) fail(line, "text after a closing quote");
            } else {
                while (i < s.size() && !blank(s[i])) t.value += s[i++];
            }
            // This catches a word that begins with "=". Tokens that get past it have a key, which
            // the parsers count on when they look at toks[0].key.
            if (t.key.empty()) fail(line, "value without a key");
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Takes plain digits, so a sign, a blank or an empty value is refused. The limit of nine digits
// keeps the largest input at 999999999, which fits even a 32-bit long, so std::stol cannot throw
// and the range check sees the true value.
long number(const Token& t, long lo, long hi, int line) {
    const std::string& v = t.value;
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        v.size() > 9)
        fail(line, t.key + " needs a number, got \"" + v + "\"");
    const long n = std::stol(v);
    if (n < lo || n > hi) fail(line, t.key + " must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
    return n;
}

// Splits at commas and drops empty pieces: "quiet,,chat" gives two entries and "," gives none.
std::vector<std::string> list(const std::string& v) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : v) {
        if (c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The length is tested first, so the indexes 0 to 4 that follow are within the string. "8:00"
// fails on its length; "08:00" passes.
bool validTime(const std::string& t) {
    return t.size() == 5 && std::isdigit(static_cast<unsigned char>(t[0])) && std::isdigit(static_cast<unsigned char>(t[1])) &&
           t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[3])) && std::isdigit(static_cast<unsigned char>(t[4]));
}

// Counts bytes after the escapes are decoded, so \xE5 counts as one. Refusing here, with a line
// number, keeps a value that is too long for its record field from getting as far as the files.
void checkLength(const std::string& v, size_t max, const std::string& key, int line) {
    if (v.size() > max) fail(line, key + " is longer than " + std::to_string(max) + " characters");
}

// Starts at token 1 because token 0 is the word "system". Values go straight into the description,
// so a later system line overrides the keys it names and leaves the others as they were.
void parseSystem(BoardDescription& d, const std::vector<Token>& toks, int line) {
    for (size_t i = 1; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.key == "name") {
            checkLength(t.value, ConfigImage::kNameLen, t.key, line);
            d.systemName = t.value;
        } else if (t.key == "sysop") {
            checkLength(t.value, ConfigImage::kSysopNameLen, t.key, line);
            d.sysopName = t.value;
        } else if (t.key == "location") {
            checkLength(t.value, ConfigImage::kNameLen, t.key, line);
            d.location = t.value;
        } else if (t.key == "paging") {
            d.pagingMode = static_cast<int>(number(t, 1, 3, line));
        } else if (t.key == "hours") {
            // In 08:00-22:00 the dash is at index 5, giving "08:00" before it and "22:00" after
            // it. A second dash would end up in the later part and fail its length check.
            const size_t dash = t.value.find('-');
            if (dash == std::string::npos || !validTime(t.value.substr(0, dash)) || !validTime(t.value.substr(dash + 1)))
                fail(line, "hours must read HH:MM-HH:MM");
            d.pagingStart = t.value.substr(0, dash);
            d.pagingEnd = t.value.substr(dash + 1);
        } else {
            fail(line, "unknown system key \"" + t.key + "\"");
        }
    }
}

void parseMessage(BoardDescription& d, const std::vector<Token>& toks, int line) {
    MessageSpec m;
    for (size_t i = 1; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.key == "to") m.to = static_cast<int>(number(t, 1, 255, line));
        else if (t.key == "from") m.from = static_cast<int>(number(t, 1, 255, line));
        else if (t.key == "text") m.text = t.value;
        else fail(line, "unknown message key \"" + t.key + "\"");
    }
    // number() accepts nothing below 1 for these two keys, so a 0 here means that the key was left
    // out. Whether the nodes exist is checked in makeBoard, where the node count is known.
    if (m.to == 0 || m.from == 0) fail(line, "a message needs to= and from=");
    d.messages.push_back(std::move(m));
}

NodeSpec parseNode(const std::vector<Token>& toks, int line) {
    NodeSpec n;
    // Wrapping the first word in a Token lets number() check it and word the error. Any first word
    // other than "system" or "message" ends up here, so a misspelt statement is reported as a bad
    // node number.
    n.node = static_cast<int>(number(Token{"node number", toks[0].key}, 1, 255, line));
    // The kind must be a bare second word. A line such as 3 name="Bo Ek" has a value there and
    // gets this message, which lists the kinds.
    if (toks.size() < 2 || !toks[1].value.empty()) fail(line, "a node line needs a kind: busy, idle, logon or newuser");
    const std::string& kind = toks[1].key;
    if (kind == "busy") n.kind = NodeKind::Busy;
    else if (kind == "idle") n.kind = NodeKind::Idle;
    else if (kind == "logon") n.kind = NodeKind::Logon;
    else if (kind == "newuser") n.kind = NodeKind::NewUser;
    else fail(line, "unknown node kind \"" + kind + "\"");
    // These defaults are set before the keys are read, so that status= or calls= on the same line
    // can still override them.
    if (n.kind == NodeKind::NewUser) {
        n.status = NodeStatusCode::kNewUser;
        n.calls = 1;
    }
    for (size_t i = 2; i < toks.size(); ++i) {
        const Token& t = toks[i];
        const std::string& k = t.key;
        if (k == "name") {
            checkLength(t.value, NodeStatusRecord::kNameLen, k, line);
            n.name = t.value;
        } else if (k == "handle") {
            checkLength(t.value, NodeStatusRecord::kHandleLen, k, line);
            n.handle = t.value;
        } else if (k == "city") {
            checkLength(t.value, NodeStatusRecord::kCityLen, k, line);
            n.city = t.value;
        } else if (k == "speed") {
            n.speed = static_cast<uint16_t>(number(t, 0, 65535, line));
        } else if (k == "calls") {
            n.calls = static_cast<uint16_t>(number(t, 0, 65535, line));
        } else if (k == "status") {
            n.status = static_cast<uint8_t>(number(t, 0, 255, line));
        } else if (k == "note") {
            checkLength(t.value, NodeStatusRecord::kNoteLen, k, line);
            n.note = t.value;
        } else if (k == "flags") {
            // Flags are added to those already set, so flags=quiet flags=chat has the same effect
            // as flags=quiet,chat.
            for (const std::string& f : list(t.value)) {
                if (f == "hidden") n.flags |= NodeFlag::kHidden;
                else if (f == "quiet") n.flags |= NodeFlag::kQuiet;
                else if (f == "chat") n.flags |= NodeFlag::kWantsChat;
                else fail(line, "unknown flag \"" + f + "\" (hidden, quiet, chat)");
            }
        } else if (k == "doing") {
            n.doing = t.value;
        } else if (k == "sysdoes") {
            n.sysdoes = t.value;
        } else if (k == "touch") {
            // makeBoard joins these names to the semaphore directory, so separators of both
            // systems and the dot names are refused to keep the files inside it. A "$" stays as it
            // is here and becomes the node number when the file is made.
            for (const std::string& f : list(t.value)) {
                if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos || f == "." || f == "..")
                    fail(line, "touch takes plain file names");
                n.touch.push_back(f);
            }
        } else if (k == "security") {
            n.security = static_cast<uint16_t>(number(t, 0, 65535, line));
        } else if (k == "timeleft") {
            n.timeLeft = static_cast<uint16_t>(number(t, 0, 65535, line));
        } else if (k == "elapsed") {
            // The upper bound is that of the signed 16-bit field, so the cast cannot change the
            // value.
            n.elapsed = static_cast<int16_t>(number(t, 0, 32767, line));
        } else if (k == "lang") {
            n.language = static_cast<uint8_t>(number(t, 0, 255, line));
        } else if (k == "statusline") {
            n.statusLine = static_cast<uint8_t>(number(t, 1, 10, line));
        } else if (k == "term") {
            if (t.value == "ansi") n.term = TermKind::Ansi;
            else if (t.value == "avatar") n.term = TermKind::Avatar;
            else if (t.value == "ascii") n.term = TermKind::Ascii;
            else fail(line, "term is ansi, avatar or ascii");
        } else {
            fail(line, "unknown node key \"" + k + "\"");
        }
    }
    // The rules that tie kind and keys together wait until the loop is done, because the keys may
    // come in any order.
    if ((n.kind == NodeKind::Busy || n.kind == NodeKind::NewUser) && n.name.empty())
        fail(line, "a busy node needs a name (a caller without one is \"logon\")");
    if (n.kind == NodeKind::Logon && !n.name.empty()) fail(line, "a logging-on caller has no name yet");
    // What counts is whether the key was given, not whether it has text: doing="" on a busy node
    // is accepted and later makes an activity file holding just a line end.
    if (n.doing && n.kind == NodeKind::Idle) fail(line, "doing= is for busy nodes; idle nodes take sysdoes=");
    if (n.sysdoes && n.kind != NodeKind::Idle) fail(line, "sysdoes= is for idle nodes");
    return n;
}

// The reverse of the quoted branch in tokenize. Bytes outside printable ASCII become \xNN, so a
// byte E5 is written as \xE5 and a line feed as \x0A; a raw line feed would cut the statement in
// two when the text is parsed again.
std::string quote(std::string_view v) {
    std::string out = "\"";
    for (char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The description as text again, for board.txt.
std::string describe(const BoardDescription& d) {
    std::ostringstream o;
    o << "system name=" << quote(d.systemName) << " sysop=" << quote(d.sysopName) << " location=" << quote(d.location)
      << " paging=" << d.pagingMode << " hours=" << d.pagingStart << '-' << d.pagingEnd << '\n';
    for (const NodeSpec& n : d.nodes) {
        // Indexed by the numeric value of NodeKind, so the words must stay in the order of the
        // enum's values; a kind that is added or moved there needs the same change here.
        static constexpr const char* kinds[] = {"idle", "busy", "logon", "newuser"};
        o << n.node << ' ' << kinds[static_cast<int>(n.kind)];
        if (!n.name.empty()) o << " name=" << quote(n.name);
        if (!n.handle.empty()) o << " handle=" << quote(n.handle);
        if (!n.city.empty()) o << " city=" << quote(n.city);
        // int{} makes the status print as a number. A byte type would go to the stream as a
        // character, and status 42 would come out as an asterisk.
        o << " speed=" << n.speed << " calls=" << n.calls << " status=" << int{n.status};
        if (!n.note.empty()) o << " note=" << quote(n.note);
        if (n.flags) {
            std::vector<std::string> f;
            if (n.flags & NodeFlag::kHidden) f.push_back("hidden");
            if (n.flags & NodeFlag::kQuiet) f.push_back("quiet");
            if (n.flags & NodeFlag::kWantsChat) f.push_back("chat");
            o << " flags=";
            for (size_t i = 0; i < f.size(); ++i) o << (i ? "," : "") << f[i];
        }
        if (n.doing) o << " doing=" << quote(*n.doing);
        if (n.sysdoes) o << " sysdoes=" << quote(*n.sysdoes);
        if (!n.touch.empty()) {
            o << " touch=";
            for (size_t i = 0; i < n.touch.size(); ++i) o << (i ? "," : "") << n.touch[i];
        }
        if (n.hasCaller()) {
            // Indexed by the value of TermKind, so it has to follow the order of that enum, as the
            // kinds above follow theirs.
            static constexpr const char* terms[] = {"ascii", "ansi", "avatar"};
            o << " security=" << n.security << " timeleft=" << n.timeLeft << " elapsed=" << n.elapsed
              << " lang=" << int{n.language} << " statusline=" << int{n.statusLine}
              << " term=" << terms[static_cast<int>(n.term)];
        }
        o << '\n';
    }
    for (const MessageSpec& m : d.messages) o << "message to=" << m.to << " from=" << m.from << " text=" << quote(m.text) << '\n';
    return o.str();
}

}  // namespace

// The pointer leads into the nodes vector and holds until that vector changes. makeBoard therefore
// builds its completed list in a separate vector while it still looks up specs here. A null result
// means the node has no entry.
const NodeSpec* BoardDescription::find(int node) const {
    for (const NodeSpec& n : nodes)
        if (n.node == node) return &n;
    return nullptr;
}

std::string_view defaultDescriptionText() { return kDefaultDescription; }

BoardDescription parseDescription(std::string_view text) {
    BoardDescription d;
    // The map finds duplicates and sorts: nodes come out in ascending order whatever the order of
    // the lines.
    std::map<int, NodeSpec> nodes;
    int lineNo = 0;
    size_t pos = 0;
    // pos may equal the size, since a text that ends in a line feed has one more, empty, line
    // after it, which is skipped below. Without a final line feed, end is the size and pos becomes
    // size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const size_t first = line.find_first_not_of(" \t\r");
        // Lines without words must be skipped before tokenize, because the code after it reads
        // toks[0] without testing for an empty list.
        if (first == std::string_view::npos || line[first] == '#' || line[first] == ';') continue;
        const std::vector<Token> toks = tokenize(line, lineNo);
        if (!toks[0].value.empty()) fail(lineNo, "a line starts with system, message or a node number");
        if (toks[0].key == "system") {
            parseSystem(d, toks, lineNo);
        } else if (toks[0].key == "message") {
            parseMessage(d, toks, lineNo);
        } else {
            NodeSpec n = parseNode(toks, lineNo);
            if (nodes.count(n.node)) fail(lineNo, "node " + std::to_string(n.node) + " is described twice");
            nodes.emplace(n.node, std::move(n));
        }
    }
    for (auto& [num, n] : nodes) d.nodes.push_back(std::move(n));
    return d;
}

// ---------------------------------------------------------------------------
// Files

namespace {

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    // Testing once, after close, covers all three steps: a failed open or write leaves the stream
    // in a failed state, and buffered bytes may meet a full disk only when close flushes them.
    if (!f) throw BoardError("cannot write " + p.string());
}

template <size_t N>
std::string_view imageBytes(const platform::ByteImage<N>& image) {
    // The view points into the record and copies nothing, so it must be used while the record
    // lives. The length comes from the type, so appending one view after another packs the records
    // end to end, as the BBS files need.
    return std::string_view(reinterpret_cast<const char*>(image.data()), N);
}

std::string textLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// Replaces a file others read at any time: readers see the old or the new
// contents, never an empty file.
bool replaceFile(const fs::path& p, std::string_view bytes) {
    // The new file lies in the same directory as the old one, so the rename stays within one file
    // system, where it replaces the target in a single step.
    const fs::path tmp = p.parent_path() / ("." + p.filename().string() + ".new");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    // When the write falls short or the rename fails, the half-made file is removed and the old
    // contents stay in place.
    if (!ok || std::rename(tmp.c_str(), p.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool touchFile(const fs::path& p) {
    // There is no O_TRUNC, so a file that exists keeps its contents; for a semaphore, being there
    // is what counts.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool appendOnce(const fs::path& p, std::string_view bytes) {
    // O_APPEND places the write at the end of the file as it is at that moment, so a message goes
    // after those already waiting. The block goes out in one write, so that another writer's text
    // is not mixed into it.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

// Keeps the last two digits, which is how shortDate turns 1996 into 96. Nodes above 99 are
// shortened the same way in the made-up phone numbers: 112 gives 12.
std::string two(int v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

std::string shortDate(const platform::DosDateTime& t) { return two(t.month) + "-" + two(t.day) + "-" + two(t.year); }
std::string shortTime(const platform::DosDateTime& t) { return two(t.hour) + ":" + two(t.minute); }

// The bitwise CRC-32 with the reflected polynomial, started at all ones and returned without the
// final inversion that the common form ends with. A library CRC-32 therefore gives a different
// number unless its result is inverted. Letters are put in upper case first, so case in the
// password makes no difference.
uint32_t passwordCrc(std::string_view password) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : password) {
        crc ^= static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
    }
    return crc;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The caller put on the door's node when the description leaves it without one.
NodeSpec defaultCaller(int node) {
    NodeSpec n;
    n.node = node;
    n.kind = NodeKind::Busy;
    n.name = "Tess Tester";
    n.handle = "Tess";
    n.city = "Lund, Sweden";
    n.speed = 38400;
    n.calls = 17;
    n.status = NodeStatusCode::kDoor;
    return n;
}

// Prompt texts of the generated language file: number, colour, text.
// A trailing \xFF marks a prompt whose first word lists its hot keys.
constexpr std::string_view kEnglishPrompts = R"(1 0 Y Yes\xFF
2 0 N No\xFF
37 12 Sorry, but your access to this system has been suspended by the sysop.
40 0 minutes
64 12 Sorry, daily time limit exceeded -- call back tomorrow.
65 14 WARNING -- Time remaining:
66 12 * User Inactivity Timeout, Disconnecting *
67 14 You are about to be disconnected for inactivity!
68 14 YN= Continue? [Yes/no/=]\xFF
69 15 Sysop breaking in for a chat:
71 15 Sysop chat mode ended
72 14 The sysop has gone to DOS, please wait...
73 14 The sysop is back from DOS.
98 11 Choose a user (enter the line number):\x20
99 12 Sorry, there isn't anyone on that line
100 12 doesn't wish to be disturbed.
102 15 Message to
104 12 Aborted.
105 14 Processing...
106 10 Message sent
117 0 ON\x20
118 0 OFF
168 14 Callers On-Line to
169 11 Name                         Line   BaudRate   Status     Location
170 0 Browsing
171 0 File Xfer
172 0 Messages
173 0 Door
174 0 Sysop Chat
175 0 Quest'naire
251 0 Sunday
252 0 Monday
253 0 Tuesday
254 0 Wednesday
255 0 Thursday
256 0 Friday
257 0 Saturday
258 14 Press (Enter) to continue:
272 12 There is no message text!
273 11 Delete starting at line #
274 11 Delete ending   at line #
275 11 Enter line # to edit
276 12 Maximum length exceeded!
283 10 Begin your message now. Words are wrapped automaticaly.
284 0 Maximum of
285 0 lines
286 0 characters per line
287 14 Functions available:
288 0 lines in text
289 0 D Delete
290 0 E Edit line
291 0 R Replace
292 0 I Insert
293 0 H Help
294 0 C Continue
295 0 L List text
296 0 S Save
297 0 Q Quit
298 14 Select:
299 14 Are you sure
301 14 Saving message to disk ...
302 11 Subject :
303 11 Enter the name to use :
304 14 Verifying user ...
305 12 You can't use another user's name!
306 12 You can't use that name, try another
307 11 To      :
322 11 From    :
332 0 Private
384 0 Jan
385 0 Feb
386 0 Mar
387 0 Apr
388 0 May
389 0 Jun
390 0 Jul
391 0 Aug
392 0 Sep
393 0 Oct
394 0 Nov
395 0 Dec
473 14 Running a sysop command, please wait...
477 0 DD-MM-YY
478 0 MM-DD-YY
479 0 YY-MM-DD
480 0 DD-Mmm-YY
489 0 Nobody
651 0 Unknown
652 0 Male
653 0 Female
)";

std::string englishRal() {
    std::vector<door::RalEntry> entries;
    std::istringstream in{std::string(kEnglishPrompts)};
    std::string line;
    while (std::getline(in, line)) {
        // For the line "1 0 Y Yes\xFF" a is 1 and b is 3: prompt 1, colour 0 and the text from
        // index 4 on. Later blanks belong to the text.
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        const size_t n = std::stoul(line.substr(0, a));
        door::RalEntry e;
        e.colour = static_cast<uint8_t>(std::stoul(line.substr(a + 1, b - a - 1)));
        // Text: the rest of the line, with \xNN for bytes a line cannot show.
        const std::string raw = line.substr(b + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            // The table is a raw string literal, so the compiler leaves \xNN as four characters
            // and they are decoded here. That also makes a blank at the end of a prompt visible in
            // the table, written as \x20.
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                e.text += static_cast<char>(hexDigit(raw[i + 2]) * 16 + hexDigit(raw[i + 3]));
                i += 3;
            } else {
                e.text += raw[i];
            }
        }
        // Prompt numbers start at 1 and the vector at 0, so prompt 37 goes to index 36. Numbers
        // missing from the table, such as 3 to 36, stay as empty entries and keep the later ones
        // in their places.
        if (entries.size() < n) entries.resize(n);
        entries[n - 1] = std::move(e);
    }
    const auto ral = door::ralBuild(entries);
    if (!ral) throw BoardError("language file too large");
    return *ral;
}

struct Limit {
    uint16_t security, minutes, download;
};
// Each row holds a security level, minutes a day and a download limit. A level between two rows
// takes the lower row, so 60 is treated as 50.
constexpr Limit kLimits[] = {{10, 30, 100}, {50, 45, 500}, {100, 60, 1000}, {200, 90, 2000}, {255, 999, 9999}};

// Picks the row with the highest level that is not above the caller's; below level 10 there is
// none and the limit is 0. The same function fills LIMITS.RA and the session record, so the two
// agree.
uint16_t downloadLimit(uint16_t security, uint16_t speed) {
    const Limit* best = nullptr;
    for (const Limit& l : kLimits)
        if (l.security <= security && (!best || l.security > best->security)) best = &l;
    if (!best) return 0;
    // Slower lines get a smaller share; a local session gets the full limit.
    if (speed == 0 || speed >= 9600) return best->download;
    // Scales against 9600: level 50 at 2400 gets 500 * 2400 / 9600 = 125. Speeds below 300 count
    // as 300, which at level 10 gives 100 * 300 / 9600 = 3 after rounding down.
    return static_cast<uint16_t>(best->download * std::max<uint32_t>(speed, 300) / 9600);
}

std::string limitsFile() {
    std::string out;
    for (const Limit& l : kLimits) {
        LimitsRecord r;
        r.setSecurity(l.security);
        r.setMinutesPerDay(l.minutes);
        // Pairs each slot with the speed it stands for. Local is passed as speed 0 and Other as
        // 38400, and both get the full limit from downloadLimit.
        constexpr std::pair<LimitSlot, uint16_t> speeds[] = {
            {LimitSlot::Bps300, 300},     {LimitSlot::Bps1200, 1200},   {LimitSlot::Bps2400, 2400},
            {LimitSlot::Bps4800, 4800},   {LimitSlot::Bps7200, 7200},   {LimitSlot::Bps9600, 9600},
            {LimitSlot::Bps12000, 12000}, {LimitSlot::Bps14400, 14400}, {LimitSlot::Bps16800, 16800},
            {LimitSlot::Bps19200, 19200}, {LimitSlot::Other, 38400},    {LimitSlot::Local, 0}};
        for (auto [slot, speed] : speeds) r.setDownloadLimit(slot, downloadLimit(l.security, speed));
        out += imageBytes(r);
    }
    return out;
}

std::string groupsFile(std::initializer_list<const char*> names) {
    std::string out;
    // Groups are numbered from 1 in the order of the names, so adding a name at the front
    // renumbers the rest. User records made here point at group 1.
    uint16_t number = 1;
    for (const char* n : names) {
        door::GroupRecord g;
        g.setU16(0, number++);
        g.setName(n);
        out += imageBytes(g);
    }
    return out;
}

constexpr std::string_view kPageTune =
    "; Paging tune of the test board\r\n"
    "TONE 523 20\r\nTONE 659 20\r\nTONE 784 20\r\nWAIT 40 ; breathe\r\n"
    "TONE 784 20\r\nTONE 659 20\r\nTONE 523 30\r\nWAIT 60\r\n";
constexpr std::string_view kSongTune =
    "; Lantra's own paging tune\r\n"
    "TONE 440 25 ; a quarter second of A\r\nTONE 554 25\r\nTONE 659 25\r\nTONE 880 50\r\nWAIT 50\r\n";

// A place under the board's root as the BBS's files name it: a host path,
// or drive C: mapped onto the root.
std::string placeText(const Board& b, std::string_view rel, bool isDir) {
    std::string out;
    if (b.dosPaths) {
        out = "C:\\";
        for (char c : rel) out += c == '/' ? '\\' : c;
        if (isDir && out.back() != '\\') out += '\\';
    } else {
        out = (b.dir / std::string(rel)).string();
        if (isDir && out.back() != '/') out += '/';
    }
    return out;
}

// Throws when the text is too long for its field; cut short, a path would name some other place.
// Long host directories are the likely cause, as the DOS form does not contain them.
std::string fitted(const std::string& v, size_t max, const char* what) {
    if (v.size() > max)
        throw BoardError(std::string(what) + " \"" + v + "\" is longer than " + std::to_string(max) +
                         " characters; use a shorter directory or --dos-paths");
    return v;
}

// The BBS writes its per-node files in upper case.
std::string bbsSpelling(const std::string& name) { return platform::asciiUpCase(name); }

// Node 9 turns MAILER.$ into MAILER.9; a name with several "$" gets the number at each of them.
std::string replaceDollar(const std::string& s, int node) {
    std::string out;
    for (char c : s) {
        if (c == '$') out += std::to_string(node);
        else out += c;
    }
    return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search goes on after the text just put in, so a replacement that contains the searched
    // text does not loop. The searched text must not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

NodeStatusRecord nodeRecord(const NodeSpec& n) {
    NodeStatusRecord r;
    r.setLine(static_cast<uint8_t>(n.node));
    r.setSpeed(n.speed);
    // A node at logon keeps its line number and speed but no name. Player::step knows the state by
    // just that: a busy file together with an empty name.
    if (n.kind == NodeKind::Logon) return r;
    r.setName(n.name);
    r.setHandle(n.handle);
    r.setCity(n.city);
    r.setStatus(n.status);
    r.setNodeFlags(n.flags);
    r.setStatusNote(n.note);
    r.setCalls(n.calls);
    return r;
}

door::UserRecord userRecord(const NodeSpec& n, const BoardDescription& d, const platform::DosDateTime& now) {
    door::UserRecord u;
    u.setName(n.name);
    u.setLocation(n.city);
    u.setAddress1("Storgatan " + std::to_string(n.node));
    u.setAddress2(n.city);
    u.setHandle(n.handle);
    u.setComment(n.name == d.sysopName ? "The sysop" : "Test account");
    u.setPasswordCrc(passwordCrc("SECRET"));
    u.setDataPhone("046-12 34 " + two(n.node));
    u.setVoicePhone("046-98 76 " + two(n.node));
    u.setLastTime("18:30");
    u.setLastDate(n.kind == NodeKind::NewUser ? shortDate(now) : "12-01-96");
    // Avatar callers get the ANSI flag as well; ASCII callers get neither.
    u.setAnsi(n.term != TermKind::Ascii);
    u.setAvatar(n.term == TermKind::Avatar);
    u.setFlags(0, 0x01);
    // The activity counts follow from the number of calls so that they look consistent. With 412
    // calls the user has 103 messages, 41 uploads and 137 downloads, with 4944 K sent and 16480 K
    // fetched.
    u.setMsgsPosted(static_cast<uint16_t>(n.calls / 4));
    u.setSecurity(n.security);
    u.setHighRead(200);
    u.setTimesCalled(n.calls);
    u.setUploads(n.calls / 10);
    u.setDownloads(n.calls / 3);
    u.setUploadsK(n.calls * 12);
    u.setDownloadsK(n.calls * 40);
    u.setElapsed(n.elapsed);
    u.setScreenLength(25);
    u.setGroup(1);
    u.setFirstDate(n.kind == NodeKind::NewUser ? shortDate(now) : "03-15-94");
    u.setBirthDate("06-21-70");
    u.setSubscriptionDate("12-31-99");
    u.setLanguage(n.language);
    u.setDateFormat(1);
    u.setMsgArea(1);
    u.setFileArea(1);
    u.setDefaultProtocol('Z');
    u.setFileGroup(1);
    u.setMsgGroup(1);
    return u;
}

ExitInfoRecord exitInfo(const NodeSpec& n, const door::UserRecord& u, int recordNumber, const std::string& lastCaller,
                        const platform::DosDateTime& now) {
    ExitInfoRecord e;
    e.setLineSpeed(n.speed);
    e.setTotalCalls(23456);
    e.setLastCaller(lastCaller);
    // The session record carries the whole user record, the same one that makeBoard appends to
    // USERS.BBS.
    e.setUser(u);
    e.setEventStatus(1);
    e.setEventTime("04:30");
    e.setEventErrorLevel(50);
    e.setTimeLeft(n.timeLeft);
    // The position of this user in USERS.BBS, counted from 0. makeBoard passes its loop index, so
    // the order in which it appends users has to match.
    e.setUserRecordNumber(static_cast<int16_t>(recordNumber));
    e.setDownloadLimit(downloadLimit(n.security, n.speed));
    e.setCreationTime(shortTime(now));
    e.setWantsChat(n.flags & NodeFlag::kWantsChat);
    e.setErrorFreeConnect(n.speed >= 9600);
    e.setStatusLineMode(n.statusLine);
    return e;
}

std::vector<std::string> dorInfo(const NodeSpec& n, const BoardDescription& d) {
    auto split = [](const std::string& full) {
        const size_t sp = full.find(' ');
        // A name of one word gives an empty last name, which still takes up a line of its own in
        // the file and keeps the later lines in place. "Per Holm" becomes PER and HOLM; with three
        // words, the last two stay together.
        if (sp == std::string::npos) return std::pair<std::string, std::string>{upper(full), ""};
        return std::pair<std::string, std::string>{upper(full.substr(0, sp)), upper(full.substr(sp + 1))};
    };
    const auto [sysFirst, sysLast] = split(d.sysopName);
    const auto [first, last] = split(n.name);
    const int graphics = n.term == TermKind::Avatar ? 2 : n.term == TermKind::Ansi ? 1 : 0;
    // Readers know these thirteen lines by position and not by a label, so a value that is empty
    // must still have its line and the order must not change.
    return {d.systemName,
            sysFirst,
            sysLast,
            n.speed == 0 ? "COM0" : "COM1",
            std::to_string(n.speed) + " BAUD,N,8,1",
            "0",
            first,
            last,
            n.city,
            std::to_string(graphics),
            std::to_string(n.security),
            std::to_string(n.timeLeft),
            "-1"};
}

std::string envValue(const std::string& v) {
    // The list holds characters that a shell takes literally. An empty value passes all_of too, so
    // it is tested separately below and is written as a pair of quotes.
    const bool plain = std::all_of(v.begin(), v.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-=:,+@%").find(c) != std::string_view::npos;
    });
    if (plain && !v.empty()) return v;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // is added and the string is opened again: it's becomes 'it'\''s'.
    for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The mark at the start of board.txt. makeBoard demands it before it deletes an old board and
// openBoard before it uses one. It begins with "#", so to the description parser the line is a
// comment.
constexpr std::string_view kBoardTag = "# bbsgen board:";

}  // namespace

// The file names come from door::NodeFiles, so this tool follows the door if they change there.
// The semaphore names are then put in upper case, which makes a difference on a host that tells
// the cases apart.
fs::path Board::nodeFile() const { return raDir / std::string(door::NodeFiles::kNodeStatusName); }
fs::path Board::busyFile(int node) const { return semDir / bbsSpelling(door::NodeFiles::busyName(node)); }
fs::path Board::activityFile(int node) const { return semDir / bbsSpelling(door::NodeFiles::activityName(node)); }
fs::path Board::idleFile(int node) const { return semDir / bbsSpelling(door::NodeFiles::idleName(node)); }
fs::path Board::messageFile(int node) const { return semDir / bbsSpelling(door::NodeFiles::messageName(node)); }

std::string messageBlock(std::string_view sender, int fromNode, std::string_view text) {
    std::string nodeText = std::to_string(fromNode);
    // The node number is filled with blanks to three characters, so the text after it starts in
    // the same column for nodes 2 and 200.
    nodeText.resize(std::max<size_t>(nodeText.size(), 3), ' ');
    std::string_view tail = "(Press ENTER when ready)";
    // Sender, blanks and the closing words share 50 columns. "Anna Berg" has 9 characters, which
    // leaves 41; the words take 24, so 17 blanks go before them. A sender of more than 26
    // characters gets no blanks and the line grows. The width is signed, so that a very long
    // sender makes it negative and not huge.
    const long width = 50 - static_cast<long>(sender.size());
    std::string padded(width > static_cast<long>(tail.size()) ? static_cast<size_t>(width) - tail.size() : 0, ' ');
    padded += tail;
    std::string out = "\x0C\x0B[1F\x0B\\ * Message from ";
    out += sender;
    out += " at node: " + nodeText + padded + "\r\n";
    out += "\r\n";
    out += "\x0B[0B  ";
    out += text;
    out += "\r\n\r\n";
    return out;
}

Board makeBoard(const fs::path& dirIn, std::string_view descriptionText, const MakeOptions& options) {
    // The text is parsed before the other overload starts, so a mistake in it throws while the
    // directory is still untouched.
    return makeBoard(dirIn, parseDescription(descriptionText), options);
}

Board makeBoard(const fs::path& dirIn, const BoardDescription& descIn, const MakeOptions& options) {
    BoardDescription desc = descIn;
    Board b;
    std::error_code ec;
    // An error is not looked at here; if the directory could not be made, creating its
    // subdirectories further down fails and throws.
    fs::create_directories(dirIn, ec);
    // The path must be absolute because it goes into lantra.env and the configuration, which
    // programs read from other working directories. A closing slash leaves an empty last part
    // after normalising, and the next line takes that off.
    b.dir = fs::absolute(dirIn).lexically_normal();
    if (b.dir.has_filename() == false) b.dir = b.dir.parent_path();
    b.raDir = b.dir / "RA";
    b.semDir = b.raDir / "SEM";
    b.lantraDir = b.dir / "LANTRA";
    b.dosPaths = options.dosPaths;

    // Without a count the highest described node decides, and an empty description still gives one
    // node.
    b.nodeCount = options.nodes > 0 ? options.nodes : std::max(desc.highestNode(), 1);
    // A node number is stored in one byte of the status record, which sets this limit.
    if (b.nodeCount > 255) throw BoardError("at most 255 nodes");
    if (desc.highestNode() > b.nodeCount)
        throw BoardError("node " + std::to_string(desc.highestNode()) + " is described but the board has " +
                         std::to_string(b.nodeCount) + " nodes");
    b.thisNode = options.thisNode;
    if (b.thisNode < 1 || b.thisNode > b.nodeCount)
        throw BoardError("the door's node " + std::to_string(b.thisNode) + " is not on the board");
    for (const MessageSpec& m : desc.messages)
        if (m.to > b.nodeCount || m.from > b.nodeCount) throw BoardError("a message names a node that is not on the board");

    // Every node gets a spec; the door's node always has a caller.
    {
        std::vector<NodeSpec> all;
        for (int n = 1; n <= b.nodeCount; ++n) {
            const NodeSpec* s = desc.find(n);
            NodeSpec spec = s ? *s : NodeSpec{};
            // The number is set for described and undescribed nodes alike, as a fresh NodeSpec
            // does not know which node it is for.
            spec.node = n;
            // The whole spec is replaced, so an idle text or touch list described for the door's
            // own node is dropped along with it.
            if (n == b.thisNode && !spec.hasCaller()) spec = defaultCaller(n);
            all.push_back(std::move(spec));
        }
        desc.nodes = std::move(all);
    }

    // Only ever clear out a board this tool made.
    if (fs::exists(b.raDir) || fs::exists(b.lantraDir)) {
        std::ifstream tag(b.dir / "board.txt");
        std::string first;
        std::getline(tag, first);
        if (first.rfind(kBoardTag, 0) != 0)
            throw BoardError(b.dir.string() + " holds an RA or LANTRA directory that bbsgen did not make");
        // Just these two directories are cleared, which also takes away old semaphores and waiting
        // messages. Other files in the board's directory stay, apart from lantra.env and
        // board.txt, which are written anew below.
        fs::remove_all(b.raDir);
        fs::remove_all(b.lantraDir);
    }
    for (const fs::path& p : {b.raDir, b.semDir, b.raDir / "TXT", b.lantraDir}) {
        fs::create_directories(p, ec);
        if (ec) throw BoardError("cannot make " + p.string() + ": " + ec.message());
    }

    // A caller who passes options.now gets the same dates and times in the files whenever the
    // board is made.
    const platform::DosDateTime now = options.now ? *options.now : platform::SystemClock().dosNow();
    const std::string raText = placeText(b, "RA", true);
    const std::string semText = placeText(b, "RA/SEM", true);

    // CONFIG.RA
    ConfigImage cfg;
    // The presets go in first so that the settings after them take precedence.
    cfg.applyStartPresets();
    cfg.setVersion(0x0200);
    for (int d = 0; d < 7; ++d) {
        cfg.setPagingStart(d, desc.pagingStart);
        cfg.setPagingEnd(d, desc.pagingEnd);
    }
    cfg.setTextPath(fitted(placeText(b, "RA/TXT", true), ConfigImage::kPathLen, "display file path"));
    cfg.setMsgBasePath(fitted(raText, ConfigImage::kPathLen, "message base path"));
    cfg.setSystemPath(fitted(raText, ConfigImage::kPathLen, "system path"));
    cfg.setSystemName(desc.systemName);
    cfg.setSysopName(desc.sysopName);
    cfg.setLogFileName(fitted(raText + "RA*N.LOG", 60, "log file name"));
    cfg.setPageTuneSeconds(20);
    cfg.setCommandCodesAllowed(false);
    cfg.setStatusLineForeground(15);
    cfg.setStatusLineBackground(1);
    cfg.setWantsChatForeground(14);
    cfg.setWantsChatBackground(4);
    cfg.setMultiNode(true);
    cfg.setLogStyle(0);
    cfg.setLocation(desc.location);
    cfg.setSemaphorePath(fitted(semText, ConfigImage::kPathLen, "semaphore path"));
    writeFile(b.raDir / BoardFiles::kConfigName, imageBytes(cfg));

    door::ModemImage modem;
    modem.setErrorFreeSuffix("/ARQ");
    writeFile(b.raDir / BoardFiles::kModemName, imageBytes(modem));
    writeFile(b.raDir / BoardFiles::kLimitsName, limitsFile());

    // Languages: English is complete; the second names a file that is not
    // there, for callers who must fall back to language 1.
    {
        std::string langs;
        door::LanguageRecord en;
        en.setLanguageName("English");
        en.setRalPath(fitted(raText + "ENGLISH.RAL", 60, "language file path"));
        en.setTextPath(fitted(placeText(b, "RA/TXT", true), 60, "language text path"));
        langs += imageBytes(en);
        door::LanguageRecord missing;
        missing.setLanguageName("Svenska");
        missing.setRalPath(fitted(raText + "SVENSKA.RAL", 60, "language file path"));
        missing.setTextPath(fitted(placeText(b, "RA/TXT", true), 60, "language text path"));
        langs += imageBytes(missing);
        writeFile(b.raDir / "LANGUAGE.RA", langs);
        writeFile(b.raDir / "ENGLISH.RAL", englishRal());
    }
    writeFile(b.raDir / BoardFiles::kPagingModeName, std::to_string(desc.pagingMode) + "\r\n");
    writeFile(b.raDir / "PAGE.RA", kPageTune);
    writeFile(b.raDir / "SONG.RA", kSongTune);
    writeFile(b.raDir / "FGROUPS.RA", groupsFile({"Uploads", "Utilities", "Games"}));
    writeFile(b.raDir / "MGROUPS.RA", groupsFile({"Local areas", "FidoNet", "Test areas"}));
    {
        door::MsgInfoRecord mi;
        mi.setLowMsg(1);
        mi.setHighMsg(250);
        mi.setTotalMsgs(212);
        writeFile(b.raDir / "MSGINFO.BBS", imageBytes(mi));
    }

    // Node status file, semaphores and per-node session files.
    std::string nodeFile, usersFile;
    // The pointers stay good because desc.nodes does not change from here on. The list is complete
    // before the session files are written, since the first caller's record needs the name of the
    // last.
    std::vector<const NodeSpec*> callers;
    for (const NodeSpec& n : desc.nodes)
        if (n.hasCaller()) callers.push_back(&n);
    for (const NodeSpec& n : desc.nodes) {
        // desc.nodes runs from 1 to the node count without gaps, so the record of node n lands at
        // (n - 1) times the record size. readNodeRecord and writeNodeRecord compute their offsets
        // from that.
        nodeFile += imageBytes(nodeRecord(n));
        // A node that is logging on gets a busy file too, though its record has no name yet.
        if (n.kind != NodeKind::Idle) writeFile(b.busyFile(n.node), "");
        if (n.doing) writeFile(b.activityFile(n.node), *n.doing + "\r\n");
        if (n.sysdoes) writeFile(b.idleFile(n.node), *n.sysdoes + "\r\n");
        for (const std::string& t : n.touch) writeFile(b.semDir / replaceDollar(t, n.node), "");
        fs::create_directories(b.nodeDir(n.node), ec);
        if (ec) throw BoardError("cannot make " + b.nodeDir(n.node).string());
    }
    writeFile(b.nodeFile(), nodeFile);
    for (size_t i = 0; i < callers.size(); ++i) {
        const NodeSpec& n = *callers[i];
        const door::UserRecord u = userRecord(n, desc, now);
        usersFile += imageBytes(u);
        // The last caller is the one before in the list, with the first wrapping round to the end:
        // with four callers, caller 0 gets (0 + 4 - 1) % 4 = 3. The size is added because the
        // index is unsigned and 0 - 1 would wrap to a huge number. A lone caller has nobody before
        // him, so the name is empty.
        const std::string last = callers.size() > 1 ? callers[(i + callers.size() - 1) % callers.size()]->name : "";
        writeFile(b.nodeDir(n.node) / BoardFiles::kSessionRecordName, imageBytes(exitInfo(n, u, static_cast<int>(i), last, now)));
        writeFile(b.nodeDir(n.node) / BoardFiles::kDorInfoName, textLines(dorInfo(n, desc)));
    }
    writeFile(b.raDir / "USERS.BBS", usersFile);
    for (const MessageSpec& m : desc.messages) {
        const NodeSpec* from = desc.find(m.from);
        const std::string sender = from == nullptr || from->name.empty() ? desc.sysopName : from->name;
        // Several messages for one node pile up in its file in the order of the description. The
        // files start out empty because the RA directory was cleared above.
        if (!appendOnce(b.messageFile(m.to), messageBlock(sender, m.from, m.text)))
            throw BoardError("cannot write " + b.messageFile(m.to).string());
    }

    // The door's own directory.
    writeFile(b.lantraDir / "SEMAFORE.QX",
              textLines({"; What idle nodes of the test board are doing, by semaphore file",
                         semText + "MAILER.$ The mailer is waiting for calls on node $",
                         semText + "EVENT.$ Node $ is running an event"}));

    // A ticker script that plays every effect.
    writeFile(b.lantraDir / "JOES.QX",
              textLines({"; The ticker line of the test board",
                         "FI20:`F14:Welcome to " + desc.systemName,
                         "FO10:",
                         "SI10:`F11:Every node of the board, live",
                         "SO10:",
                         "GL3:`F10:Press M for the menu, H for help",
                         "GR3:`F12:Ctrl-S sends a message to another node",
                         "GM3:`F13:Ctrl-O shows all nodes at once",
                         "EL3:`F15:Escape takes you back to the BBS",
                         "PA20:",
                         "ER3:`F14:Have a nice call!",
                         "PT0:`F7:Marblecrest Lantra/Pro",
                         "PA30:",
                         "SC5:",
                         "CT0:",
                         "PA10:"}));

    // This comes after the two files written above, so a template file with the same name takes
    // their place.
    if (options.homeTemplate) {
        for (const EmbeddedFile& file : homeTemplate()) {
            std::string bytes(file.bytes);
            // The template's rules name the usual semaphore directory.
            if (file.name == "SEMAFORE.QX") bytes = replaceAll(bytes, "C:\\RA\\SEM\\", semText);
            writeFile(b.lantraDir / std::string(file.name), bytes);
        }
    }

    b.env.emplace_back("RA", b.raDir.string());
    b.env.emplace_back("LANTRA", b.lantraDir.string());
    // RA and LANTRA stay host paths even with DOS paths; this setting is what ties the C: names in
    // the configuration to the board's directory.
    if (b.dosPaths) b.env.emplace_back("LANTRA_DRIVES", "C=" + b.dir.string());
    std::string envText;
    // Quoting is applied to the file's text alone; b.env keeps the plain values.
    for (const auto& [k, v] : b.env) envText += k + "=" + envValue(v) + "\n";
    writeFile(b.dir / "lantra.env", envText);
    // openBoard reads this= and dos-paths= back from the first line. Below it stands the completed
    // description, with the nodes and the default caller that were filled in above.
    writeFile(b.dir / "board.txt", std::string(kBoardTag) + " nodes=" + std::to_string(b.nodeCount) +
                                       " this=" + std::to_string(b.thisNode) + " dos-paths=" + (b.dosPaths ? "1" : "0") +
                                       "\n" + describe(desc));
    return b;
}

Board openBoard(const fs::path& dirIn) {
    Board b;
    b.dir = fs::absolute(dirIn).lexically_normal();
    if (!b.dir.has_filename()) b.dir = b.dir.parent_path();
    b.raDir = b.dir / "RA";
    b.semDir = b.raDir / "SEM";
    b.lantraDir = b.dir / "LANTRA";
    std::ifstream tag(b.dir / "board.txt");
    std::string first;
    std::getline(tag, first);
    if (first.rfind(kBoardTag, 0) != 0) throw BoardError(b.dir.string() + " holds no board made by bbsgen");
    // The rest of the tag line is taken word by word and unknown words are passed over, so new
    // ones can be added. From "this=3" the number is read after the five characters of the key.
    std::istringstream words(first.substr(kBoardTag.size()));
    std::string w;
    while (words >> w) {
        if (w.rfind("this=", 0) == 0) b.thisNode = std::atoi(w.c_str() + 5);
        if (w.rfind("dos-paths=", 0) == 0) b.dosPaths = w.back() == '1';
    }
    std::error_code ec;
    const auto size = fs::file_size(b.nodeFile(), ec);
    if (ec) throw BoardError("cannot read " + b.nodeFile().string());
    // The count comes from the file itself and not from the nodes= word, so it matches the records
    // that can be read. Division drops an incomplete record at the end.
    b.nodeCount = static_cast<int>(size / NodeStatusRecord::kSize);
    std::ifstream env(b.dir / "lantra.env");
    std::string line;
    while (std::getline(env, line)) {
        const size_t eq = line.find('=');
        // Splits at the first "=", because a value may hold one too: LANTRA_DRIVES=C=/bbs gives
        // the value C=/bbs.
        if (eq != std::string::npos) b.env.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return b;
}

std::optional<NodeStatusRecord> readNodeRecord(const Board& board, int node) {
    if (node < 1) return std::nullopt;
    const int fd = ::open(board.nodeFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    NodeStatusRecord r;
    // The file is opened anew for each call, so the record is the one on disk now. The test for
    // node < 1 above keeps the offset from going negative, and a node past the end gives a short
    // read and so no record.
    const ssize_t got = ::pread(fd, r.data(), NodeStatusRecord::kSize, static_cast<off_t>(node - 1) * NodeStatusRecord::kSize);
    ::close(fd);
    if (got != static_cast<ssize_t>(NodeStatusRecord::kSize)) return std::nullopt;
    return r;
}

bool writeNodeRecord(const Board& board, int node, const NodeStatusRecord& record) {
    if (node < 1) return false;
    const int fd = ::open(board.nodeFile().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const off_t at = static_cast<off_t>(node - 1) * NodeStatusRecord::kSize;
    // A record that would lie past the end is refused. Writing there would make the file longer,
    // and its length is what tells openBoard and Player how many nodes there are. A missing file
    // is not created either.
    bool ok = ::fstat(fd, &st) == 0 && at + static_cast<off_t>(NodeStatusRecord::kSize) <= st.st_size;
    if (ok) ok = ::pwrite(fd, record.data(), NodeStatusRecord::kSize, at) == static_cast<ssize_t>(NodeStatusRecord::kSize);
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------------------
// Player

namespace {

struct Caller {
    const char* name;
    const char* handle;
    const char* city;
    uint16_t speed;
    uint16_t calls;
};

// finishLogon tells callers apart by name, so the names must differ. Speed 0 stands for a local
// session, and one entry has no handle, so that this case turns up in play as well.
constexpr Caller kCallers[] = {
    {"Lisa Holm", "Lizzie", "Gothenburg, Sweden", 28800, 231}, {"Mats Ek", "Matte", "Orebro, Sweden", 14400, 45},
    {"Ingrid Sjo", "Inga", "Vasteras, Sweden", 9600, 8},       {"Johan Berg", "JB", "Helsingborg, Sweden", 33600, 1203},
    {"Karin Lund", "Kajsa", "Umea, Sweden", 2400, 3},          {"Erik Strom", "Stormy", "Karlstad, Sweden", 19200, 77},
    {"Maria Nord", "Mia", "Lidkoping, Sweden", 0, 540},        {"Petter Vik", "Pelle", "Boras, Sweden", 16800, 19},
    {"Sofia Alm", "Sofie", "Kalmar, Sweden", 38400, 88},       {"Gustav Falk", "Gurra", "Visby, Sweden", 12000, 301},
    {"Hanna Ros", "", "Falun, Sweden", 4800, 12},              {"Oskar Lind", "Ozzy", "Lund, Sweden", 0, 1500},
};

// The last entry is empty on purpose in effect: it gives an activity file with nothing but a line
// end.
constexpr const char* kUserDoes[] = {
    "Playing a space trading game", "Downloading the nodelist", "Writing a long reply", "Reading the news",
    "Checking the new files",       "Answering the questionnaire", "Looking at the bulletins", "",
};
constexpr const char* kSysDoes[] = {
    "Running the nightly maintenance", "Packing the message base", "Tossing mail", "Reserved for the sysop",
    "Rebuilding the file lists",
};
constexpr const char* kNotes[] = {"Testing", "Away", "Upgrading", "On hold"};
constexpr const char* kMessages[] = {
    "Hello there, anyone awake?", "Are you coming to the meeting on Friday?", "Did you get my mail?",
    "The new files are up, have a look", "Lunch at noon?",
};
constexpr uint8_t kStatuses[] = {0, 1, 2, 3, 5, 6, 255};

template <class T, size_t N>
constexpr size_t count(const T (&)[N]) {
    return N;
}

}  // namespace

// The gap is counted in steps, not in time. The play command works it out from seconds: 180 s at
// 1500 ms a step gives (180000 + 1499) / 1500 = 120.
Player::Player(Board board, uint64_t seed, int thisNode, int messageGap)
    : board_(std::move(board)), state_(seed ^ 0x6A09E667F3BCC909ull), thisNode_(thisNode), messageGap_(messageGap) {}

// Each call moves state_ on by one fixed amount, so the sequence depends on how many numbers were
// drawn before. Adding or removing a draw anywhere in Player changes the rest of the play for a
// given seed.
uint64_t Player::next() {
    // splitmix64: the same sequence for the same seed everywhere.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Player::Event Player::step() {
    // The count stops at the gap, so it cannot overflow however long the play lasts. It is raised
    // before a node is chosen, so steps in which nothing happens count as well.
    if (stepsSinceMessage_ < messageGap_) ++stepsSinceMessage_;
    std::error_code ec;
    const auto size = fs::file_size(board_.nodeFile(), ec);
    // An unreadable node file counts as no nodes, which leads to the empty event below; the next
    // step simply tries again.
    const int nodes = ec ? 0 : static_cast<int>(std::min<uintmax_t>(size / NodeStatusRecord::kSize, 255));
    std::vector<int> others;
    for (int n = 1; n <= nodes; ++n)
        if (n != thisNode_) others.push_back(n);
    if (others.empty()) return {};
    const int node = others[below(static_cast<uint32_t>(others.size()))];
    const auto rec = readNodeRecord(board_, node);
    if (!rec) return {};
    // The busy file decides first and the name in the record second. From that a node goes idle,
    // logging on, busy and back to idle, at most one stage a step, and the play can take up any
    // state it finds on disk.
    const bool busy = fs::exists(board_.busyFile(node), ec);
    if (!busy) return actIdle(node);
    if (rec->name().empty()) return finishLogon(node, *rec);
    return actBusy(node, *rec);
}

Player::Event Player::actIdle(int node) {
    // Half of the rolls start a logon, a quarter write a new activity text and a quarter remove
    // it.
    const uint32_t roll = below(100);
    if (roll < 50) return logOn(node);
    const fs::path sysdoes = board_.idleFile(node);
    if (roll < 75) {
        const char* text = kSysDoes[below(count(kSysDoes))];
        replaceFile(sysdoes, std::string(text) + "\r\n");
        return {node, std::string("idle: ") + text};
    }
    std::error_code ec;
    fs::remove(sysdoes, ec);
    return {node, "idle, no activity file"};
}

Player::Event Player::logOn(int node) {
    // The BBS marks the node busy before it knows who is calling.
    NodeStatusRecord r;
    r.setLine(static_cast<uint8_t>(node));
    r.setSpeed(kCallers[below(count(kCallers))].speed);
    // The record is cleared before the busy file appears. The other way round, a reader could find
    // the node busy with the name left from before, as for an idle node described with a name.
    writeNodeRecord(board_, node, r);
    touchFile(board_.busyFile(node));
    std::error_code ec;
    fs::remove(board_.idleFile(node), ec);
    fs::remove(board_.activityFile(node), ec);
    return {node, "a caller is logging on"};
}

Player::Event Player::finishLogon(int node, NodeStatusRecord rec) {
    // A caller who is not on another node already.
    std::vector<const Caller*> free;
    std::error_code ec;
    const auto size = fs::file_size(board_.nodeFile(), ec);
    const int nodes = ec ? 0 : static_cast<int>(size / NodeStatusRecord::kSize);
    // A caller is free when no record in the status file has the name, the door's own node
    // included. The table has twelve callers, so on a large board all of them can be taken, and
    // then the node hangs up.
    for (const Caller& c : kCallers) {
        bool online = false;
        for (int n = 1; n <= nodes && !online; ++n) {
            const auto other = readNodeRecord(board_, n);
            online = other && other->name() == c.name;
        }
        if (!online) free.push_back(&c);
    }
    if (free.empty()) {
        logOff(node);
        return {node, "no caller to log on; hung up"};
    }
    const Caller& c = *free[below(static_cast<uint32_t>(free.size()))];
    // One logon in six is a new user, and the call count then becomes 1 to agree with that.
    const bool newUser = below(6) == 0;
    rec.setName(c.name);
    rec.setHandle(c.handle);
    rec.setCity(c.city);
    rec.setSpeed(c.speed);
    rec.setCalls(newUser ? 1 : c.calls);
    rec.setStatus(newUser ? NodeStatusCode::kNewUser : NodeStatusCode::kBrowsing);
    rec.setNodeFlags(below(8) == 0 ? NodeFlag::kHidden : 0);
    rec.setStatusNote("");
    writeNodeRecord(board_, node, rec);
    return {node, std::string(c.name) + (newUser ? " logs on as a new user" : " logs on")};
}

Player::Event Player::actBusy(int node, NodeStatusRecord rec) {
    // The rolls fall into bands: 0-24 status, 25-39 activity text, 40-49 text removed, 50-56
    // quiet, 57-59 chat, 60-69 message and 70-99 logoff. Setting a message roll to 0 sends it to
    // the status band, so while messages are held back a status change has 35 chances in 100 and
    // the other bands keep theirs.
    uint32_t roll = below(100);
    if (roll >= 60 && roll < 70 && (thisNode_ < 1 || thisNode_ > 255)) roll = 0;  // nobody to write to
    if (roll >= 60 && roll < 70 && stepsSinceMessage_ < messageGap_) roll = 0;   // the last one is too recent
    if (roll < 25) {
        const uint8_t status = kStatuses[below(count(kStatuses))];
        rec.setStatus(status);
        // A note goes with the description status alone; with another status the old note is
        // cleared, so that it does not linger.
        rec.setStatusNote(status == NodeStatusCode::kDescription ? kNotes[below(count(kNotes))] : "");
        writeNodeRecord(board_, node, rec);
        return {node, rec.name() + ": status " + std::to_string(status) +
                          (status == NodeStatusCode::kDescription ? " (" + rec.statusNote() + ")" : "")};
    }
    if (roll < 40) {
        const char* text = kUserDoes[below(count(kUserDoes))];
        replaceFile(board_.activityFile(node), std::string(text) + "\r\n");
        return {node, rec.name() + " is doing: \"" + text + "\""};
    }
    if (roll < 50) {
        std::error_code ec;
        fs::remove(board_.activityFile(node), ec);
        return {node, rec.name() + ": activity file removed"};
    }
    if (roll < 57) {
        // The flag is flipped before the event text is made, so the text tells the new state.
        rec.setQuiet(!rec.quiet());
        writeNodeRecord(board_, node, rec);
        return {node, rec.name() + (rec.quiet() ? " goes quiet" : " may be disturbed again")};
    }
    if (roll < 60) {
        rec.setWantsChat(!rec.wantsChat());
        writeNodeRecord(board_, node, rec);
        return {node, rec.name() + (rec.wantsChat() ? " wants to chat" : " no longer wants to chat")};
    }
    if (roll < 70) {
        const char* text = kMessages[below(count(kMessages))];
        appendOnce(board_.messageFile(thisNode_), messageBlock(rec.name(), node, text));
        // The gap starts again from here: with a gap of 120, the next message can come at the
        // 120th step after this one.
        stepsSinceMessage_ = 0;
        return {node, rec.name() + " sends node " + std::to_string(thisNode_) + " a message"};
    }
    logOff(node);
    return {node, rec.name() + " logs off"};
}

void Player::logOff(int node) {
    std::error_code ec;
    // The busy file goes before the record is cleared. In the other order the node would for a
    // moment be busy without a name, which reads as a caller logging on.
    fs::remove(board_.busyFile(node), ec);
    fs::remove(board_.activityFile(node), ec);
    NodeStatusRecord r;
    r.setLine(static_cast<uint8_t>(node));
    writeNodeRecord(board_, node, r);
}

}  // namespace lantra::tools
