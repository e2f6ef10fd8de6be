// The door's local screen and keyboard served on a Unix socket, so the
// sysop can watch and steer a door that has no terminal (and one that has)
// from any terminal with lantra-console. The socket is made with mode 0600
// and removed when the server ends; a peer that is neither the door's user
// nor root is told why and refused. Every attached console gets the screen
// whenever it changed, and the keys of all of them come out of this
// keyboard as local keys. One descriptor (an epoll set) stands for the
// listener and all the consoles in the door's waits; a console that stops
// reading only misses screens, it never holds the door. At most
// kMaxConsoles are attached, and never so many that the door's own files
// (the write-back of EXITINFO.BBS above all) would find no descriptor: one
// more is refused with a message. When accept fails all the same (the
// process or the system out of descriptors), the listener rests a second
// rather than waking the door again at once.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lantra::platform {

// What is at a console socket's path: nothing, a door serving it, a socket
// left behind by a door that died, or something else in the way.
enum class ConsoleSocket { Absent, Live, Stale, NotASocket };
ConsoleSocket probeConsoleSocket(const std::string& path);

class ConsoleServer final : public LocalKeyboard {
public:
    static constexpr size_t kMaxConsoles = 8;
    // Descriptors left free for the door's own files whatever the consoles
    // take: the session record, its new copy, the log, one to spare.
    static constexpr int kKeptFree = 4;
    static constexpr int kAcceptRestMs = 1000;

    explicit ConsoleServer(const CellScreen& screen);
    ~ConsoleServer() override;
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // Listens on path (a name in the current directory works when the full
    // path is too long for a socket address). A live door already serving
    // there is left alone; a socket left behind by a dead one is replaced.
    // False, with the reason in error(), when it cannot.
    bool start(const std::string& path);
    // Closes every connection and removes the socket.
    void stop();
    bool serving() const { return listener_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    size_t consoles() const { return clients_.size(); }

    // Takes what waits: new consoles, keys, the rest of screens being sent.
    void pump();
    // Sends the screen to every console that has not seen it as it is.
    void sendScreens();

    // LocalKeyboard
    bool keyPressed() override;
    PcKey readKey() override;
    // Shift as the console that sent the last key read reported it.
    bool shiftHeld() const override { return lastShift_; }
    // WaitSource: the screen goes out before the door blocks; keys that
    // came meanwhile end the wait at once.
    void prepareWait() override;
    bool tookInput() const override { return tookInput_; }
    int pollFd() const override { return epoll_; }

private:
    struct Client {
        int fd = -1;
        std::string in, out;
        uint64_t sentGeneration = 0;
        bool sentAny = false;
        bool closing = false;  // refused: drop once the message is out
    };
    void accept();
    // Takes a connection that cannot be had for want of a descriptor, with
    // the one kept in reserve, to tell it so; then rests the listener.
    void acceptFailed(int error);
    void rest();
    void wake();
    bool descriptorsToSpare() const;
    void refuse(int fd, const std::string& why);
    void readFrom(Client& c);
    void flush(Client& c);
    void sendScreen(Client& c);
    void watchWrites(Client& c, bool want);
    void dropClosed();

    const CellScreen& screen_;
    int listener_ = -1;
    int epoll_ = -1;
    int reserve_ = -1;   // /dev/null, given up to refuse a connection
    int restTimer_ = -1; // timerfd: when the resting listener listens again
    bool resting_ = false;
    std::string path_, error_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::deque<console_link::SentKey> keys_;
    bool lastShift_ = false;
    bool tookInput_ = false;
};

// Several local keyboards as one: keys come in the order they are found,
// and which one gave the last key is remembered.
class KeyboardSet final : public LocalKeyboard {
public:
    void add(LocalKeyboard* keyboard) { keyboards_.push_back(keyboard); }
    bool keyPressed() override;
    PcKey readKey() override;
    TimeMs readyAt() const override;
    // Shift as the keyboard of the last key read reports it.
    bool shiftHeld() const override { return last_ && last_->shiftHeld(); }
    // The keyboard of the last key read; nullptr before the first.
    const LocalKeyboard* lastSource() const { return last_; }

private:
    std::vector<LocalKeyboard*> keyboards_;
    const LocalKeyboard* last_ = nullptr;
};

}  // namespace lantra::platform
