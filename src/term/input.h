// Key input from both sides: the sysop's local keyboard and the caller's
// line merged into one stream of PC key codes, the caller's escape
// sequences and control keys decoded (term/remote_keys.h), the sysop's hot
// keys dispatched, and the door's periodic checks run on every poll. Keys
// come as values (readPcKey, waitKey); readKey() gives the same stream a
// byte at a time (an extended key is 00h, then its scan code). Waiting for
// a key blocks in the platform waiter, never spins.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/utf8.h"
#include "platform/waiter.h"
#include "term/fossil.h"
#include "term/remote_keys.h"
#include "term/session_events.h"
#include "term/state.h"

namespace lantra::term {

using HotKeyHandler = std::function<void()>;

// What runs while a wait for a key has nothing to do: the main screen's and
// the menus' animations.
class IdleAnimation {
public:
    virtual ~IdleAnimation() = default;
    // An inactive animation is neither stepped nor waited for.
    virtual bool active() const { return true; }
    // Draws the frame that is due, if any; returns at once otherwise.
    virtual void step() = 0;
    // Clock time of the next frame.
    virtual platform::TimeMs nextFrameDue() const = 0;
};

// Output held back from the caller while the line had no room for it (the
// output device's frames, term/output.h): a wait for a key sends it on as
// the line makes room.
class HeldOutput {
public:
    virtual ~HeldOutput() = default;
    // Clock time at which sendHeld() has something to send; kNever when
    // nothing is held.
    virtual platform::TimeMs heldDue() = 0;
    // Sends what is due of it, if anything.
    virtual void sendHeld() = 0;
};

struct Timer;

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
    // Waits for and returns the next key, an extended key in one piece.
    platform::PcKey readPcKey();
    // The next key, or nothing once timer has run out; animation
    // (when given) steps meanwhile. The one wait with a time-out.
    std::optional<platform::PcKey> waitKey(const Timer& timer, IdleAnimation* animation = nullptr);
    // What waitKey sends on while it waits (set once by the output device).
    void setHeldOutput(HeldOutput* held) { held_ = held; }
    // Ends the wait for a key under way (or the next one) with no key, as
    // if its time had run out: what interrupted it has its own key.
    void endWait() { waitEnded_ = true; }
    void flushKeys();
    // Polls the local keyboard alone (hot keys run) and runs the door
    // checks, leaving the caller's line to whoever reads it byte by byte.
    bool localKeyWaiting();
    // ReadKey until the key is in keys (an extended key counts as 00h).
    uint8_t waitForKeys(std::string_view keys);

    // Waits for a key of the local keyboard alone (the caller's keys stay
    // where they are), running the door watch meanwhile.
    platform::PcKey readLocalKey();

    // Blocks until input may be ready or the deadline (or the door watch's
    // own next deadline) comes.
    void idleWait(platform::TimeMs deadline);

    // The last cursor position the caller's terminal reported (answer to
    // ESC[6n), taken once.
    struct CursorReport {
        int row = 0, col = 0;
    };
    std::optional<CursorReport> takeCursorReport();

    // Where the last key came from, and putting one back in front of its
    // buffer (used by the stop keys of the output side).
    bool lastFromLocal() const { return lastFromLocal_; }
    // A local key that keeps a wait from blocking is taken out of the
    // keyboard and held, to be handled in order by the next poll; false
    // when there is none or no room to hold it.
    bool holdLocalKey();
    void pushBack(uint8_t key, bool local);

    // The hot-key table: a handler per extended key of the local keyboard,
    // run as the key comes in instead of being stored (door/hot_keys binds
    // the sysop's keys and lends them out). Scan codes past the table are
    // ignored.
    void bindHotKey(uint8_t scan, HotKeyHandler handler);
    // Takes the key's handler off the table and hands it over.
    HotKeyHandler takeHotKey(uint8_t scan);
    const HotKeyHandler& hotKey(uint8_t scan) const;
    void clearHotKeys() { hotKeys_.fill(nullptr); }
    // Off while a hot key runs, and while the session is handed back.
    bool hotKeysEnabled() const { return hotKeysEnabled_; }
    void setHotKeysEnabled(bool on) { hotKeysEnabled_ = on; }
    // Held while a full-screen tool of the sysop's has rows 24 and 25: the
    // function keys and the sysop's keys leave the status line's page as
    // it is.
    bool statusPagesHeld() const { return statusPagesHeld_; }
    void holdStatusPages(bool held) { statusPagesHeld_ = held; }

    const platform::LocalKeyboard& keyboard() const { return keyboard_; }
    const std::string& localKeys() const { return localKeys_; }
    const std::string& remoteKeys() const { return remoteKeys_; }

private:
    std::array<HotKeyHandler, kHotKeyCount> hotKeys_{};
    bool hotKeysEnabled_ = true;
    bool statusPagesHeld_ = false;

    void pollLocal();
    void pollRemote();
    // A held key first, then the keyboard's.
    std::optional<platform::PcKey> nextLocalKey();
    // One byte from the caller's line, in the caller's character set.
    void feedRemote(uint8_t b);

    // Decoded caller keys land in remoteKeys_.
    class RemoteStore final : public RemoteKeySink {
    public:
        explicit RemoteStore(Input& input) : input_(input) {}
        void key(platform::PcKey key) override;
        void cursorReport(int row, int col) override;

    private:
        Input& input_;
    };

    TermState& state_;
    Fossil& fossil_;
    platform::LocalKeyboard& keyboard_;
    platform::Waiter& waiter_;
    const platform::Clock& clock_;
    const SessionLink& session_;
    std::string localKeys_;
    std::string remoteKeys_;
    platform::Utf8Decoder charset_;
    std::string typed_;
    RemoteKeyDecoder decoder_;
    RemoteStore remoteStore_{*this};
    std::optional<CursorReport> cursorReport_;
    std::deque<platform::PcKey> heldLocal_;
    bool pairPending_ = false;
    bool waitEnded_ = false;
    HeldOutput* held_ = nullptr;
    bool lastFromLocal_ = true;
};

}  // namespace lantra::term
