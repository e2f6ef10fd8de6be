// The door output's one way up to the BBS's text control codes: whoever
// interprets them (the door's control codes) plugs in here, once.
#pragma once

#include <cstdint>
#include <string>

namespace lantra::term {

class ControlExpander {
public:
    virtual ~ControlExpander() = default;
    // The text one character that is not part of a colour code stands for,
    // after the code's side effects (which may write through the output).
    virtual std::string expandControl(uint8_t ch) = 0;
    // The text a ^F or ^K code (code byte, character after it) stands for,
    // without the code's side effects; used to measure a centred line.
    virtual std::string controlText(uint8_t code, uint8_t ch) = 0;
    // No code is under way: printable characters (20h and up) then stand
    // for themselves and pass straight through.
    virtual bool controlIdle() const = 0;
    // While idle, whether a control character (below 20h) is a code; the
    // others stand for themselves and pass through with the text around
    // them. Taken as fixed for the expander's lifetime.
    virtual bool isControlCode(uint8_t ch) const { return ch < 0x20; }
};

}  // namespace lantra::term
