/*
 * Holds the rules for security limits, paging hours, paging mode and tune lines, and applies a new
 * security level to the session. Most functions work only on the contents passed to them.
 * setSecurity() joins the parts: it opens the limits file, reads it, lets limitsFor() choose a
 * record and has applySecurity() change the session record.
 */
#include "door/system_files.h"

#include <cerrno>

#include "door/fault.h"
#include "door/kit.h"
#include "platform/crc32.h"
#include "platform/text.h"

namespace lantra::door {

using platform::File;
using platform::Share;

uint32_t passwordChecksum(std::string_view text) { return platform::crc32Update(platform::upCaseStr(text), 0xFFFFFFFFu); }

bool withinPagingHours(std::string_view start, std::string_view end, std::string_view now) {
    if (start < end) return start < now && now < end;
    // From 22:00 to 06:00, 23:30 passes the first test and 05:00 the second, while 12:00 fails
    // both.
    return now > start || now < end;
}

TuneStep parseTuneLine(std::string_view lineIn) {
    std::string line = platform::upCaseStr(platform::trim(lineIn));
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    TuneStep step;
    if (line.rfind("TONE ", 0) == 0) {
        line.erase(0, 5);
        step.kind = TuneStep::Kind::Tone;
        step.hertz = platform::valOrZero(platform::nextWord(line, false));
        step.hundredths = platform::valOrZero(platform::nextWord(line, false));
    } else if (line.rfind("WAIT ", 0) == 0) {
        line.erase(0, 5);
        step.kind = TuneStep::Kind::Wait;
        step.hundredths = platform::valOrZero(platform::nextWord(line, false));
    }
    if (step.hertz < 0) step.hertz = 0;
    if (step.hundredths < 0) step.hundredths = 0;
    return step;
}

LimitsRecord limitsFor(std::span<const uint8_t> file, uint16_t level) {
    LimitsRecord best;
    for (size_t at = 0; at + LimitsRecord::kSize <= file.size(); at += LimitsRecord::kSize) {
        LimitsRecord record;
        record.load(file.subspan(at, LimitsRecord::kSize));
        // The strict comparison keeps the first of equal levels. With records for 10, 50 and 100,
        // level 60 gets the one for 50.
        if (record.security() > best.security() && record.security() <= level) best = record;
    }
    return best;
}

void applySecurity(ExitInfoRecord& record, uint16_t level, const LimitsRecord* limits) {
    if (limits) {
        auto user = record.user();
        const int elapsed = user.elapsed();
        const int minutes = limits->minutesPerDay();
        // With 60 minutes a day, 45 used leaves 15, 60 used leaves 1, and a negative count of -15
        // gives 75.
        record.setTimeLeft(elapsed < 0 || elapsed < minutes ? static_cast<uint16_t>(minutes - elapsed) : 1);
        record.setDownloadLimit(limits->downloadLimitForSpeed(record.lineSpeed()));
    }
    record.user().setSecurity(level);
}

int pagingModeFromLine(const std::optional<std::string>& firstLine) {
    if (!firstLine) return 1;
    const std::string text = platform::trim(*firstLine);
    // The length limit keeps the number at 99999 or below; a longer one counts as no number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return 1;
    return platform::valOrZero(text);
}

// ---------------------------------------------------------------------------

bool DoorKit::openConfigFile(File& file, std::string_view name) const {
    for (const std::string& place : boardFiles_.nodeThenBoard(name)) {
        // A file that cannot be opened is passed over like a missing one, and the next place is
        // tried.
        if (file.open(files_.hostPath(place), File::Mode::Read, Share::DenyWrite)) return true;
    }
    return false;
}

void DoorKit::setSecurity(uint16_t level) {
    File file;
    if (openConfigFile(file, BoardFiles::kLimitsName)) {
        const int64_t size = std::min<int64_t>(file.size(), kMaxLimitsBytes);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
        // Cleared so that an error raised below comes from this read and not from an earlier call.
        errno = 0;
        const long got = bytes.empty() ? 0 : file.readAt(0, bytes.data(), bytes.size());
        if (got < 0) raiseRunTimeError(dosErrorFor(errno, false));
        bytes.resize(static_cast<size_t>(got));
        file.close();
        const LimitsRecord best = limitsFor(bytes, level);
        // When the file opens but no record fits, the all-zero record is applied, and the time
        // left becomes 1 unless the elapsed time is negative.
        applySecurity(exitInfo_, level, &best);
        return;
    }
    applySecurity(exitInfo_, level, nullptr);
}

}  // namespace lantra::door
