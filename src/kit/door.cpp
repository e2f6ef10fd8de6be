// The installed kit's session (include/lantra/door.h) over the door kit:
// the process host builds the kit as the door program's own, the session
// starts from the drop file or the RemoteAccess files, and every call goes
// to the piece of the kit that owns it. Only this file knows the kit's
// insides; the public headers name none of them.
#include "lantra/door.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "door/control_codes.h"
#include "door/hot_keys.h"
#include "door/process_host.h"
#include "door/switches.h"
#include "platform/exit.h"
#include "platform/fatal_signals.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "term/terminal.h"
#include "term/timer.h"
#include "ui/chat.h"
#include "ui/menu.h"
#include "ui/user_editor.h"
#include "ui/window.h"

namespace lantra {

// The public key codes are the kit's own.
static_assert(keys::kUp == platform::scan::Up && keys::kDown == platform::scan::Down &&
              keys::kLeft == platform::scan::Left && keys::kRight == platform::scan::Right &&
              keys::kHome == platform::scan::Home && keys::kEnd == platform::scan::End &&
              keys::kPageUp == platform::scan::PgUp && keys::kPageDown == platform::scan::PgDn &&
              keys::kInsert == platform::scan::Ins && keys::kDelete == platform::scan::Del &&
              keys::kShiftTab == platform::scan::ShiftTab && keys::kF1 == platform::scan::F1 &&
              keys::kF10 == platform::scan::F10 && keys::alt('C') == platform::scan::AltC &&
              keys::alt('j') == platform::scan::AltJ && keys::alt('Z') == platform::scan::AltZ);
static_assert(exit_code::kNoBbs == static_cast<int>(door::StartFailure::NoBbs) &&
              exit_code::kNoSessionRecord == static_cast<int>(door::StartFailure::NoSessionRecord) &&
              exit_code::kNoConnection == static_cast<int>(door::StartFailure::NoConnection) &&
              exit_code::kBadCommandLine == door::kExitUsage);

namespace {
constexpr const char* kDefaultLog = "DOOR.LOG";
constexpr uint16_t kMenuCodeBase = 101;  // menu codes above 100 come straight back
constexpr uint16_t kMenuWaitTenths = 65535;

std::string programName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

struct Door::Impl {
    door::ProcessContext context;
    door::StartLine start;
    std::string logFile;
    std::unique_ptr<door::ProcessHost> host;
    Caller caller;
    ui::MenuMetrics metrics;
    // The sysop's chat (Alt-C) and editor of the caller's record (Alt-E).
    std::unique_ptr<ui::SysopChat> chat;
    std::unique_ptr<ui::UserEditor> editor;

    door::DoorKit& kit() { return host->kit(); }
    term::Terminal& term() { return host->kit().term(); }

    void takeCaller() {
        auto& kit = host->kit();
        const auto user = kit.exitInfo().user();
        caller.name = user.name();
        caller.alias = user.handle().empty() ? user.name() : user.handle();
        caller.location = user.location();
        caller.security = user.security();
        caller.minutesLeft = kit.exitInfo().timeLeft();
        caller.node = kit.nodeNumber();
        const auto& state = kit.term().state;
        caller.terminal = state.avatarMode ? TerminalKind::Avatar : state.ansiMode ? TerminalKind::Ansi : TerminalKind::Ascii;
        caller.local = state.localLogon;
        caller.utf8 = state.utf8;
        if (start.drop) {
            caller.bbsName = start.drop->bbsName;
            caller.dropFile = start.drop->path;
        }
    }
};

Door::Door(int argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->context = door::processContext(argc, argv);
    if (const auto node = door::nodeSwitch(impl_->context.args)) {
        impl_->context.nodeSwitch = *node;
        impl_->start = door::startLine(impl_->context, false);
    } else {
        impl_->start.error = "/N:" + door::paramValue(impl_->context.args, "N:") + " is no node number (1 to 255)";
        impl_->start.exitCode = door::kExitUsage;
    }
}

Door::~Door() = default;

void Door::setLogFile(std::string path) { impl_->logFile = std::move(path); }

int Door::run(const std::function<void(Door&)>& body) {
    Impl& d = *impl_;
    const std::string program = programName(d.context.programPath);
    if (!d.start.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), d.start.error.c_str());
        return d.start.exitCode;
    }
    d.context.dropSession = d.start.drop;
    d.host = std::make_unique<door::ProcessHost>(d.context, d.start.spec);
    d.kit().setLogFile(d.logFile.empty() ? d.context.currentDir + kDefaultLog : d.logFile);
    platform::FatalSignalGuard faults;
    std::string failure;
    const int code = d.kit().run(
        [&] {
            d.kit().doorStart();
            door::DoorKit& kit = d.kit();
            d.chat = std::make_unique<ui::SysopChat>(kit.term(), kit.session(), kit.sysopKeys(), kit.board(),
                                                     kit.speaker());
            d.kit().hotKeys().bind(platform::scan::AltC, [&d] { d.chat->sysopChat(); });
            d.editor = std::make_unique<ui::UserEditor>(kit.term(), kit.session(), kit.sysopKeys());
            d.editor->bindHotKey();
            d.takeCaller();
            body(*this);
        },
        &failure, &faults);
    d.host->finish(program, failure);
    return code;
}

