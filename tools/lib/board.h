// A RemoteAccess 2.x installation for tests and demos, written from a short
// description, and a player that acts the other nodes of it live.
//
// Layout made under DIR:
//   DIR/RA/            the BBS system directory: CONFIG.RA, MODEM.RA,
//                      LIMITS.RA, LANGUAGE.RA, ENGLISH.RAL, PAGESTAT.RA,
//                      PAGE.RA, SONG.RA, USERS.BBS, MSGINFO.BBS, FGROUPS.RA,
//                      MGROUPS.RA and the node status file LANTRA.BBS
//   DIR/RA/SEM/        semaphore directory: RABUSY.<n>, USERDOES.<n>,
//                      SYSDOES.<n>, NODE<n>.RA, other marker files
//   DIR/RA/TXT/        display files (empty)
//   DIR/RA/NODE<n>/    per-node start directory: EXITINFO.BBS and
//                      DORINFO1.DEF for nodes that have a named caller
//   DIR/LANTRA/        the door's own directory: SEMAFORE.QX
//   DIR/lantra.env     the environment the door needs (KEY=value lines)
//   DIR/board.txt      the description the board was made from
//
// Description: one statement a line; "#" or ";" starts a comment line.
// Values are bare words or double-quoted texts (\" \\ and \xNN inside).
//
//   system name="..." sysop="..." location="..." paging=1|2|3 hours=08:00-22:00
//   message to=N from=M text="..."       an online message waiting for node N
//   <n> <kind> key=value ...             one node
//
// Kinds: busy (a caller), idle (no caller), logon (busy, name not yet
// known), newuser (busy, status 7). Node keys:
//   name handle city        the caller (idle nodes: a stale record)
//   speed calls status      connect speed (0 = local), calls, status code
//   note                    status note, shown with status 255
//   flags=hidden,quiet,chat node flags
//   doing="..."             USERDOES text of a busy node
//   sysdoes="..."           SYSDOES text of an idle node (may be empty)
//   touch=NAME,...          empty files made in SEM ("$" = node number)
//   security timeleft elapsed lang statusline term=ansi|avatar|ascii
//                           session record values of a caller
// Nodes without a line are idle with an empty record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"
#include "platform/clock.h"

namespace lantra::tools {

enum class NodeKind { Idle, Busy, Logon, NewUser };
enum class TermKind { Ascii, Ansi, Avatar };

struct NodeSpec {
    int node = 0;
    NodeKind kind = NodeKind::Idle;
    std::string name, handle, city;
    uint16_t speed = 0;
    uint16_t calls = 0;
    uint8_t status = 0;
    uint8_t flags = 0;  // door::NodeFlag bits
    std::string note;
    std::optional<std::string> doing;    // USERDOES text
    std::optional<std::string> sysdoes;  // SYSDOES text
    std::vector<std::string> touch;      // marker files in SEM
    uint16_t security = 100;
    uint16_t timeLeft = 60;
    int16_t elapsed = 5;
    uint8_t language = 1;
    uint8_t statusLine = 1;
    TermKind term = TermKind::Ansi;

    // A caller whose session record is written.
    bool hasCaller() const { return kind != NodeKind::Idle && !name.empty(); }
};

struct MessageSpec {
    int to = 0, from = 0;
    std::string text;
};

struct BoardDescription {
    std::string systemName = "Lantra Test BBS";
    std::string sysopName = "Sam Sysop";
    std::string location = "Lund, Sweden";
    int pagingMode = 3;
    std::string pagingStart = "08:00", pagingEnd = "22:00";
    std::vector<NodeSpec> nodes;  // sorted by node number, unique
    std::vector<MessageSpec> messages;

    const NodeSpec* find(int node) const;
    int highestNode() const { return nodes.empty() ? 0 : nodes.back().node; }
};

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws DescriptionError naming the line at fault.
BoardDescription parseDescription(std::string_view text);
// The built-in 12-node board: every kind of node the list can show.
std::string_view defaultDescriptionText();

struct MakeOptions {
    int nodes = 0;     // node count; 0 = the highest node described
    int thisNode = 1;  // the node the door runs on
    bool dosPaths = false;
    // The door's home gets the installed home template (help files,
    // settings, ticker script, semaphore rules for this board's semaphore
    // directory) in place of the board's own small ticker and rules.
    bool homeTemplate = false;
    // Date and time stamped into the records; unset = the system clock.
    std::optional<platform::DosDateTime> now;
};

struct Board {
    std::filesystem::path dir, raDir, semDir, lantraDir;
    int nodeCount = 0;
    int thisNode = 1;
    bool dosPaths = false;
    // lantra.env as (name, value) pairs, in file order.
    std::vector<std::pair<std::string, std::string>> env;

    std::filesystem::path nodeFile() const;  // the node status file
    std::filesystem::path nodeDir(int node) const { return raDir / ("NODE" + std::to_string(node)); }
    // The per-node files in SEM/, spelt as the BBS writes them.
    std::filesystem::path busyFile(int node) const;
    std::filesystem::path activityFile(int node) const;
    std::filesystem::path idleFile(int node) const;
    std::filesystem::path messageFile(int node) const;
};

struct BoardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the board under dir (made when missing; files of an older board
// there are replaced). Throws BoardError or DescriptionError.
Board makeBoard(const std::filesystem::path& dir, const BoardDescription& description, const MakeOptions& options = {});
Board makeBoard(const std::filesystem::path& dir, std::string_view descriptionText, const MakeOptions& options = {});
// A board made earlier: paths, node count and this node from what is on disk.
Board openBoard(const std::filesystem::path& dir);

// The online-message block the door writes for another node: four CR LF
// lines, sender and node in the first.
std::string messageBlock(std::string_view sender, int fromNode, std::string_view text);

// Record I/O on the node status file, one record per call, no truncation.
std::optional<door::NodeStatusRecord> readNodeRecord(const Board& board, int node);
bool writeNodeRecord(const Board& board, int node, const door::NodeStatusRecord& record);

// Acts the nodes other than thisNode: logons, status and activity changes,
// quiet mode, logoffs and now and then a message for thisNode. State lives
// in the board's files, so a player can pick up any board; the choices come
// from the seed alone.
class Player {
public:
    // messageGap: at least this many steps between two messages for
    // thisNode (0: as often as chance has it); the first comes no sooner.
    Player(Board board, uint64_t seed, int thisNode, int messageGap = 0);

    struct Event {
        int node = 0;  // 0: nothing could be done
        std::string what;
    };
    // One change to one node.
    Event step();

private:
    uint64_t next();
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    Event logOn(int node);
    Event finishLogon(int node, door::NodeStatusRecord rec);
    Event actBusy(int node, door::NodeStatusRecord rec);
    Event actIdle(int node);
    void logOff(int node);

    Board board_;
    uint64_t state_;
    int thisNode_;
    int messageGap_;
    int stepsSinceMessage_ = 0;
};

}  // namespace lantra::tools
