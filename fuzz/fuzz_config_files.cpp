// The door's own text files from the home directory: the settings file
// (QX-CFG), the semaphore rules (SEMAFORE.QX) and a help file, each of any
// bytes. The first input byte picks the file.
#include "nodes/semaphore.h"
#include "app/settings.h"
#include "support.h"
#include "support/door_terminal.h"
#include "ui/viewer.h"

using namespace lantra;

namespace {

// Reads the same bytes by two routes: the full settings load, then single keys through
// SettingsFile. If the open is refused, the first route has still been exercised.
void settings(const std::filesystem::path& dir, std::string_view bytes) {
    fuzz::writeBytes(dir / "QX-CFG.ALL", bytes);
    platform::DosFiles files;
    const std::string home = dir.string() + "/";
    app::loadSettings(files, home, "ENGLISH", home);
    app::SettingsFile f;
    if (!f.open(64, (dir / "QX-CFG.ALL").string())) return;
    // Twelve lookups, each key under each kind, so a value is also read as a kind it was not
    // written for. The results are dropped; only the reading matters.
    for (const char* key : {"JOEPATH", "HELPPATH", "N", ""})
        for (auto kind : {app::SettingsFile::Text, app::SettingsFile::Integer, app::SettingsFile::Boolean})
            f.getKey(key, kind, "LANTRA");
    f.close();
}

void semaphores(const std::filesystem::path& dir, std::string_view bytes) {
    fuzz::writeBytes(dir / "SEMAFORE.QX", bytes);
    platform::DosFiles files;
    files.setCurrentDir(dir.string() + "/");
    // A fixed virtual time keeps a run repeatable for the same input.
    platform::VirtualClock clock(platform::localToMs(2026, 12, 23, 14, 0, 0));
    nodes::SemaphoreRules rules(files, clock);
    rules.load((dir / "SEMAFORE.QX").string());
    // Node numbers of one, two and three digits.
    for (int node : {1, 2, 9, 10, 255}) rules.description(node);
}

void help(const std::filesystem::path& dir, std::string_view bytes) {
    fuzz::writeBytes(dir / "USER.HLP", bytes);
    // The keys are queued before the viewer starts, at 10, 20 and 30 ms, with Escape last to end
    // run().
    testing::DoorTerminal d;
    // Down, PgDn, End, Home, then Escape.
    d.line.feed("\x1B[B\x1B[B", d.start + 10);
    // The length of 6 is required: without it the string would end at the leading zero byte and be
    // empty.
    d.line.feed(std::string("\x00\x51\x00\x4F\x00\x47", 6), d.start + 20);
    d.line.feed("\x1B", d.start + 30);
    ui::HelpViewer viewer(d.t, (dir / "USER.HLP").string(), 3, 20);
    if (viewer.loaded()) viewer.run();
    fuzz::checkGrid(d.screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t which = in.byte();
    const auto dir = fuzz::scratchDir() / "home";
    std::filesystem::create_directories(dir);
    const std::string_view bytes = in.rest();
    // The remainder decides, so a first byte of 7 gives 1, the semaphore rules.
    switch (which % 3) {
    case 0: settings(dir, bytes); break;
    case 1: semaphores(dir, bytes); break;
    default: help(dir, bytes); break;
    }
    return 0;
}
