// The sysop's terminal keys as PC keys. Curses decodes what the terminfo
// entry of $TERM lists; whatever it passes on as plain characters is read
// here against the fixed forms terminals actually send (xterm, VT220, rxvt,
// the Linux console, ANSI-BBS), so a wrong TERM (xterm-256color inside tmux)
// still gives End and F1 rather than Escape and letters. Escape followed at
// once by a letter or digit is Alt with it; an Escape with nothing after it
// stands alone; a sequence not known is dropped whole. A terminal does not
// report Shift on its own, but Escape and a capital letter is Alt-Shift:
// that key counts as typed with Shift held.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/keyboard.h"

namespace lantra::platform {

// Scan code of Alt with a character (letters, digits, "-", "="), 0 if none.
uint8_t altScanCode(char32_t ch);
// PC key for a typed character: ASCII as itself (DEL as Backspace), other
// characters as their code page 437 byte; nothing when there is none.
std::optional<PcKey> decodeCharacter(char32_t ch);
// The Alt form of an extended key (cursor block, F1-F12); the key itself
// when it has none.
PcKey withAlt(PcKey key);

class KeyDecoder {
public:
    // A key curses decoded (as a PC key), or nothing for one without a PC
    // counterpart.
    void decodedKey(std::optional<PcKey> key);
    void character(char32_t ch);
    // No more input waiting: a lone Escape is a key of its own, and an
    // Escape-O alone is Alt-O.
    void idle();
    bool ready() const { return !keys_.empty(); }
    // An Escape or a sequence is still open.
    bool pending() const { return state_ != State::Ground; }
    PcKey take();
    // Shift was held with the key taken last.
    bool lastShifted() const { return lastShifted_; }

private:
    enum class State { Ground, Escape, Csi, Ss3, LinuxF };
    static constexpr size_t kMaxSequence = 16;
    void csiFinal(char32_t final);
    void ss3Final(char32_t final);
    void push(std::optional<PcKey> key, bool shifted = false);
    void ground(char32_t ch);

    State state_ = State::Ground;
    std::string params_;
    bool overlong_ = false;
    std::deque<PcKey> keys_;
    std::deque<bool> shifted_;  // one for each of keys_
    bool lastShifted_ = false;
};

}  // namespace lantra::platform
