#include "door/system_files.h"

#include <cerrno>

#include "door/fault.h"
#include "door/kit.h"
#include "platform/crc32.h"
#include "platform/text.h"

namespace lantra::door {

using platform::File;
using platform::Share;

namespace {

// Hundredths of the built-in tune: 600, 800 and 1000 Hz in turn.
constexpr int kBuiltInTones[] = {600, 800, 1000};
constexpr int kBuiltInHundredths = 30;
// A tune pass without a single tone or pause still takes this long.
constexpr int kEndOfTunePause = 25;
// Tunes are small; anything longer is not one.
constexpr size_t kMaxTuneBytes = 64 * 1024;

bool inKeys(std::string_view keys, uint8_t key) {
    return key != 0 && keys.find(static_cast<char>(key)) != std::string_view::npos;
}

}  // namespace

uint32_t passwordChecksum(std::string_view text) { return platform::crc32Update(platform::upCaseStr(text), 0xFFFFFFFFu); }

bool withinPagingHours(std::string_view start, std::string_view end, std::string_view now) {
    if (start < end) return start < now && now < end;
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
        if (record.security() > best.security() && record.security() <= level) best = record;
    }
    return best;
}

void applySecurity(ExitInfoRecord& record, uint16_t level, const LimitsRecord* limits) {
    if (limits) {
        auto user = record.user();
        const int elapsed = user.elapsed();
        const int minutes = limits->minutesPerDay();
        record.setTimeLeft(elapsed < 0 || elapsed < minutes ? static_cast<uint16_t>(minutes - elapsed) : 1);
        record.setDownloadLimit(limits->downloadLimitForSpeed(record.lineSpeed()));
    }
    record.user().setSecurity(level);
}

int pagingModeFromLine(const std::optional<std::string>& firstLine) {
    if (!firstLine) return 1;
    const std::string text = platform::trim(*firstLine);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return 1;
    return platform::valOrZero(text);
}

// ---------------------------------------------------------------------------

bool DoorKit::openConfigFile(File& file, const std::string& name) const {
    return file.open(files_.hostPath(startDir_ + name), File::Mode::Read, Share::DenyWrite) ||
           file.open(files_.hostPath(bbsDir_ + name), File::Mode::Read, Share::DenyWrite);
}

int DoorKit::getPagingMode() const {
    return pagingModeFromLine(platform::readFirstLine(files_.hostPath(bbsDir_ + "PAGESTAT.RA"), 80, Share::DenyWrite));
}

void DoorKit::setPagingMode(int mode) {
    errno = 0;
    if (!platform::writeTextFile(files_.hostPath(bbsDir_ + "PageStat.RA"), {std::to_string(mode)}, Share::DenyAll))
        raiseRunTimeError(dosErrorFor(errno, true));
}

bool DoorKit::pagingAvailable() const {
    const int mode = getPagingMode();
    if (mode == 2) return false;
    if (mode == 3) return true;
    const platform::DosDateTime now = clock().dosNow();
    return withinPagingHours(config_.pagingStart(now.weekday), config_.pagingEnd(now.weekday),
                             platform::timeText(now, false, false));
}

uint8_t DoorKit::playPageTune(std::string_view localKeys, std::string_view remoteKeys, std::string_view tuneName) {
    std::optional<std::string> tune;
    const std::string name = platform::trim(tuneName);
    if (!name.empty()) {
        for (const std::string& dir : {startDir_, bbsDir_, programDir_}) {
            const std::string path = files_.hostPath(dir + name);
            File probe;
            if (!probe.open(path, File::Mode::Read, Share::DenyNone)) continue;
            probe.close();
            errno = 0;
            tune = platform::readWholeFile(path, kMaxTuneBytes, Share::DenyWrite);
            if (!tune) raiseRunTimeError(dosErrorFor(errno, false));
            break;
        }
    }
    if (!tune) tune = platform::readWholeFile(files_.hostPath(bbsDir_ + "PAGE.RA"), kMaxTuneBytes, Share::DenyWrite);

    // The tune's lines; a file ending in a line end has no empty line after it.
    std::vector<std::string> lines;
    if (tune) {
        lines = platform::lfLines(*tune);
        if (lines.empty()) lines.emplace_back();
    }

    auto& input = term_.input;
    const auto& keyboard = input.keyboard();
    size_t nextLine = 0;
    size_t nextTone = 0;
    int played = 0;
    uint8_t key = 0;
    auto sound = [&](const TuneStep& step) {
        if (step.kind == TuneStep::Kind::Tone) {
            if (!keyboard.scrollLock()) speaker_.tone(step.hertz);
            doorDelay(step.hundredths * 10);
            speaker_.off();
        } else {
            doorDelay(step.hundredths * 10);
        }
        played += step.hundredths;
    };
    for (;;) {
        if (inKeys(localKeys, key) || inKeys(remoteKeys, key)) break;
        if (played / 100 >= config_.pageTuneSeconds()) break;
        if (tune) {
            TuneStep step = parseTuneLine(lines[nextLine++]);
            const bool atEnd = nextLine >= lines.size();
            if (step.kind == TuneStep::Kind::Skip && atEnd) {
                step.kind = TuneStep::Kind::Wait;
                step.hundredths = kEndOfTunePause;
            }
            if (step.kind != TuneStep::Kind::Skip) sound(step);
            if (atEnd) nextLine = 0;
        } else {
            sound(TuneStep{TuneStep::Kind::Tone, kBuiltInTones[nextTone], kBuiltInHundredths});
            nextTone = (nextTone + 1) % std::size(kBuiltInTones);
        }
        while (!(inKeys(localKeys, key) && inKeys(remoteKeys, key)) && input.keyWaiting()) {
            uint8_t k = input.readKey();
            const bool local = input.lastFromLocal();
            if (k == 0) {
                input.readKey();  // an extended key's scan code
            } else if (!inKeys(local ? localKeys : remoteKeys, k)) {
                k = 0;
            }
            key = k;
        }
    }
    return inKeys(localKeys, key) || inKeys(remoteKeys, key) ? key : 0;
}

void DoorKit::setSecurity(uint16_t level) {
    File file;
    if (openConfigFile(file, "LIMITS.RA")) {
        const int64_t size = std::min<int64_t>(file.size(), kMaxLimitsBytes);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
        errno = 0;
        const long got = bytes.empty() ? 0 : file.readAt(0, bytes.data(), bytes.size());
        if (got < 0) raiseRunTimeError(dosErrorFor(errno, false));
        bytes.resize(static_cast<size_t>(got));
        file.close();
        const LimitsRecord best = limitsFor(bytes, level);
        applySecurity(exitInfo_, level, &best);
        return;
    }
    applySecurity(exitInfo_, level, nullptr);
}

}  // namespace lantra::door
