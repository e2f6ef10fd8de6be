// Boards for session tests: a fresh board in its own temporary directory,
// a session on one of its nodes, and what the caller and the sysop saw at
// a moment of the run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/board.h"
#include "platform/screen.h"
#include "support/session.h"

namespace lantra::testing {

// A board under a directory of its own, removed again at the end.
class TempBoard {
public:
    explicit TempBoard(std::string_view description, int nodes = 0, int thisNode = 1);
    ~TempBoard();
    TempBoard(const TempBoard&) = delete;
    TempBoard& operator=(const TempBoard&) = delete;

    tools::Board board;

    // Session options for the door on this board's node.
    SessionOptions options(int node = 0) const;
    // The BBS log of node (RA<n>.LOG in the BBS directory).
    std::string log(int node = 0) const;
    std::filesystem::path sem(std::string_view name) const { return board.semDir / std::string(name); }
};

// The door kit's board: node 1 with its caller, and a session on it made
// on request.
class BoardFixture : public TempBoard {
public:
    explicit BoardFixture(std::string_view description = "1 busy name=\"Tess Tester\" city=Lund speed=38400")
        : TempBoard(description) {}

    std::filesystem::path nodeDir() const { return board.nodeDir(1); }
    std::filesystem::path exitInfoFile() const { return nodeDir() / "EXITINFO.BBS"; }
    std::string log() const { return TempBoard::log(1); }
    // A session started in node 1's directory (remote: with the caller's
    // line), kept in session.
    Session& makeSession(bool remote = true);
    // The local screen of the session as text, one line per row.
    std::string screenText() const;

    std::unique_ptr<Session> session;
};

// The bytes sent to the caller without their ANSI sequences.
std::string plainText(const std::string& sent);

// Both screens at one moment: the local cells and every byte the caller
// had received until then.
struct Snapshot {
    platform::CellScreen screen;
    std::string sent;
    bool statusLineShown = false;
    bool statusLineRows = false;  // rows 24 and 25 are the status line's
    bool ansiCaller = false;      // xterm-type terminals are ANSI ones

    // Local screen row as text (code page 437), trailing blanks kept.
    std::string row(int row) const;
    std::string text(int col, int row, int length) const;
    uint8_t attr(int col, int row) const { return screen.cell(col, row).attr; }
    // The mirror check: the caller's bytes on a reference terminal (a PC
    // one, and for ANSI callers an xterm-type one too) against the local
    // screen; empty when they agree. Status-line rows excepted.
    std::string mirrorDiff() const;
};

Snapshot snapshot(const Session& session);
// Takes a snapshot at clock time at into shots.
void snapshotAt(Session& session, platform::TimeMs at, std::vector<Snapshot>& shots);

// The list is first drawn once the start-up about box has stood its 0.6 s.
inline constexpr double kListShown = 0.6;

// Sets CONFIG.RA's switch that lets texts run command lines (^X).
void allowCommandCodes(const tools::Board& board);

std::string trimRight(std::string s);

std::string readFile(const std::filesystem::path& path);

// The environment a program on the board gets: base, then the board's own
// settings (drive map, BBS directory).
std::vector<std::string> boardEnvironment(const tools::Board& board, std::vector<std::string> base);
// The strings as exec takes them, ending in a null pointer; they point into
// strings, which must outlive them.
std::vector<char*> execPointers(std::vector<std::string>& strings);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lantra::testing
