// The drop files other BBSes write for a door: DOOR32.SYS, DOOR.SYS (the
// 52-line form, and the 31-line original) and DORINFO1.DEF / DORINFOn.DEF.
// Owns reading them into one DropSession, finding the file where door lines
// put it (a path on the command line, else the current directory, any
// case), and checking the handle a DOOR32.SYS names before it is used.
//
// The readers take what real BBSes write, not only what the documents say:
// CR LF, LF or CR line ends, a DOS end-of-file mark, a UTF-8 byte order
// mark, blanks around values, "COM1:" as well as "COM1" or "1", names in
// UTF-8 as well as code page 437, a missing node line. What no caller's
// session can be made of (too few lines, binary bytes, numbers out of
// range, no name, a file over 64 KiB) is refused with a message that says
// which line and why; the start then ends as for a missing session record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line.h"

namespace lantra::door {

enum class DropKind { Door32, DoorSys, DorInfo };

// How the caller reaches the door, as DOOR32.SYS's first line says it
// (DOOR.SYS and DORINFO give a COM port: 0 is local, any other is remote).
enum class DropComm { Local, Serial, Telnet };

// The caller's terminal, in DOOR32.SYS's numbering.
enum class DropEmulation { Ascii = 0, Ansi = 1, Avatar = 2, Rip = 3, MaxGraphics = 4 };

struct DropSession {
    DropKind kind = DropKind::Door32;
    std::string path;              // the file it was read from (host path)
    DropComm comm = DropComm::Local;
    int handle = -1;               // DOOR32.SYS: the inherited descriptor; -1 or 0: standard I/O
    int comPort = 0;               // DOOR.SYS, DORINFO: the COM port number (0: local)
    uint32_t baud = 0;             // 0 for a local session
    std::string bbsName;
    uint32_t userRecord = 0;       // 0 when not given
    std::string realName;          // code page 437, at most kNameMax characters
    std::string alias;             // the real name when the file gives none
    std::string location;          // DOOR.SYS, DORINFO
    uint16_t security = 0;
    uint16_t minutesLeft = 0;      // at least 1
    DropEmulation emulation = DropEmulation::Ansi;
    uint16_t node = 0;             // 0: the file does not say

    bool local() const { return comm == DropComm::Local; }
    bool ansi() const { return emulation != DropEmulation::Ascii; }
    bool avatar() const { return emulation == DropEmulation::Avatar || emulation == DropEmulation::MaxGraphics; }
};

// A reader's answer: the session, or what is wrong with the file.
struct DropRead {
    std::optional<DropSession> session;
    std::string error;  // "DOOR32.SYS line 9: minutes left \"x\" is no number"
};

inline constexpr size_t kDropFileMaxBytes = 64 * 1024;
inline constexpr size_t kNameMax = 35;
inline constexpr uint16_t kMaxNode = 255;
// Minutes assumed when a file marks the time left as unknown (negative).
inline constexpr uint16_t kUnknownMinutes = 60;
inline constexpr uint16_t kMaxMinutes = 32767;

DropRead parseDoor32(std::string_view text);
DropRead parseDoorSys(std::string_view text);
// node: what the file's name says (DORINFO3.DEF is node 3), 0 for none.
DropRead parseDorInfo(std::string_view text, uint16_t node);

// The kind a file name is (any case, any directory), or nothing.
std::optional<DropKind> dropKindOf(std::string_view fileName);
// The node a DORINFO file's name gives: DORINFO1.DEF..DORINFO9.DEF are 1..9,
// DORINFOA.DEF..DORINFOZ.DEF 10..35, DORINFO12.DEF 12; 0 for DORINFO.DEF.
uint16_t dorInfoNode(std::string_view fileName);

// Reads and parses the file at a host path (at most kDropFileMaxBytes).
DropRead readDropFile(const std::string& path);

// Where the drop file is: a parameter that is not a switch (does not start
// with '/' or '-') is its path, or the directory holding it; else the first
// of DOOR32.SYS, DOOR.SYS, DORINFO<node>.DEF, DORINFO1.DEF in the current
// directory, whatever the case on disk. Empty when there is none; error
// set when a path was named that holds no drop file.
struct DropLocation {
    std::string path;
    std::string error;
};
DropLocation findDropFile(const std::vector<std::string>& params, const std::string& currentDir, uint16_t node);

// The handle a DOOR32.SYS names, checked: standard I/O for -1 and 0, else
// an open socket or terminal. Anything else (not open, a file, a pipe) is
// refused with the reason.
struct DropHandle {
    enum class Kind { Stdio, Socket, Terminal, Refused } kind = Kind::Refused;
    int fd = -1;
    std::string error;
};
DropHandle checkDropHandle(int handle);

// The caller's line a session names: none for a local caller; for a
// DOOR32.SYS the checked handle (a socket or terminal as that descriptor,
// -1 or 0 the door's standard input and output); for DOOR.SYS and DORINFO,
// whose COM port means nothing here, standard input and output.
struct DropConnection {
    platform::LineSpec spec;
    std::string error;
};
DropConnection dropConnection(const DropSession& session);

}  // namespace lantra::door
