// The sysop's local keyboard, in PC terms: an ordinary key is its character,
// an extended key is character 0 with its PC scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/clock.h"
#include "platform/waiter.h"

namespace lantra::platform {

struct PcKey {
    uint8_t ch = 0;    // 0: extended key, see scan
    uint8_t scan = 0;
    bool operator==(const PcKey&) const = default;
};

// Scan codes used across the program.
namespace scan {
inline constexpr uint8_t ShiftTab = 0x0F, AltQ = 0x10, AltW = 0x11, AltE = 0x12, AltR = 0x13, AltT = 0x14,
                         AltY = 0x15, AltU = 0x16, AltI = 0x17, AltO = 0x18, AltP = 0x19, AltA = 0x1E,
                         AltS = 0x1F, AltD = 0x20, AltF = 0x21, AltG = 0x22, AltH = 0x23, AltJ = 0x24,
                         AltK = 0x25, AltL = 0x26, AltZ = 0x2C, AltX = 0x2D, AltC = 0x2E, AltV = 0x2F,
                         AltB = 0x30, AltN = 0x31, AltM = 0x32, F1 = 0x3B, F10 = 0x44, Home = 0x47,
                         Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50,
                         PgDn = 0x51, Ins = 0x52, Del = 0x53, AltF1 = 0x68, AltF10 = 0x71, CtrlLeft = 0x73,
                         CtrlRight = 0x74, CtrlPgDn = 0x76, CtrlPgUp = 0x84;
}  // namespace scan

class LocalKeyboard : public WaitSource {
public:
    virtual bool keyPressed() = 0;
    // Only called after keyPressed() said yes.
    virtual PcKey readKey() = 0;
    // Whether a Shift key was held with the key read last.
    virtual bool shiftHeld() const { return false; }
    virtual bool scrollLock() const { return false; }
};

// No local keyboard (the local screen is headless).
class NullKeyboard final : public LocalKeyboard {
public:
    bool keyPressed() override { return false; }
    PcKey readKey() override { return {}; }
};

// Keys that become pressed at given clock times; for tests.
class ScriptedKeyboard final : public LocalKeyboard {
public:
    explicit ScriptedKeyboard(const Clock& clock) : clock_(clock) {}
    void press(PcKey key, TimeMs at = 0, bool shift = false);
    // Ordinary characters, all pressed at time at.
    void type(std::string_view text, TimeMs at = 0);
    bool keyPressed() override;
    PcKey readKey() override;
    TimeMs readyAt() const override;
    bool scrollLock() const override { return scrollLock_; }
    bool shiftHeld() const override { return lastShift_; }
    void setScrollLock(bool on) { scrollLock_ = on; }
    bool empty() const { return keys_.empty(); }

private:
    struct Timed {
        TimeMs at;
        PcKey key;
        bool shift = false;
    };
    const Clock& clock_;
    std::deque<Timed> keys_;
    bool scrollLock_ = false;
    bool lastShift_ = false;
};

}  // namespace lantra::platform
