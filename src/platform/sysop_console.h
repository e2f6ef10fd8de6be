// Everything the sysop has of a running door: its own terminal as the local
// console when it has one (curses screen and keyboard), and the console
// socket that lantra-console attaches to, whether or not it has one. Keys
// from both count as local keys. As the terminal a program run from the
// door gets, it hands over the door's own terminal for the run; a shell is
// refused when the key came from an attached console, which has no
// terminal here to give.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/console_server.h"
#include "platform/program_terminal.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/waiter.h"

namespace lantra::platform {

class SysopConsole final : public ProgramTerminal {
public:
    // The local console is painted at a frame rate on clock.
    SysopConsole(const CellScreen& screen, Waiter& waiter, const Clock& clock);
    ~SysopConsole() override;

    // Starts the local console (when useTerminal) and the console socket;
    // what went wrong with either is kept for notes().
    void start(bool useTerminal, const std::string& socketPath);
    // Draws the last screen, restores the terminal, removes the socket.
    // True when there was a local console.
    bool end();

    LocalKeyboard& keyboard() { return keys_; }
    bool hasTerminal() const { return console_.active(); }
    const ConsoleServer& server() const { return server_; }
    // Lines for the sysop about the console (a TERM fallback, a socket that
    // could not be made), to print once the terminal is given back.
    const std::string& notes() const { return notes_; }

    // Rings the local console's bell (not an attached one's).
    void bell() { console_.bell(); }

    std::string shellRefusal() override;
    void release() override;
    void reclaim() override;

private:
    const CellScreen& screen_;
    Waiter& waiter_;
    const Clock& clock_;
    Console console_;
    std::unique_ptr<ConsoleRenderer> renderer_;
    std::unique_ptr<ConsoleKeyboard> consoleKeys_;
    ConsoleServer server_;
    KeyboardSet keys_;
    std::string notes_;
};

// The PC speaker as the sysop console's bell, for a sysop who asks for it:
// one bell at the start of every tone, so a page tune is heard at its rhythm.
class ConsoleBell final : public Speaker {
public:
    explicit ConsoleBell(SysopConsole& console) : console_(console) {}
    void tone(int) override { console_.bell(); }
    void off() override {}

private:
    SysopConsole& console_;
};

}  // namespace lantra::platform
