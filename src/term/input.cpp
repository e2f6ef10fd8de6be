#include "term/input.h"

#include <algorithm>
#include <utility>

#include "term/timer.h"

namespace lantra::term {

namespace {

// Bytes from the caller decoded in one poll at most: enough for any key
// sequence, few enough that a flood of junk cannot hold the poll.
constexpr int kDecodeBudget = 64;
// The most one received byte can add to the key buffer: two characters
// of a broken UTF-8 sequence, each completing ESC and an extended key.
constexpr size_t kMostPerByte = 6;
// Local keys held aside while a send waits for the caller's line; beyond
// that the keyboard keeps the rest.
constexpr size_t kHeldLimit = 16;

bool isUnstoredFunctionKey(uint8_t scan) { return (scan >= 0x3B && scan <= 0x41) || scan == 0x44; }

}  // namespace

bool Input::keyWaiting() {
    if (!state_.doorActive) return !localKeys_.empty() || !heldLocal_.empty() || keyboard_.keyPressed();
    session_->watch();
    pollLocal();
    pollRemote();
    // While the sysop works on the local screen alone, keys the caller
    // typed before wait for the caller's side and never reach the sysop's
    // tools.
    const bool waiting = !localKeys_.empty() || (!remoteKeys_.empty() && !state_.localOnly);
    session_->idle(waiting);
    return waiting;
}

void Input::bindHotKey(uint8_t scan, HotKeyHandler handler) {
    if (scan < kHotKeyCount) hotKeys_[scan] = std::move(handler);
}

HotKeyHandler Input::takeHotKey(uint8_t scan) {
    if (scan >= kHotKeyCount) return nullptr;
    return std::exchange(hotKeys_[scan], nullptr);
}

const HotKeyHandler& Input::hotKey(uint8_t scan) const {
    static const HotKeyHandler kNone;
    return scan < kHotKeyCount ? hotKeys_[scan] : kNone;
}

void Input::pollLocal() {
    if (localKeys_.size() >= kBufferLimit) return;
    const std::optional<platform::PcKey> next = nextLocalKey();
    if (!next) return;
    const platform::PcKey key = *next;
    if (key.ch != 0) {
        localKeys_.push_back(static_cast<char>(key.ch));
        return;
    }
    const uint8_t s = key.scan;
    if (!isUnstoredFunctionKey(s)) {
        if (s < kHotKeyCount && hotKeys_[s] && hotKeysEnabled_) {
            // A hot key runs with hot keys off and no output interruption.
            struct Restore {
                Input& input;
                ~Restore() { input.hotKeysEnabled_ = true; }
            } restore{*this};
            const StopKeysPaused stopKeys(state_.stopKeys);
            hotKeysEnabled_ = false;
            const HotKeyHandler handler = hotKeys_[s];  // the table may change while it runs
            handler();
        } else if (s != 0x42 && s != 0x43) {
            localKeys_.push_back('\0');
            localKeys_.push_back(static_cast<char>(s));
        }
    }
    // F1..F10 show their status page, drawn afresh even when it is shown.
    if (s >= 0x3B && s <= 0x44 && !statusPagesHeld_) session_->showStatusPage(s - 0x3B + 1, true);
}

void Input::RemoteStore::key(platform::PcKey key) {
    std::string& keys = input_.remoteKeys_;
    if (key.ch == 0) keys.push_back('\0');
    keys.push_back(static_cast<char>(key.ch == 0 ? key.scan : key.ch));
}

void Input::RemoteStore::cursorReport(int row, int col) { input_.cursorReport_ = CursorReport{row, col}; }

void Input::pollRemote() {
    if (state_.localLogon) return;
    // Whole sequences are read while they are there; a key ends the poll.
    for (int budget = kDecodeBudget; budget > 0 && remoteKeys_.size() + kMostPerByte <= kBufferLimit; --budget) {
        if (!fossil_.receiveReady()) {
            // Nothing more has come: a lone ESC or 00h may be settled now.
            decoder_.timeOut(clock_.nowMs(), remoteStore_);
            return;
        }
        const size_t before = remoteKeys_.size();
        feedRemote(fossil_.receiveByte());
        if (remoteKeys_.size() != before) return;
    }
}

void Input::feedRemote(uint8_t b) {
    const platform::TimeMs now = clock_.nowMs();
    if (!state_.utf8) {
        decoder_.feed(b, now, remoteStore_);
        return;
    }
    // A UTF-8 terminal's characters become code page 437 before they are keys.
    typed_.clear();
    charset_.decode(b, typed_);
    for (char c : typed_) decoder_.feed(static_cast<uint8_t>(c), now, remoteStore_);
}

uint8_t Input::readKey() {
    if (!state_.doorActive) {
        lastFromLocal_ = true;
        if (!localKeys_.empty()) {
            const uint8_t k = static_cast<uint8_t>(localKeys_.front());
            localKeys_.erase(0, 1);
            return k;
        }
        std::optional<platform::PcKey> next;
        while (!(next = nextLocalKey())) idleWait(platform::kNever);
        const platform::PcKey key = *next;
        if (key.ch == 0) localKeys_.push_back(static_cast<char>(key.scan));
        return key.ch;
    }
    while (!keyWaiting()) idleWait(platform::kNever);
    if (!state_.localOnly && ((pairPending_ && !remoteKeys_.empty()) || localKeys_.empty())) {
        const uint8_t k = static_cast<uint8_t>(remoteKeys_.front());
        remoteKeys_.erase(0, 1);
        pairPending_ = k == 0 && !remoteKeys_.empty();
        lastFromLocal_ = false;
        return k;
    }
    const uint8_t k = static_cast<uint8_t>(localKeys_.front());
    localKeys_.erase(0, 1);
    lastFromLocal_ = true;
    return k;
}

bool Input::localKeyWaiting() {
    if (!state_.doorActive) return !localKeys_.empty() || keyboard_.keyPressed();
    session_->watch();
    pollLocal();
    const bool waiting = !localKeys_.empty();
    session_->idle(waiting);
    return waiting;
}

platform::PcKey Input::readPcKey() {
    const uint8_t k = readKey();
    if (k != 0) return platform::PcKey{k, 0};
    return platform::PcKey{0, readKey()};
}

std::optional<platform::PcKey> Input::waitKey(const Timer& timer, IdleAnimation* animation) {
    for (;;) {
        if (keyWaiting()) return readPcKey();
        if (waitEnded_ || timerExpired(clock_, timer)) {
            waitEnded_ = false;
            return std::nullopt;
        }
        platform::TimeMs due = timerDueMs(timer);
        if (held_) held_->sendHeld();
        if (animation && animation->active()) {
            animation->step();
            due = std::min(due, animation->nextFrameDue());
        }
        if (held_) due = std::min(due, held_->heldDue());
        // Sleep until a key, the time-out or the next frame.
        if (!keyWaiting() && !waitEnded_) idleWait(due);
    }
}

std::optional<Input::CursorReport> Input::takeCursorReport() {
    std::optional<CursorReport> report;
    report.swap(cursorReport_);
    return report;
}

std::optional<platform::PcKey> Input::nextLocalKey() {
    if (!heldLocal_.empty()) {
        const platform::PcKey key = heldLocal_.front();
        heldLocal_.pop_front();
        return key;
    }
    if (keyboard_.keyPressed()) return keyboard_.readKey();
    return std::nullopt;
}

bool Input::holdLocalKey() {
    if (heldLocal_.size() >= kHeldLimit || !keyboard_.keyPressed()) return false;
    heldLocal_.push_back(keyboard_.readKey());
    return true;
}

platform::PcKey Input::readLocalKey() {
    for (;;) {
        if (const std::optional<platform::PcKey> key = nextLocalKey()) return *key;
        session_->watch();
        // The caller's bytes go on arriving: into their buffer as usual, or
        // lost once it is full, so a ready line never keeps the wait awake.
        while (!state_.localLogon && fossil_.receiveReady()) {
            if (remoteKeys_.size() + kMostPerByte <= kBufferLimit) {
                pollRemote();
            } else {
                fossil_.receiveByte();
            }
        }
        idleWait(platform::kNever);
    }
}

void Input::flushKeys() {
    while (keyWaiting()) readKey();
}

uint8_t Input::waitForKeys(std::string_view keys) {
    for (;;) {
        const uint8_t k = readPcKey().ch;
        if (keys.find(static_cast<char>(k)) != std::string_view::npos) return k;
    }
}

void Input::idleWait(platform::TimeMs deadline) {
    // A key held aside during a send is already out of the keyboard: the
    // waiter would not wake for it, so the next poll takes it.
    if (!heldLocal_.empty()) return;
    deadline = std::min(deadline, session_->watchDeadline());
    // A lone ESC from the caller becomes the Escape key once its wait is up.
    deadline = std::min(deadline, decoder_.deadline());
    waiter_.waitUntil(deadline);
}

void Input::pushBack(uint8_t key, bool local) {
    std::string& buffer = local ? localKeys_ : remoteKeys_;
    buffer.insert(buffer.begin(), static_cast<char>(key));
}

}  // namespace lantra::term
