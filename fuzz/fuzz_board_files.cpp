// The BBS's own files of any bytes, each through its reader: CONFIG.RA
// (every field the door takes, the places it names, the paging hours of
// each day), LIMITS.RA (the record for a range of levels and its limits
// applied), the language list LANGUAGE.RA and a compiled prompt file
// (.RAL: every prompt it holds as the door would show it). The first
// input byte picks the file.
#include <span>
#include <string>

#include "door/board_files.h"
#include "door/language.h"
#include "door/language_files.h"
#include "door/records.h"
#include "door/system_files.h"
#include "support.h"

using namespace lantra;

namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Keeps the optimiser from dropping a read whose result is not used.
size_t sink = 0;
void use(const std::string& text) { sink += text.size(); }

void config(std::string_view bytes) {
    door::ConfigImage image;
    image.applyStartPresets();
    std::copy_n(bytes.begin(), std::min(bytes.size(), door::ConfigImage::kSize), image.data());
    door::BoardFiles board("/node/", "/prog/", "C:\\RA");
    board.configure(image);
    for (const std::string& text :
         {image.versionText(), image.systemPath(), image.systemName(), image.sysopName(), image.logFileName(),
          image.semaphorePath(), image.textPath(), image.msgBasePath(), image.location(), board.sessionRecord(),
          board.dorInfo(), board.pagingMode(), board.logFile(3), board.logFile(255), board.nodeFiles().busy(7)})
        use(text);
    for (int day = 0; day < 7; ++day) {
        for (const char* now : {"00:00", "12:00", "23:59"})
            sink += door::withinPagingHours(image.pagingStart(day), image.pagingEnd(day), now);
    }
}

void limits(std::string_view bytes) {
    door::ExitInfoRecord record;
    for (uint16_t level : {0, 1, 5, 50, 100, 255, 32767, 65535}) {
        const door::LimitsRecord best = door::limitsFor(bytesOf(bytes), level);
        for (uint16_t speed : {0, 300, 2400, 9600, 19200, 33600})
            sink += best.downloadLimit(door::LimitsRecord::slotForSpeed(speed));
        record.setLineSpeed(2400);
        door::applySecurity(record, level, &best);
    }
}

void languageList(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += door::LanguageRecord::kSize) {
        door::LanguageRecord record;
        const std::string_view part = bytes.substr(at, door::LanguageRecord::kSize);
        std::copy(part.begin(), part.end(), record.data());
        use(record.languageName());
        use(record.ralPath());
        use(record.textPath());
    }
}

void prompts(std::string_view bytes) {
    const auto file = bytesOf(bytes);
    const uint16_t count = door::ralPromptCount(file);
    for (uint32_t n = 0; n <= count + 1u && n <= 2000; ++n) {
        if (const auto entry = door::ralReadEntry(file, static_cast<uint16_t>(n))) use(door::promptFromEntry(*entry));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t which = in.byte();
    const std::string_view bytes = in.rest();
    switch (which % 4) {
    case 0: config(bytes); break;
    case 1: limits(bytes); break;
    case 2: languageList(bytes); break;
    default: prompts(bytes); break;
    }
    return 0;
}