const Caller& Door::caller() const { return impl_->caller; }

void Door::write(std::string_view text) { impl_->term().out.write(text); }
void Door::writeLine(std::string_view text) { impl_->term().out.writeLn(text); }
void Door::clearScreen() { impl_->term().out.clrScr(); }
void Door::moveTo(int column, int row) { impl_->term().out.gotoXY(column, row); }
void Door::setColour(int foreground, int background) {
    impl_->term().out.setForeground(static_cast<uint8_t>(foreground & 0x0F));
    impl_->term().out.setBackground(static_cast<uint8_t>(background & 0x07));
}

bool Door::showFile(const std::string& name) {
    door::ControlCodes* codes = impl_->kit().controlCodes();
    if (!codes) return false;
    return codes->displayFiles().displayFile(name, door::DisplayFiles::kDefaultStopKeys, true) !=
           door::DisplayFiles::kNotFound;
}

Key Door::readKey() {
    const platform::PcKey key = impl_->term().input.readPcKey();
    return Key{key.ch, key.scan};
}

std::optional<Key> Door::readKey(std::chrono::milliseconds timeout) {
    term::Timer timer;
    const auto tenths = std::max<int64_t>(0, (timeout.count() + 99) / 100);
    term::startTimer(impl_->term().clock, static_cast<int32_t>(std::min<int64_t>(tenths, INT32_MAX)), timer);
    const auto key = impl_->term().input.waitKey(timer);
    if (!key) return std::nullopt;
    return Key{key->ch, key->scan};
}

bool Door::keyWaiting() { return impl_->term().input.keyWaiting(); }

char Door::readChoice(std::string_view keys) {
    std::string upper(keys);
    for (char& c : upper) c = platform::upCaseChar(c);
    for (;;) {
        const Key key = readKey();
        if (key.extended()) continue;
        const size_t at = upper.find(platform::upCaseChar(static_cast<char>(key.ch)));
        if (at != std::string::npos) return keys[at];
    }
}

std::string Door::readLine(int maxLength, std::string_view initial) {
    std::string text(initial);
    const uint8_t length = static_cast<uint8_t>(std::clamp(maxLength, 1, 255));
    if (text.size() > length) text.resize(length);
    term::editLine(impl_->term(), text, length, term::charRange(32, 255), term::charSet("\r"), ' ');
    impl_->term().out.writeLn();
    return text;
}

void Door::drawWindow(std::string_view title, int column, int row, int width, int height) {
    ui::drawWindow(impl_->term().out, title, column, row, width, height, false);
}

int Door::choose(const Menu& menu) {
    const int items = std::min<int>(static_cast<int>(menu.items.size()), Menu::kMaxItems);
    int width = static_cast<int>(menu.title.size()) + 4;
    for (int i = 0; i < items; ++i) width = std::max(width, static_cast<int>(menu.items[static_cast<size_t>(i)].text.size()) + 4);
    // Centred unless placed.
    const int column = menu.column > 0 ? menu.column : std::max(1, (80 - width) / 2 + 1);
    const int row = menu.row > 0 ? menu.row : std::max(1, (24 - (items + 2)) / 2 + 1);
    ui::PopupMenu popup(impl_->term(), impl_->metrics, static_cast<uint8_t>(column), static_cast<uint8_t>(row), menu.title,
                        kMenuWaitTenths);
    for (int i = 0; i < items; ++i) {
        const MenuItem& item = menu.items[static_cast<size_t>(i)];
        std::string text = item.text;
        // The hot key is marked where it first appears in the text.
        const std::string forms = {item.key, platform::upCaseChar(item.key),
                                   static_cast<char>(std::tolower(static_cast<unsigned char>(item.key)))};
        const size_t at = text.find_first_of(forms);
        if (at != std::string::npos) text = text.substr(0, at) + "~" + text[at] + "~" + text.substr(at + 1);
        popup.addItem(text, item.key, static_cast<uint16_t>(kMenuCodeBase + i));
    }
    const uint16_t chosen = popup.execute();
    if (chosen < kMenuCodeBase || chosen >= kMenuCodeBase + items) return 0;
    return menu.items[chosen - kMenuCodeBase].code;
}

int Door::minutesLeft() const { return impl_->host->kit().exitInfo().timeLeft(); }
void Door::addMinutes(int minutes) { impl_->kit().adjustTime(minutes); }
void Door::freezeTime(bool frozen) { impl_->kit().session().setTimeFrozen(frozen); }
bool Door::carrier() const { return impl_->host->kit().term().fossil.carrierDetect(); }

void Door::bindSysopKey(std::uint8_t scan, std::function<void()> action) {
    impl_->kit().hotKeys().bind(scan, std::move(action));
}

void Door::runProgram(const std::string& commandLine) { impl_->kit().runProgram(commandLine); }

void Door::log(std::string_view text) { impl_->kit().logWrite(std::string(text)); }

void Door::end() { platform::halt(0); }

}  // namespace lantra
