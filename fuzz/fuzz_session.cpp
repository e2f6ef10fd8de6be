// A whole session in-process on a generated board, with one of the files
// the door reads from the BBS, the other nodes or its home directory
// replaced by fuzz data. The caller looks at the overview, the help and the
// list and leaves; the session must end and hand back its record. Programs
// named by control codes are recorded, never started.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "door/node_files.h"
#include "support.h"
#include "support/board_fixture.h"

using namespace lantra;

namespace {

constexpr std::string_view kBoard = R"(system name="Fuzz Board" sysop="Sy Sop" paging=3
message to=1 from=2 text="hello"
1 busy name="Fay Fuzz" city=Here speed=38400 timeleft=30 security=100
2 busy name="Two Caller" city=There doing="Reading mail"
3 idle sysdoes="Waiting"
4 logon
)";

// The file of that name in dir whatever its case on disk (the board may
// have written it in another case than the door's name for it).
std::filesystem::path inDir(const std::filesystem::path& dir, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string have = entry.path().filename().string();
        if (have.size() == name.size() &&
            std::equal(have.begin(), have.end(), name.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
            return entry.path();
    }
    return dir / name;
}

struct Target {
    const char* what;
    std::filesystem::path (*where)(const tools::Board& board);
};

const Target kTargets[] = {
    {"session record", [](const tools::Board& b) { return b.nodeDir(1) / "EXITINFO.BBS"; }},
    {"drop file", [](const tools::Board& b) { return b.nodeDir(1) / "DORINFO1.DEF"; }},
    {"node status file", [](const tools::Board& b) { return b.nodeFile(); }},
    {"activity of node 2", [](const tools::Board& b) { return inDir(b.semDir, door::NodeFiles::activityName(2)); }},
    {"sysop text of node 3", [](const tools::Board& b) { return inDir(b.semDir, door::NodeFiles::idleName(3)); }},
    {"message for this node", [](const tools::Board& b) { return b.messageFile(1); }},
    {"prompt file", [](const tools::Board& b) { return b.raDir / "ENGLISH.RAL"; }},
    {"language list", [](const tools::Board& b) { return b.raDir / "LANGUAGE.RA"; }},
    {"limits", [](const tools::Board& b) { return b.raDir / "LIMITS.RA"; }},
    {"semaphore rules", [](const tools::Board& b) { return b.lantraDir / "SEMAFORE.QX"; }},
    {"ticker script", [](const tools::Board& b) { return b.lantraDir / "JOES.QX"; }},
    {"settings", [](const tools::Board& b) { return b.lantraDir / "QX-CFG.ALL"; }},
    {"help file", [](const tools::Board& b) { return b.lantraDir / "MAINUSER.HLP"; }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const Target& target = kTargets[in.byte() % std::size(kTargets)];
    const bool avatar = in.byte() & 1;
    const auto dir = fuzz::scratchDir() / "board";
    std::filesystem::remove_all(dir);
    std::string description(kBoard);
    description.replace(description.find("security=100"), 12, avatar ? "security=100 term=avatar" : "security=100 term=ansi");
    const tools::Board board = tools::makeBoard(dir, description);
    fuzz::writeBytes(target.where(board), in.rest());

    testing::Session s(testing::boardSession(board, 1));
    testing::FakeRunner noPrograms(*s.kit, [](const std::vector<std::string>&, const std::string&) {});
    // Overview and back, help and back, a scroll, then leave: typed at the
    // local keyboard, which counts in remote and local sessions alike; after
    // the start-up's plain waits (up to 2 s when the prompt file is bad).
    using platform::PcKey;
    s.keyboard.type("\x0F", s.at(3));
    s.keyboard.press(PcKey{27, 0}, s.at(4));
    s.keyboard.type("H", s.at(5));
    s.keyboard.press(PcKey{27, 0}, s.at(6));
    s.keyboard.press(PcKey{0, platform::scan::Down}, s.at(7));
    s.keyboard.press(PcKey{0, platform::scan::PgDn}, s.at(7.5));
    s.keyboard.press(PcKey{27, 0}, s.at(8));
    s.keyboard.press(PcKey{27, 0}, s.at(10));
    s.line.dropCarrierAt(s.at(600));
    s.run();
    fuzz::checkGrid(s.screen);
    if (s.kit->exitInfoWrites() > 1) {
        std::fprintf(stderr, "%s: session record written %d times\n", target.what, s.kit->exitInfoWrites());
        std::abort();
    }
    return 0;
}
