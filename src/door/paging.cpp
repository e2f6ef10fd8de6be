/*
 * Handles sysop paging: keeps the mode in a file, decides from mode and weekday hours whether
 * paging is open, and plays the page tune while watching for keys. The mode is read from the file
 * at each query, so a change takes effect at once. The tune loop alternates one tune line or
 * built-in tone with a drain of the waiting keys, and ends on an accepted key or the configured
 * length.
 */
#include "door/paging.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "door/fault.h"
#include "door/system_files.h"
#include "platform/files.h"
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

// Key 0 stands for no key, so it matches no set, even one that holds a NUL.
bool inKeys(std::string_view keys, uint8_t key) {
    return key != 0 && keys.find(static_cast<char>(key)) != std::string_view::npos;
}

}  // namespace

int Paging::getPagingMode() const {
    return pagingModeFromLine(platform::readFirstLine(host_.hostPath(host_.boardFiles().pagingMode()), 80, Share::DenyWrite));
}

void Paging::setPagingMode(int mode) {
    // Cleared first so that the error raised below cannot come from an earlier, unrelated call.
    errno = 0;
    if (!platform::writeTextFile(host_.hostPath(host_.boardFiles().pagingMode()), {std::to_string(mode)}, Share::DenyAll))
        raiseRunTimeError(dosErrorFor(errno, true));
}

// Modes 2 and 3 decide alone; any other value falls through to today's hours.
bool Paging::pagingAvailable() const {
    const int mode = getPagingMode();
    if (mode == 2) return false;
    if (mode == 3) return true;
    const platform::DosDateTime now = clock_.dosNow();
    return withinPagingHours(host_.config().pagingStart(now.weekday), host_.config().pagingEnd(now.weekday),
                             platform::timeText(now, false, false));
}

uint8_t Paging::playPageTune(std::string_view localKeys, std::string_view remoteKeys, std::string_view tuneName) {
    std::optional<std::string> tune;
    const std::string name = platform::trim(tuneName);
    if (!name.empty()) {
        const BoardFiles& board = host_.boardFiles();
        // The first directory where the file opens wins. The probe separates a missing file, which
        // moves the search on, from one that opens but cannot be read, which raises a run-time
        // error.
        for (const std::string& dir : {board.startDir(), board.bbsDir(), board.programDir()}) {
            const std::string path = host_.hostPath(dir + name);
            File probe;
            if (!probe.open(path, File::Mode::Read, Share::DenyNone)) continue;
            probe.close();
            errno = 0;
            tune = platform::readWholeFile(path, kMaxTuneBytes, Share::DenyWrite);
            if (!tune) raiseRunTimeError(dosErrorFor(errno, false));
            break;
        }
    }
    if (!tune) tune = platform::readWholeFile(host_.hostPath(host_.boardFiles().bbsDir() + "PAGE.RA"), kMaxTuneBytes, Share::DenyWrite);

    // The tune's lines; a file ending in a line end has no empty line after it.
    std::vector<std::string> lines;
    if (tune) {
        lines = platform::lfLines(*tune);
        // An empty file still needs one line, since the loop below indexes lines before it checks
        // for the end.
        if (lines.empty()) lines.emplace_back();
    }

    auto& input = input_;
    const auto& keyboard = input.keyboard();
    size_t nextLine = 0;
    size_t nextTone = 0;
    int played = 0;
    uint8_t key = 0;
    auto sound = [&](const TuneStep& step) {
        if (step.kind == TuneStep::Kind::Tone) {
            // Scroll Lock mutes the tone but keeps its delay, so a silent tune lasts just as long.
            if (!keyboard.scrollLock()) speaker_.tone(step.hertz);
            host_.delay(step.hundredths * 10);
            speaker_.off();
        } else {
            host_.delay(step.hundredths * 10);
        }
        played += step.hundredths;
    };
    for (;;) {
        if (inKeys(localKeys, key) || inKeys(remoteKeys, key)) break;
        // Whole seconds of nominal tune time: with a limit of 1, built-in tones reach 90
        // hundredths (0 seconds), so a fourth plays and 120 ends it. A limit of 0 plays nothing.
        if (played / 100 >= host_.config().pageTuneSeconds()) break;
        if (tune) {
            TuneStep step = parseTuneLine(lines[nextLine++]);
            const bool atEnd = nextLine >= lines.size();
            // Without this wait, a tune of skipped lines only would never advance played, and the
            // loop could run forever without a key.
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
            const uint8_t k = input.readPcKey().ch;  // 0 for an extended key
            // Asked after the read, because the side that key came from selects the set it is
            // checked against.
            const bool local = input.lastFromLocal();
            key = inKeys(local ? localKeys : remoteKeys, k) ? k : 0;
        }
    }
    return inKeys(localKeys, key) || inKeys(remoteKeys, key) ? key : 0;
}

}  // namespace lantra::door
