// Lantra door kit: the session.
//
// A door is started by the BBS for one caller. lantra::Door takes the
// session over from what the BBS gave and hands it back at the end:
//
//   int main(int argc, char** argv) {
//       lantra::Door door(argc, argv);
//       return door.run([](lantra::Door& d) {
//           d.writeLine("`F14:Hello, " + d.caller().name + "!");
//           d.readKey();
//       });
//   }
//
// Where the session comes from, in this order: a drop file named on the
// command line (`door /bbs/node1/DOOR32.SYS`) or found in the current
// directory whatever its case (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF); a
// RemoteAccess board's own files (CONFIG.RA here or where RA names,
// EXITINFO.BBS) take precedence when present. The caller's line: the socket
// or terminal a DOOR32.SYS names by its handle (checked before use; -1 or 0
// is the door's standard input and output), else the door's standard input
// and output for a remote caller, else the /COMM: switch (FD=n, STDIO,
// TTY=device, NONE), which wins over the drop file. /TELNET puts the telnet
// protocol on the line, /UTF8 speaks UTF-8 to the caller's terminal, /N:n
// names the node.
//
// While the door runs, the kit watches the caller's time, the carrier, the
// keyboard's inactivity and the termination signals on every wait and every
// write; any of them ends the session the same way as end() does. The
// sysop's screen is mirrored on the local console (the door's own terminal,
// or `lantra-console DIR` attached to the socket in the start directory).
//
// Text written by the door may carry colour codes: a backtick, a letter, an
// argument and a colon: `F<0-15>: foreground, `B<0-7>: background, `A<n>:
// the whole attribute, `E: clear to the end of the line, `S: clear the
// screen, `C<text>: centred, `X<col>: `Y<row>: `G<col>,<row>: positions,
// `D<char><n>: repeat; a doubled backtick prints one. Texts are in code
// page 437; the kit converts for UTF-8 callers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lantra/keys.h"
#include "lantra/menu.h"

// What the library exports: the kit's public classes only.
#if defined(__GNUC__)
#define LANTRA_KIT_API __attribute__((visibility("default")))
#else
#define LANTRA_KIT_API
#endif

namespace lantra {

enum class TerminalKind { Ascii, Ansi, Avatar };

// Who is calling and what the BBS gave the door.
struct Caller {
    std::string name;       // the caller's real name (code page 437)
    std::string alias;      // the handle; the name when the BBS gives none
    std::string location;   // empty when the BBS gives none
    int security = 0;
    int minutesLeft = 0;    // at the start; minutesLeft() counts down
    int node = 1;
    TerminalKind terminal = TerminalKind::Ansi;
    bool local = false;     // at the sysop's keyboard, no line
    bool utf8 = false;      // the caller's terminal speaks UTF-8 (/UTF8)
    std::string bbsName;    // empty when the BBS gives none
    std::string dropFile;   // the drop file read (host path), empty for RemoteAccess's own
};

// Exit codes of a start that never became a session (nothing was handed
// over, so no BBS relies on 0 there). Every end of a session exits 0.
namespace exit_code {
inline constexpr int kBadCommandLine = 2;
inline constexpr int kNoBbs = 4;             // no drop file and no RemoteAccess board
inline constexpr int kNoSessionRecord = 5;   // a drop file or session record that cannot be used
inline constexpr int kNoConnection = 6;      // the caller's line cannot be had
}  // namespace exit_code

class LANTRA_KIT_API Door {
public:
    // Reads the command line and environment; nothing is started yet.
    Door(int argc, char** argv);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Where the door's log lines go (a host path); without it, DOOR.LOG in
    // the start directory. Set it before run().
    void setLogFile(std::string path);

    // Starts the session, runs body, and hands the session back however it
    // ends (body returning, end(), time up, carrier loss, a signal, a
    // failure escaping body). Returns the exit code for main to return. A
    // start that cannot be made says why on stderr (and the local screen)
    // and returns its exit_code without running body.
    int run(const std::function<void(Door&)>& body);

    // ---- Valid inside run() ----------------------------------------------
    const Caller& caller() const;

    // Output to the caller and the local screen, colour codes expanded.
    void write(std::string_view text);
    void writeLine(std::string_view text = {});
    void clearScreen();
    // 1-based, column 1..80, row 1..25.
    void moveTo(int column, int row);
    // Foreground 0..15, background 0..7 (PC colours).
    void setColour(int foreground, int background = 0);

    // Shows a display file of the BBS: name without extension, the form the
    // caller's terminal takes (.AVT, .ANS, .ASC) looked for in the start
    // directory and the door's own; page by page with a "more" prompt, S
    // stops it. False when no such file exists.
    bool showFile(const std::string& name);

    // Waits for a key from either side.
    Key readKey();
    // Waits at most timeout; nothing when it passes.
    std::optional<Key> readKey(std::chrono::milliseconds timeout);
    bool keyWaiting();
    // Waits until one of keys is typed (letters in any case) and returns it
    // as written in keys.
    char readChoice(std::string_view keys);
    // A line of at most maxLength characters, edited in place (Backspace,
    // cursor keys, Home, End); Enter ends it.
    std::string readLine(int maxLength, std::string_view initial = {});

    // A framed window in the current colour, the title set into its top edge.
    void drawWindow(std::string_view title, int column, int row, int width, int height);
    // Shows a pop-up menu and returns the code of the chosen item; 0 when
    // the caller leaves it with Escape.
    int choose(const Menu& menu);

    // The caller's time: minutes left now, changed by the sysop's keys and
    // by addMinutes; when it runs out the session ends (with a warning in
    // the last three minutes). A frozen clock does not count.
    int minutesLeft() const;
    void addMinutes(int minutes);
    void freezeTime(bool frozen);
    // False once the caller's line is gone (the session is ending).
    bool carrier() const;

    // Binds an extended key of the sysop's keyboard (Alt and a letter, a
    // function key) to an action; the kit's own sysop keys (Alt-C chat,
    // Alt-H hang up, Alt-J shell, Up/Down time, F1..F10 status pages, ...)
    // are bound from the start, and a binding replaces one of them.
    void bindSysopKey(std::uint8_t scan, std::function<void()> action);

    // Runs a program (an argument vector, no shell, program-call codes such
    // as *N, *B, *T replaced), handing the caller's line to it and taking
    // it back; the caller's time stands still meanwhile.
    void runProgram(const std::string& commandLine);

    // One line in the door's log.
    void log(std::string_view text);

    // Ends the session now and hands it back (exit code 0). Never returns.
    [[noreturn]] void end();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lantra
