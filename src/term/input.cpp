#include "term/input.h"

#include <algorithm>

namespace lantra::term {

namespace {

using platform::TimeMs;

constexpr uint8_t kEsc = 0x1B;
// How long the caller's terminal gets to send the rest of a key sequence.
constexpr int kSequenceGapMs = 100;
// Local keys held aside while waiting for the caller; beyond that the wait
// gives up rather than poll without blocking.
constexpr size_t kHeldLimit = 16;
// Waits in a row that return without the clock moving and without a reason
// we can act on, before a wait is abandoned.
constexpr int kStallLimit = 2;

bool isUnstoredFunctionKey(uint8_t scan) { return (scan >= 0x3B && scan <= 0x41) || scan == 0x44; }

}  // namespace

bool Input::keyWaiting() {
    if (!state_.doorActive) return !localKeys_.empty() || keyboard_.keyPressed();
    session_->watch();
    pollLocal();
    pollRemote();
    const bool waiting = !localKeys_.empty() || !remoteKeys_.empty();
    session_->idle(waiting);
    return waiting;
}

void Input::pollLocal() {
    if (localKeys_.size() >= kBufferLimit) return;
    platform::PcKey key;
    if (!heldLocal_.empty()) {
        key = heldLocal_.front();
        heldLocal_.pop_front();
    } else if (keyboard_.keyPressed()) {
        key = keyboard_.readKey();
    } else {
        return;
    }
    if (key.ch != 0) {
        localKeys_.push_back(static_cast<char>(key.ch));
        return;
    }
    const uint8_t s = key.scan;
    if (!isUnstoredFunctionKey(s)) {
        if (s < kHotKeyCount && hotKeys[s] && hotKeysEnabled) {
            // A hot key runs with hot keys off and no output interruption.
            struct Restore {
                Input& input;
                StopKeys stopKeys;
                ~Restore() {
                    input.state_.stopKeys = std::move(stopKeys);
                    input.hotKeysEnabled = true;
                }
            } restore{*this, std::move(state_.stopKeys)};
            state_.stopKeys.clear();
            hotKeysEnabled = false;
            const HotKeyHandler handler = hotKeys[s];  // the table may change while it runs
            handler();
        } else if (s != 0x42 && s != 0x43) {
            localKeys_.push_back('\0');
            localKeys_.push_back(static_cast<char>(s));
        }
    }
    // F1..F10 show their status page, drawn afresh even when it is shown.
    if (s >= 0x3B && s <= 0x44 && !state_.userEditorActive) session_->showStatusPage(s - 0x3B + 1, true);
}

void Input::storeRemote(uint8_t b) { remoteKeys_.push_back(static_cast<char>(b)); }

void Input::pollRemote() {
    if (state_.localLogon || remoteKeys_.size() >= kBufferLimit || !fossil_.receiveReady()) return;
    const uint8_t b = fossil_.receiveByte();
    const auto extended = [this](uint8_t scan) {
        storeRemote(0);
        storeRemote(scan);
    };
    switch (b) {
    case 0x00: {
        const int next = remoteByteWithin(kSequenceGapMs);
        if (next >= 0) extended(static_cast<uint8_t>(next));
        break;
    }
    case kEsc: {
        const int next = remoteByteWithin(kSequenceGapMs);
        if (next < 0) {
            storeRemote(kEsc);
            break;
        }
        if (next != '[') {
            storeRemote(kEsc);
            storeRemote(static_cast<uint8_t>(next));
            break;
        }
        const int third = remoteByteUnbounded();
        switch (third) {
        case 'A': extended(0x48); break;
        case 'B': extended(0x50); break;
        case 'C': extended(0x4D); break;
        case 'D': extended(0x4B); break;
        case 'H': extended(0x47); break;
        case 'K': extended(0x4F); break;
        default:
            storeRemote(kEsc);
            storeRemote('[');
            if (third >= 0) storeRemote(static_cast<uint8_t>(third));
            break;
        }
        break;
    }
    case 0x01: extended(0x73); break;
    case 0x03: extended(0x51); break;
    case 0x06: extended(0x74); break;
    case 0x07: extended(0x53); break;
    case 0x12: extended(0x49); break;
    case 0x16: extended(0x52); break;
    case 0x7F: extended(0x53); break;
    default: storeRemote(b); break;
    }
}

bool Input::holdLocalKey() {
    if (heldLocal_.size() >= kHeldLimit || !keyboard_.keyPressed()) return false;
    heldLocal_.push_back(keyboard_.readKey());
    return true;
}

int Input::remoteByteWithin(int ms) {
    const TimeMs deadline = clock_.nowMs() + ms;
    int stalls = 0;
    for (;;) {
        if (fossil_.receiveReady()) return fossil_.receiveByte();
        const TimeMs before = clock_.nowMs();
        if (before >= deadline) return -1;
        waiter_.waitUntil(deadline);
        if (clock_.nowMs() == before && !fossil_.receiveReady() && !holdLocalKey() && ++stalls >= kStallLimit)
            return -1;
    }
}

int Input::remoteByteUnbounded() {
    int stalls = 0;
    for (;;) {
        if (fossil_.receiveReady()) return fossil_.receiveByte();
        // Nothing more can arrive: the line is gone or not being read.
        if (state_.localOnly || !fossil_.carrierDetect()) return -1;
        session_->watch();
        if (fossil_.receiveReady()) continue;
        const TimeMs before = clock_.nowMs();
        waiter_.waitUntil(session_->watchDeadline());
        if (clock_.nowMs() == before && !fossil_.receiveReady() && !holdLocalKey() && ++stalls >= kStallLimit)
            return -1;
    }
}

uint8_t Input::readKey() {
    if (!state_.doorActive) {
        lastFromLocal_ = true;
        if (!localKeys_.empty()) {
            const uint8_t k = static_cast<uint8_t>(localKeys_.front());
            localKeys_.erase(0, 1);
            return k;
        }
        while (!keyboard_.keyPressed()) idleWait(platform::kNever);
        const platform::PcKey key = keyboard_.readKey();
        if (key.ch == 0) localKeys_.push_back(static_cast<char>(key.scan));
        return key.ch;
    }
    while (!keyWaiting()) idleWait(platform::kNever);
    if ((pairPending_ && !remoteKeys_.empty()) || localKeys_.empty()) {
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

platform::PcKey Input::readLocalKey() {
    for (;;) {
        if (!heldLocal_.empty()) {
            const platform::PcKey key = heldLocal_.front();
            heldLocal_.pop_front();
            return key;
        }
        if (keyboard_.keyPressed()) return keyboard_.readKey();
        session_->watch();
        // The caller's bytes go on arriving: into their buffer as usual, or
        // lost once it is full, so a ready line never keeps the wait awake.
        while (!state_.localLogon && fossil_.receiveReady()) {
            if (remoteKeys_.size() < kBufferLimit) {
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
        const uint8_t k = readKey();
        if (k == 0) readKey();
        if (keys.find(static_cast<char>(k)) != std::string_view::npos) return k;
    }
}

void Input::idleWait(platform::TimeMs deadline) {
    // A key held aside during a wait for the caller is already out of the
    // keyboard: the waiter would not wake for it, so the next poll takes it.
    if (!heldLocal_.empty()) return;
    deadline = std::min(deadline, session_->watchDeadline());
    waiter_.waitUntil(deadline);
}

void Input::pushBack(uint8_t key, bool local) {
    std::string& buffer = local ? localKeys_ : remoteKeys_;
    buffer.insert(buffer.begin(), static_cast<char>(key));
}

}  // namespace lantra::term
