/*
 * Joins the local terminal and the attachable console socket into one wait set and one set of
 * keys. start() brings up each half on its own, so a failure of either only adds a line to the
 * notes. end() takes both down again, and release() and reclaim() bracket a program run on the
 * local terminal.
 */
#include "platform/sysop_console.h"

#include <string_view>

namespace lantra::platform {

SysopConsole::SysopConsole(const CellScreen& screen, Waiter& waiter, const Clock& clock)
    : screen_(screen), waiter_(waiter), clock_(clock), server_(screen) {}

SysopConsole::~SysopConsole() { end(); }

void SysopConsole::start(bool useTerminal, const std::string& socketPath) {
    if (useTerminal && console_.startSession()) {
        renderer_ = std::make_unique<ConsoleRenderer>(console_, screen_, &clock_);
        consoleKeys_ = std::make_unique<ConsoleKeyboard>(console_);
        waiter_.add(renderer_.get());
        waiter_.add(consoleKeys_.get());
        keys_.add(consoleKeys_.get());
        if (!console_.fallbackNote().empty()) notes_ += "lantra: " + console_.fallbackNote() + "\n";
    } else if (useTerminal) {
        notes_ += "lantra: this terminal cannot be drawn on (" + console_.failure() + "); running headless\n";
    }
    if (server_.start(socketPath)) {
        waiter_.add(&server_);
        keys_.add(&server_);
    } else {
        notes_ += "lantra: no attachable console: " + server_.error() + "\n";
    }
}

bool SysopConsole::end() {
    // The destructor calls this too, so after an explicit end() it runs twice; the serving() and
    // active() checks skip a half that is already down.
    if (server_.serving()) {
        waiter_.remove(&server_);
        server_.stop();
    }
    if (!console_.active()) return false;
    // The last frame has to be drawn before endSession(), as the renderer draws through that
    // session.
    if (renderer_) renderer_->present();
    console_.endSession();
    if (renderer_) waiter_.remove(renderer_.get());
    if (consoleKeys_) waiter_.remove(consoleKeys_.get());
    return true;
}

namespace {

// Shown on the status line's second row, which is one screen row wide.
constexpr std::string_view kShellRefusal = "Alt-J: the shell runs in the door's own terminal, not on an attached console.";
static_assert(kShellRefusal.size() <= CellScreen::kCols);

}  // namespace

std::string SysopConsole::shellRefusal() {
    // An empty text lets the shell run: there is a local terminal and the last key came from its
    // keyboard.
    if (console_.active() && keys_.lastSource() == consoleKeys_.get()) return {};
    return std::string(kShellRefusal);
}

void SysopConsole::release() { console_.suspend(); }

void SysopConsole::reclaim() {
    console_.resume();
    // The program may have drawn over the screen, so the renderer cannot rely on what it painted
    // before.
    if (renderer_) renderer_->invalidate();
}

}  // namespace lantra::platform
