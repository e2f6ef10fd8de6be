#include "door/hot_keys.h"

#include <array>

#include "door/repaint_caller.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace lantra::door {

namespace scan = platform::scan;
using platform::intToStr;

namespace {

constexpr uint8_t kEnter = 13, kEscape = 27, kBackspace = 8;
constexpr uint16_t kSysopCommandPrompt = 473;
constexpr uint16_t kTicksPerMinute = 1092;
constexpr int kRow24 = StatusLine::kFirstRow, kRow25 = StatusLine::kFirstRow + 1;
// What the output layer would act on instead of showing: Alt-G draws again.
// ^X is among them: it starts collecting a command line that a later "|"
// in the noise would run.
constexpr std::string_view kNoiseExcluded = "\x01\x06\x0B\x0C\x11\x13\x16\x17\x18\x19\x1A\x60";

// While the status line is hidden, rows 24 and 25 belong to the program
// and show what the caller sees: what a prompt covers there is put back
// when it is done.
class ProgramRowsKept {
public:
    ProgramRowsKept(const HotKeysHost& host, term::DoorOutput& out)
        : out_(out), hidden_(host.statusLineMode() == StatusLine::kHidden) {
        if (hidden_) saved_ = out.saveScreen(1, kRow24, StatusLine::kWidth, 2);
    }
    ~ProgramRowsKept() {
        if (hidden_) out_.restoreScreen(saved_);
    }
    ProgramRowsKept(const ProgramRowsKept&) = delete;
    ProgramRowsKept& operator=(const ProgramRowsKept&) = delete;

private:
    term::DoorOutput& out_;
    bool hidden_;
    term::SavedScreen saved_;
};

}  // namespace

HotKeys::HotKeys(HotKeysHost& host, term::Terminal& terminal, StatusLine& statusLine, platform::Speaker& speaker)
    : host_(host), term_(terminal), statusLine_(statusLine), speaker_(speaker),
      random_(static_cast<uint32_t>(terminal.clock.nowMs())) {}

void HotKeys::bind(uint8_t scanCode, term::HotKeyHandler handler) {
    if (scanCode >= term::Input::kHotKeyCount) return;
    // A hot key comes in while output is written, perhaps in the middle of
    // a frame: what it sends the caller (a shell notice, line noise) goes
    // out at once, and what it changes of the caller's terminal holds for
    // the rest of the frame.
    if (handler) {
        handler = [this, run = std::move(handler)] {
            const term::FrameSuspension suspended(term_.out);
            run();
        };
    }
    term_.input.bindHotKey(scanCode, std::move(handler));
}

void HotKeys::move(uint8_t from, uint8_t to) {
    if (from >= term::Input::kHotKeyCount || to >= term::Input::kHotKeyCount) return;
    term_.input.bindHotKey(to, term_.input.takeHotKey(from));
}

void HotKeys::installDefaults() {
    term_.input.clearHotKeys();
    const struct {
        uint8_t scan;
        void (HotKeys::*handler)();
    } kDefaults[] = {
        {scan::AltQ, &HotKeys::quit},           {scan::AltO, &HotKeys::pagingOptions},
        {scan::AltS, &HotKeys::changeSecurity}, {scan::AltG, &HotKeys::lineNoise},
        {scan::AltH, &HotKeys::hangUp},         {scan::AltJ, &HotKeys::dosShell},
        {scan::AltL, &HotKeys::lockOut},        {scan::AltN, &HotKeys::toggleSysopNext},
        {scan::Up, &HotKeys::minuteMore},       {scan::Down, &HotKeys::minuteLess},
    };
    for (const auto& d : kDefaults) bind(d.scan, [this, h = d.handler] { (this->*h)(); });
    for (int n = 1; n <= kSysopCommands; ++n)
        bind(static_cast<uint8_t>(scan::AltF1 + n - 1), [this, n] { sysopCommand(n); });
}

void HotKeys::quit() { platform::halt(0); }

void HotKeys::hangUp() {
    if (term_.state.localLogon) platform::halt(0);
    // The next watch finds the carrier gone and ends the session.
    term_.fossil.setDtr(false);
}

void HotKeys::lockOut() {
    host_.exitInfo().user().setSecurity(0);
    host_.lockOut();
}

void HotKeys::toggleSysopNext() {
    auto& info = host_.exitInfo();
    info.setSysopNext(!info.sysopNext());
    if (!term_.input.statusPagesHeld()) host_.showStatusLine(1, true);
}

void HotKeys::promptRows(const std::string& prompt, bool blankSecond) {
    StatusLine& line = statusLine_;
    line.writeAt(1, kRow24, platform::padRight(prompt, StatusLine::kWidth).substr(0, StatusLine::kWidth),
                 line.statusColour());
    if (blankSecond) line.writeAt(1, kRow25, std::string(StatusLine::kWidth, ' '), line.statusColour());
}

