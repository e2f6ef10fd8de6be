// The session record (EXITINFO.BBS, written by the BBS or by any program a
// door ran) of any bytes, read by the door at start-up on a generated
// board: every status-line page drawn from it, the security level applied
// again with LIMITS.RA, and the record written back, which must happen
// once and leave a whole record.
#include <cstdio>
#include <cstdlib>

#include "door/board_files.h"
#include "platform/exit.h"
#include "support.h"
#include "support/board_fixture.h"

using namespace lantra;

namespace {

constexpr std::string_view kBoard = R"(system name="Fuzz Board" sysop="Sy Sop" paging=3
1 busy name="Fay Fuzz" city=Here speed=0 timeleft=30 security=100
2 busy name="Two Caller" city=There
)";

// One board for the process: each input only replaces the record (and the
// log, which would grow without end).
const tools::Board& board() {
    static const tools::Board b = tools::makeBoard(fuzz::scratchDir() / "record-board", kBoard);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tools::Board& b = board();
    const auto record = b.nodeDir(1) / door::BoardFiles::kSessionRecordName;
    fuzz::writeBytes(record, std::string_view(reinterpret_cast<const char*>(data), size));
    // The record's name may make it any node of the board, each with its log.
    for (int node = 1; node <= 2; ++node) std::filesystem::remove(b.raDir / ("RA" + std::to_string(node) + ".LOG"));
    testing::Session s(testing::boardSession(b, 1));
    try {
        s.kit->doorStart();
        for (int page = 1; page <= 10; ++page) s.kit->showStatusLine(page, true);
        s.kit->setSecurity(s.kit->exitInfo().user().security());
        s.kit->writeExitInfo();
    } catch (const platform::ProgramExit&) {
        // A record the door will not take ends the start; that is an answer.
    }
    fuzz::checkGrid(s.screen);
    if (s.kit->exitInfoWrites() == 1 && fuzz::readBytes(record).size() < door::ExitInfoRecord::kSize) {
        std::fprintf(stderr, "session record written back short\n");
        std::abort();
    }
    return 0;
}
