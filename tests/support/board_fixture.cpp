/*
 * Builds throwaway boards for session tests and records what a session shows. A board is made from
 * a description with a fixed date, and a session is then started from its directories. Snapshots
 * copy the local screen and the caller's bytes as they stand, so they can be compared after the
 * session has moved on. The remaining helpers read and write whole files and prepare the
 * environment and pointers for starting a program.
 */
#include "support/board_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>

#include "door/records.h"
#include "support/vterm_mirror.h"

namespace lantra::testing {

namespace fs = std::filesystem;

namespace {
// The process id separates test programs and the counter separates boards within one. The
// directory is cleared first because an earlier run with the same id may have left one; it is only
// named here, not created.
fs::path freshDir() {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("lantra-board-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    return dir;
}
}  // namespace

TempBoard::TempBoard(std::string_view description, int nodes, int thisNode) {
    tools::MakeOptions options;
    options.nodes = nodes;
    options.thisNode = thisNode;
    // A fixed Wednesday, with weekdays counted from Sunday as 0, so the board's date does not
    // change from run to run.
    platform::DosDateTime now;
    now.year = 2026;
    now.month = 12;
    now.day = 23;
    now.weekday = 3;
    now.hour = 14;
    options.now = now;
    board = tools::makeBoard(freshDir(), description, options);
}

TempBoard::~TempBoard() {
    std::error_code ec;
    // The overload with an error code doesn't throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    fs::remove_all(board.dir, ec);
}

// Node 0 stands for the board's own node, here and in log().
SessionOptions TempBoard::options(int node) const { return boardSession(board, node == 0 ? board.thisNode : node); }

std::string TempBoard::log(int node) const {
    return readFile(board.raDir / ("RA" + std::to_string(node == 0 ? board.thisNode : node) + ".LOG"));
}

// Changes one switch and writes the file back. Bytes beyond the image are kept, and a file shorter
// than the image grows to its full size.
void allowCommandCodes(const tools::Board& board) {
    const std::filesystem::path file = board.raDir / "CONFIG.RA";
    std::string bytes = readFile(file);
    door::ConfigImage config;
    // Copies no more than the file has, so for a short file the rest of the image keeps its
    // initial values.
    std::copy_n(bytes.begin(), std::min(bytes.size(), config.kSize), reinterpret_cast<char*>(config.data()));
    config.setCommandCodesAllowed(true);
    bytes.resize(std::max(bytes.size(), config.kSize));
    std::copy_n(reinterpret_cast<const char*>(config.data()), config.kSize, bytes.begin());
    writeFile(file, bytes);
}

Session& BoardFixture::makeSession(bool remote) {
    SessionOptions o;
    o.nodeDir = nodeDir().string();
    o.raDir = board.raDir.string();
    o.homeDir = board.lantraDir.string();
    o.remote = remote;
    // A second call destroys the session before it, so references returned earlier no longer hold.
    session = std::make_unique<Session>(o);
    return *session;
}

std::string BoardFixture::screenText() const {
    std::string out;
    for (int y = 1; y <= platform::CellScreen::kRows; ++y) {
        for (int x = 1; x <= platform::CellScreen::kCols; ++x) out += static_cast<char>(session->screen.cell(x, y).ch);
        out += '\n';
    }
    return out;
}

// Drops each ESC [ sequence up to and including its first letter. For ESC[1;31mHi the inner loop
// stops at the m, the outer step passes it, and Hi remains. A sequence cut off at the end
// vanishes, while an ESC without a bracket is copied.
std::string plainText(const std::string& sent) {
    std::string out;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
            continue;
        }
        out += sent[i];
    }
    return out;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Snapshot::row(int r) const { return text(1, r, platform::CellScreen::kCols); }

std::string Snapshot::text(int col, int r, int length) const {
    std::string out;
    for (int c = col; c < col + length; ++c) out += static_cast<char>(screen.cell(c, r).ch);
    return out;
}

std::string Snapshot::mirrorDiff() const {
    // Leaves out rows 24 and 25 when the status line owns them, since the caller's screen may
    // differ there.
    return mirrorDiffs(sent, screen, 1, statusLineRows ? 23 : 25, ansiCaller ? kBothKinds : kPcOnly);
}

Snapshot snapshot(const Session& session) {
    Snapshot shot;
    // Screen and bytes are copied, so what the session does later can't change the snapshot.
    shot.screen = session.screen;
    shot.sent = session.line.sent();
    shot.statusLineShown = session.terminal->state.statusLineShown;
    // A caller in AVATAR mode does not count as an ANSI one, even with ANSI mode on.
    shot.ansiCaller = session.terminal->state.ansiMode && !session.terminal->state.avatarMode;
    // The termination handler hides the status line on the local screen
    // only, over whatever the caller has on rows 24 and 25.
    shot.statusLineRows = shot.statusLineShown || session.exitChain.ran();
    return shot;
}

void snapshotAt(Session& session, platform::TimeMs at, std::vector<Snapshot>& shots) {
    // The callback runs during the session and holds references, so shots must live until the run
    // is over, and the call has to come before that time is reached.
    session.when(at, [&session, &shots] { shots.push_back(snapshot(session)); });
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> boardEnvironment(const tools::Board& board, std::vector<std::string> base) {
    // A name already in base is not replaced; the board's entry is added after it.
    for (const auto& [name, value] : board.env) base.push_back(name + "=" + value);
    return base;
}

std::vector<char*> execPointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    // These are the strings' own buffers, so changing or extending the list afterwards can leave
    // the pointers stale.
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace lantra::testing