void HotKeys::pagingOptions() {
    if (term_.input.statusPagesHeld()) return;
    speaker_.off();
    const ProgramRowsKept kept(host_, term_.out);
    promptRows("Paging options: Paging Hours/Off/oN. (H/O/N)", true);
    static constexpr std::string_view kModes = "HON";
    for (;;) {
        const platform::PcKey key = term_.input.readLocalKey();
        if (key.ch == kEscape) break;
        const size_t pos = kModes.find(platform::upCaseChar(static_cast<char>(key.ch)));
        if (key.ch != 0 && pos != std::string_view::npos) {
            host_.setPagingMode(static_cast<int>(pos) + 1);
            break;
        }
    }
    host_.showStatusLine(host_.statusLineMode(), true);
}

void HotKeys::changeSecurity() {
    if (term_.input.statusPagesHeld()) return;
    uint32_t value = host_.exitInfo().user().security();
    const ProgramRowsKept kept(host_, term_.out);
    StatusLine& line = statusLine_;
    line.writeAt(1, kRow25, std::string(StatusLine::kWidth, ' '), line.statusColour());
    bool first = true;
    uint8_t key = 0;
    do {
        promptRows("Enter new security: " + intToStr(static_cast<int32_t>(value)) + "_", false);
        do {
            key = term_.input.readLocalKey().ch;
        } while (key != kBackspace && key != kEnter && key != kEscape && (key < '0' || key > '9'));
        if (first && key != kBackspace && key != kEnter) value = 0;
        first = false;
        if (key == kBackspace) {
            value /= 10;
        } else if (key >= '0' && key <= '9') {
            const uint32_t next = value * 10 + (key - '0');
            if (next <= 65535) value = next;
        }
    } while (key != kEnter && key != kEscape);
    if (key == kEnter) host_.setSecurity(static_cast<uint16_t>(value));
    host_.showStatusLine(host_.statusLineMode(), true);
}

void HotKeys::minuteMore() {
    host_.adjustTime(1);
    if (!term_.input.statusPagesHeld()) host_.showStatusLine(1, false);
}

void HotKeys::minuteLess() {
    // A full minute, the part already counted dropped; the watch counts it
    // as a real one, warnings and the end of the time included.
    host_.setUsedTicks(kTicksPerMinute);
    if (!term_.input.statusPagesHeld()) host_.showStatusLine(1, false);
    host_.watch();
}

std::string HotKeys::noise() {
    std::uniform_int_distribution<int> draw(0, 254);
    std::string out;
    auto excluded = [](int v) { return kNoiseExcluded.find(static_cast<char>(v)) != std::string_view::npos; };
    while (out.size() < kNoiseLength) {
        int v = 0;
        for (int draws = 0;;) {
            v = draw(random_);
            if (excluded(v)) continue;  // a code is drawn again, uncounted
            if (v <= 32 || ++draws == 3) break;
        }
        out += static_cast<char>(v);
    }
    return out;
}

void HotKeys::lineNoise() { term_.out.write(noise()); }

void HotKeys::dosShell() {
    auto& t = term_;
    const std::string refusal = host_.shellRefusal();
    if (!refusal.empty()) {
        // Only the sysop learns why; the caller's screen stays as it is.
        StatusLine& line = statusLine_;
        line.writeAt(1, kRow25, platform::padRight(refusal, StatusLine::kWidth).substr(0, StatusLine::kWidth),
                     line.statusColour());
        return;
    }
    const bool localOnly = t.state.localOnly;
    t.setLocalOnly(false);
    // Taken before the notices, which scroll both screens when the cursor
    // is on the last row: this is the screen both sides get back.
    const term::SavedScreen saved = t.out.saveScreen(1, 1, platform::CellScreen::kCols, platform::CellScreen::kRows);
    t.out.write(host_.shellStartText());
    host_.showStatusLine(StatusLine::kHidden, false);
    t.out.screen().clearScreen();
    host_.runProgram(host_.config().shellWithProgramCall() ? "*C*M" : "*C");
    t.out.write(host_.shellEndText());
    t.out.restoreScreen(saved);
    repaintCaller(t);
    t.setLocalOnly(localOnly);
}

void HotKeys::sysopCommand(int n) {
    if (n < 1 || n > kSysopCommands) return;
    const std::string command = platform::trim(host_.config().sysopCommand(n - 1));
    if (command.empty() || command.front() == '?') return;
    auto& out = term_.out;
    if (command.front() == '#') {
        host_.displayFile(command.substr(1));
        return;
    }
    out.clrScr();
    out.writeLn(host_.prompt(kSysopCommandPrompt));
    host_.runProgram(command);
}

}  // namespace lantra::door
