// The drop files other BBSes write: each writer's form read to the same
// session, the faults that refuse a start, where the file is found, and the
// check of the handle a DOOR32.SYS names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "door/drop_files.h"
#include "support/temp_dir.h"

using namespace lantra;
using namespace lantra::door;

namespace {

// Puts the line end after every field, the last one too, so the number of fields is the number of
// lines.
std::string lines(std::initializer_list<const char*> fields, const char* end = "\r\n") {
    std::string out;
    for (const char* f : fields) out += std::string(f) + end;
    return out;
}

// Binary mode leaves the line ends as given, and the stream is closed when the statement ends, so
// the file can be read at once.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One file text with the session it must give. The writer is only a label for failure messages.
struct Door32Case {
    const char* writer;
    std::string text;
    DropComm comm;
    int handle;
    const char* name;
    const char* alias;
    // The minutes are those expected after limiting, not the ones in the file: 0 becomes 1, 99999
    // becomes kMaxMinutes and -1 becomes kUnknownMinutes.
    uint16_t security, minutes;
    DropEmulation emulation;
    // 0 where the file has no node line.
    uint16_t node;
};

// How each BBS is documented to write DOOR32.SYS, with its known quirks.
TEST(DropFiles, Door32AsEachWriterWritesIt) {
    // Beyond plain values the rows cover CR LF, LF and CR line ends, blanks around numbers, a
    // closing ^Z and a leading byte order mark. UTF-8 names come out in code page 437, so the two
    // bytes C3 A9 become 82. An empty alias is filled with the real name.
    const Door32Case cases[] = {
        {"Synchronet, socket door, CR LF", lines({"2", "7", "38400", "Synchronet BBS 3.19", "12", "Ann Smith", "Annie", "90", "45", "1", "3"}),
         DropComm::Telnet, 7, "Ann Smith", "Annie", 90, 45, DropEmulation::Ansi, 3},
        {"Mystic, local login", lines({"0", "0", "0", "Mystic BBS v1.12", "1", "Sysop Guy", "Sysop", "255", "1440", "1", "1"}),
         DropComm::Local, 0, "Sysop Guy", "Sysop", 255, 1440, DropEmulation::Ansi, 1},
        {"ENiGMA, LF only, UTF-8 name, stdio", lines({"2", "-1", "0", "ENiGMA-BBS", "3", "Ren\xC3\xA9 Dupr\xC3\xA9", "rene", "10", "30", "1", "12"}, "\n"),
         DropComm::Telnet, -1, "Ren\x82 Dupr\x82", "rene", 10, 30, DropEmulation::Ansi, 12},
        {"EleBBS, AVATAR, no node line", lines({"2", "5", "115200", "EleBBS", "7", "Bob Jones", "", "20", "60", "2"}),
         DropComm::Telnet, 5, "Bob Jones", "Bob Jones", 20, 60, DropEmulation::Avatar, 0},
        {"WWIV, CR only, blanks around, ^Z at the end", std::string("2\r 6 \r19200\rWWIV\r4\rCarol\rCaz\r30\r 0\r0\r2\r\x1A"),
         DropComm::Telnet, 6, "Carol", "Caz", 30, 1, DropEmulation::Ascii, 2},
        {"a sysop's huge time left", lines({"1", "4", "9600", "BBS", "1", "Dan", "Dan", "100", "99999", "4", "1"}),
         DropComm::Serial, 4, "Dan", "Dan", 100, kMaxMinutes, DropEmulation::MaxGraphics, 1},
        {"unknown time (-1), byte order mark", "\xEF\xBB\xBF" + lines({"2", "9", "0", "BBS", "-1", "Eve", "Eve", "5", "-1", "3", "4"}),
         DropComm::Telnet, 9, "Eve", "Eve", 5, kUnknownMinutes, DropEmulation::Rip, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const DropRead read = parseDoor32(c.text);
        // The session is dereferenced next, so a failure has to leave the test here. The message
        // then carries the parser's own error.
        ASSERT_TRUE(read.session) << read.error;
        const DropSession& s = *read.session;
        EXPECT_EQ(s.comm, c.comm);
        EXPECT_EQ(s.handle, c.handle);
        EXPECT_EQ(s.realName, c.name);
        EXPECT_EQ(s.alias, c.alias);
        EXPECT_EQ(s.security, c.security);
        EXPECT_EQ(s.minutesLeft, c.minutes);
        EXPECT_EQ(s.emulation, c.emulation);
        EXPECT_EQ(s.node, c.node);
    }
}

// Every fault names its line; none is a crash or a session.
TEST(DropFiles, MalformedFilesAreRefusedWithTheLine) {
    // A file that parses, so that each case below has just the one fault put into it.
    const std::string good[] = {"2", "7", "0", "BBS", "1", "Ann", "Ann", "10", "30", "1", "1"};
    auto with = [&](size_t index, const char* value) {
        std::string out;
        for (size_t i = 0; i < std::size(good); ++i) out += (i == index ? std::string(value) : good[i]) + "\r\n";
        return out;
    };
    // The binary case passes its length, 10, because the text holds NUL bytes that would otherwise
    // end it; the good file behind it supplies enough lines to get past the line count. Handle -5
    // is refused although -1 is accepted, and a number too long to hold counts as no number. The
    // last case has exactly the nine lines needed, so only the missing name is left to complain
    // about.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"2\r\n7\r\n0\r\n", "has 3 lines, at least 9"},
        {"", "has 0 lines"},
        {std::string("2\r\n7\0\0\x01\x02\r\n", 10) + with(99, ""), "line 2 holds binary bytes"},
        {with(0, "3"), "line 1: comm type 3 is out of range"},
        {with(1, "99999999999999999999"), "line 2: handle \"99999999999999999999\" is no number"},
        {with(1, "-5"), "line 2: handle -5 is out of range"},
        {with(7, "70000"), "line 8: security level 70000 is out of range"},
        {with(8, "soon"), "line 9: minutes left \"soon\" is no number"},
        {with(9, "9"), "line 10: emulation 9 is out of range"},
        {with(10, "300"), "line 11: node 300 is out of range"},
        {lines({"2", "7", "0", "BBS", "1", " ", "", "10", "30"}), "line 6: no caller name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const DropRead read = parseDoor32(c.text);
        EXPECT_FALSE(read.session);
        // Only a part of the message is compared, so its wording around the line and the value may
        // change.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    }
}

TEST(DropFiles, DoorSysFiftyTwoAndThirtyOneLines) {
    // All lines start empty, and only those that are checked get a value.
    std::vector<std::string> f(52, "");
    // Takes the line number counted from 1, as the parser's messages do. The line must lie within
    // the current size of f, since nothing checks it.
    auto set = [&](int line, const char* v) { f[static_cast<size_t>(line - 1)] = v; };
    set(1, "COM1:"), set(2, "19200"), set(4, "5"), set(10, "Frank Miller"), set(11, "Boston, MA");
    set(15, "50"), set(18, "2700"), set(19, "45"), set(20, "GR"), set(26, "17"), set(36, "Frankie");
    std::string text;
    for (const auto& l : f) text += l + "\r\n";
    DropRead read = parseDoorSys(text);
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_EQ(read.session->comm, DropComm::Serial);
    EXPECT_EQ(read.session->comPort, 1);
    EXPECT_EQ(read.session->node, 5);
    EXPECT_EQ(read.session->realName, "Frank Miller");
    EXPECT_EQ(read.session->alias, "Frankie");
    EXPECT_EQ(read.session->location, "Boston, MA");
    EXPECT_EQ(read.session->security, 50);
    // Both time lines agree here, 2700 seconds and 45 minutes, so this does not tell which one was
    // used. The short form below does.
    EXPECT_EQ(read.session->minutesLeft, 45);
    EXPECT_EQ(read.session->userRecord, 17u);
    EXPECT_TRUE(read.session->ansi());

    // The original 31-line form, local, no graphics, the minutes line left
    // empty by its writer: the seconds count, the alias is the name.
    f.resize(31);
    set(1, "COM0:"), set(2, "0"), set(19, ""), set(20, "NG");
    // The text is built anew, now with LF only, so this form covers the other line end too.
    text.clear();
    for (const auto& l : f) text += l + "\n";
    read = parseDoorSys(text);
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_TRUE(read.session->local());
    EXPECT_EQ(read.session->minutesLeft, 45);
    EXPECT_EQ(read.session->alias, "Frank Miller");
    EXPECT_FALSE(read.session->ansi());

    // One line fewer than the least that is accepted.
    f.resize(19);
    text.clear();
    for (const auto& l : f) text += l + "\r\n";
    read = parseDoorSys(text);
    EXPECT_FALSE(read.session);
    EXPECT_NE(read.error.find("has 19 lines, at least 20"), std::string::npos) << read.error;
    set(1, "LPT1");
    f.resize(20);
    text.clear();
    for (const auto& l : f) text += l + "\r\n";
    EXPECT_NE(parseDoorSys(text).error.find("line 1: COM port \"LPT1\""), std::string::npos);
}

TEST(DropFiles, DorInfoNamesAndNodes) {
    const std::string remote = lines({"The Board", "Sys", "Op", "COM2", "38400 BAUD,N,8,1", "0", "JOHN", "DOE", "Springfield",
                                      "2", "40", "25", "-1"});
    // The node is taken from the file name and handed to the parser as its second argument.
    const DropRead read = parseDorInfo(remote, dorInfoNode("/bbs/node3/dorinfo3.def"));
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_EQ(read.session->realName, "JOHN DOE");
    EXPECT_EQ(read.session->comPort, 2);
    // Only the leading number of "38400 BAUD,N,8,1" counts.
    EXPECT_EQ(read.session->baud, 38400u);
    EXPECT_EQ(read.session->emulation, DropEmulation::Avatar);
    EXPECT_EQ(read.session->security, 40);
    EXPECT_EQ(read.session->minutesLeft, 25);
    EXPECT_EQ(read.session->node, 3);

    // One name field kept, the other empty; COM0 is local.
    const DropRead local = parseDorInfo(lines({"B", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "Mary Ann", "", "X", "0", "5", "10"}), 1);
    ASSERT_TRUE(local.session) << local.error;
    // An empty last name must not leave a blank at the end.
    EXPECT_EQ(local.session->realName, "Mary Ann");
    EXPECT_TRUE(local.session->local());

    // One character after DORINFO can be a digit or a letter that goes on from 9, so A is 10 and C
    // is 12; two digits work as well and also give 12. A name without a number or with another
    // extension gives 0.
    const struct {
        const char* name;
        uint16_t node;
    } names[] = {{"DORINFO1.DEF", 1}, {"dorinfo9.def", 9}, {"DORINFOA.DEF", 10}, {"DorInfoC.Def", 12},
                 {"DORINFO12.DEF", 12}, {"DORINFO.DEF", 0}, {"DORINFO1.TXT", 0}};
    for (const auto& n : names) EXPECT_EQ(dorInfoNode(n.name), n.node) << n.name;
}

// The three arguments are the command line, the start directory and the node. Arguments such as
// /N:1 or -N:4 are passed over when a file is looked for.
TEST(DropFiles, FoundOnTheCommandLineOrInTheStartDirectoryAnyCase) {
    lantra::testing::TempDir dir("dropfiles");
    const std::string node = dir.dir() + "node1/";
    ::mkdir(node.c_str(), 0700);
    // Lower case on purpose: the test asks for DOOR32.SYS and must still find this file. A path
    // given in full comes back as it was given, one found in a directory as the disk spells it.
    writeFile(node + "door32.sys", "x");
    writeFile(node + "DORINFO1.DEF", "x");
    writeFile(dir.dir() + "DorInfo4.Def", "x");
    writeFile(dir.dir() + "DORINFO1.DEF", "x");

    // The usual door line names the file; a directory stands for its file.
    EXPECT_EQ(findDropFile({"/N:1", node + "DOOR32.SYS"}, dir.dir(), 0).path, node + "DOOR32.SYS");
    // A relative name is taken from the start directory, not from where the test runs.
    EXPECT_EQ(findDropFile({"node1/door32.sys"}, dir.dir(), 0).path, dir.dir() + "node1/door32.sys");
    // The start directory is "/" here, so the file can only come from the argument.
    EXPECT_EQ(findDropFile({node}, "/", 0).path, node + "door32.sys");
    // The start directory: DOOR32.SYS first, then this node's DORINFO.
    EXPECT_EQ(findDropFile({"/COMM:TTY=/dev/ttyS0", "-N:4"}, node, 0).path, node + "door32.sys");
    // This directory has no DOOR32.SYS. Node 4 picks its own file although DORINFO1.DEF is there
    // too.
    EXPECT_EQ(findDropFile({}, dir.dir(), 4).path, dir.dir() + "DorInfo4.Def");
    // With no node known, 0, the file for node 1 is taken.
    EXPECT_EQ(findDropFile({}, dir.dir(), 0).path, dir.dir() + "DORINFO1.DEF");
    // The directory does not exist yet. It is created, still empty, before the second call, which
    // must name the missing drop file.
    const DropLocation none = findDropFile({dir.dir() + "empty/"}, "/", 0);
    EXPECT_TRUE(none.path.empty());
    ::mkdir((dir.dir() + "empty").c_str(), 0700);
    EXPECT_NE(findDropFile({dir.dir() + "empty/"}, "/", 0).error.find("no drop file"), std::string::npos);
}

TEST(DropFiles, ReadingRefusesWhatIsNoDropFile) {
    lantra::testing::TempDir dir("dropfiles");
    const std::string huge = dir.dir() + "DOOR32.SYS";
    // One byte over the limit, the smallest size that must be refused.
    writeFile(huge, std::string(kDropFileMaxBytes + 1, '1'));
    EXPECT_NE(readDropFile(huge).error.find("larger than any drop file"), std::string::npos);
    // A FIFO in its place is refused at once, never waited on.
    const std::string fifo = dir.dir() + "DOOR.SYS";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(readDropFile(fifo).error.find("not a regular file"), std::string::npos);
    // The message has to hold both the file name and the system's reason.
    const DropRead missing = readDropFile(dir.dir() + "DORINFO1.DEF");
    EXPECT_NE(missing.error.find("DORINFO1.DEF: No such file"), std::string::npos) << missing.error;
    // The file name alone tells which form to read, in lower case too, and gives node 2.
    const std::string good = dir.dir() + "dorinfo2.def";
    writeFile(good, lines({"B", "S", "O", "COM1", "2400 BAUD,N,8,1", "0", "Al", "Bo", "X", "1", "5", "10"}));
    const DropRead read = readDropFile(good);
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_EQ(read.session->path, good);
    EXPECT_EQ(read.session->node, 2);
    // Opening the file again empties it first, so this one line is all it holds.
    writeFile(good, "short\r\n");
    // Compared in full, unlike the others, to fix the whole form: the path in front, then the
    // fault with the count found and the count needed.
    EXPECT_EQ(readDropFile(good).error, "drop file " + good + ": has 1 lines, at least 12 are needed");
}

// Uses real descriptors of each kind, since the check has to tell them apart by asking the system.
TEST(DropFiles, HandleIsCheckedBeforeUse) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process. The
    // other end can be opened only after grantpt and unlockpt.
    const int pty = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(::grantpt(pty), 0);
    ASSERT_EQ(::unlockpt(pty), 0);
    const int tty = ::open(::ptsname(pty), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    lantra::testing::TempDir dir("dropfiles");
    const int file = ::open((dir.dir() + "f").c_str(), O_CREAT | O_RDWR, 0600);
    // A number that was valid a moment ago and is closed again at once, so the check gets a
    // plausible but dead handle.
    const int closed = ::dup(file);
    ::close(closed);

    // Both -1 and 0 stand for standard input and output and are accepted without a socket.
    EXPECT_EQ(checkDropHandle(-1).kind, DropHandle::Kind::Stdio);
    EXPECT_EQ(checkDropHandle(0).kind, DropHandle::Kind::Stdio);
    EXPECT_EQ(checkDropHandle(sv[0]).kind, DropHandle::Kind::Socket);
    EXPECT_EQ(checkDropHandle(tty).kind, DropHandle::Kind::Terminal);
    // The pipe and the file are open and usable but of the wrong kind. The other two are not open
    // at all, and -7 shows that -1 is the only negative value with a meaning.
    const struct {
        int fd;
        const char* error;
    } refused[] = {{pipeFds[0], "is a pipe, not a socket or terminal"}, {file, "is a file"},
                   {closed, "is not open (Bad file descriptor)"}, {-7, "handle -7 is not open"}};
    for (const auto& r : refused) {
        const DropHandle h = checkDropHandle(r.fd);
        EXPECT_EQ(h.kind, DropHandle::Kind::Refused) << r.error;
        EXPECT_NE(h.error.find(r.error), std::string::npos) << h.error;
    }
    // The closed number is left out, because it may belong to something else by now.
    for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1], pty, tty, file}) ::close(fd);
}

}  // namespace
