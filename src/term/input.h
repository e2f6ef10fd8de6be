// Key input from both sides: the sysop's local keyboard and the caller's
// line merged into one stream of PC key codes (an extended key is 00h then
// its scan code), the caller's ANSI cursor sequences and control keys
// translated, the sysop's hot keys dispatched, and the door's periodic
// checks run on every poll. Waiting for a key blocks in the platform
// waiter, never spins.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/waiter.h"
#include "term/fossil.h"
#include "term/session_events.h"
#include "term/state.h"

namespace lantra::term {

using HotKeyHandler = std::function<void()>;

class Input {
public:
    static constexpr size_t kBufferLimit = 250;
    static constexpr int kHotKeyCount = 151;

    Input(TermState& state, Fossil& fossil, platform::LocalKeyboard& keyboard, platform::Waiter& waiter,
          const platform::Clock& clock, const SessionLink& session)
        : state_(state), fossil_(fossil), keyboard_(keyboard), waiter_(waiter), clock_(clock), session_(session) {}

    // Polls both sides and runs the session's checks; true when a key
    // waits. The checks may end the program (halt unwinds from here), and
    // so may every read and wait below.
    bool keyWaiting();
    // Waits for and returns the next key byte.
    uint8_t readKey();
    void flushKeys();
    // ReadKey until the key is in keys (an extended key counts as 00h).
    uint8_t waitForKeys(std::string_view keys);

    // Waits for a key of the local keyboard alone (the caller's keys stay
    // where they are), running the door watch meanwhile.
    platform::PcKey readLocalKey();

    // Blocks until input may be ready or the deadline (or the door watch's
    // own next deadline) comes.
    void idleWait(platform::TimeMs deadline);

    // Where the last key came from, and putting one back in front of its
    // buffer (used by the stop keys of the output side).
    bool lastFromLocal() const { return lastFromLocal_; }
    void pushBack(uint8_t key, bool local);

    std::array<HotKeyHandler, kHotKeyCount> hotKeys{};
    bool hotKeysEnabled = true;

    const platform::LocalKeyboard& keyboard() const { return keyboard_; }
    const std::string& localKeys() const { return localKeys_; }
    const std::string& remoteKeys() const { return remoteKeys_; }

private:
    void pollLocal();
    void pollRemote();
    // Waits up to ms for a byte from the caller; -1 when none came.
    int remoteByteWithin(int ms);
    // Waits for a byte from the caller without a time limit, running the
    // door watch meanwhile; -1 once none can come any more.
    int remoteByteUnbounded();
    void storeRemote(uint8_t b);
    // A local key that keeps a wait from blocking is taken out of the
    // keyboard and held, to be handled in order by the next poll.
    bool holdLocalKey();

    TermState& state_;
    Fossil& fossil_;
    platform::LocalKeyboard& keyboard_;
    platform::Waiter& waiter_;
    const platform::Clock& clock_;
    const SessionLink& session_;
    std::string localKeys_;
    std::string remoteKeys_;
    std::deque<platform::PcKey> heldLocal_;
    bool pairPending_ = false;
    bool lastFromLocal_ = true;
};

}  // namespace lantra::term
