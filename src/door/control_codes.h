// The BBS's text control codes in everything written through the door
// output: ^F and ^K followed by a character stand for a piece of the
// caller's or the system's data, ^K[ sets a colour, ^K] shows a prompt, ^K!
// shows a display file, ^X runs a command line (when CONFIG.RA allows it),
// ^A waits for Enter, ^W waits a second and ^G beeps the caller. The
// pending flags and collectors carry over from one write to the next, so a
// code split across writes still works.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/display_file.h"
#include "door/prompts.h"
#include "door/records.h"
#include "platform/files.h"
#include "term/terminal.h"

namespace lantra::door {

// Eight characters, "X" for a set bit and "-" for a clear one, bit 0 first.
std::string flagString(uint8_t flags);

class ControlCodes final : public term::ControlExpander {
public:
    // A ^K! file name or a ^X command line holds at most this much: a text
    // of the longest length, so a command line with a full comment fits.
    static constexpr size_t kCollectLimit = 255;
    // Prompts shown by codes inside prompts shown by codes...
    static constexpr int kMaxPromptNesting = 4;

    ControlCodes(term::Terminal& terminal, platform::DosFiles& files, CodeHost& host);
    ~ControlCodes() override;
    ControlCodes(const ControlCodes&) = delete;
    ControlCodes& operator=(const ControlCodes&) = delete;

    // Plugs the interpreter into the door output; the destructor takes it
    // out again.
    void install();

    // The text to show for one character that is not part of a colour
    // code, after the code's side effects; often empty.
    std::string expandCode(uint8_t ch);
    // The text a ^F or ^K code stands for, without side effects (for
    // measuring a centred line).
    std::string codeText(uint8_t code, uint8_t ch);

    std::string expandControl(uint8_t ch) override { return expandCode(ch); }
    std::string controlText(uint8_t code, uint8_t ch) override { return codeText(code, ch); }
    bool controlIdle() const override;
    bool isControlCode(uint8_t ch) const override;

    DisplayFiles& displayFiles() { return display_; }
    bool collecting() const { return collector_ != Collector::None; }
    bool pending() const { return fPending_ || kPending_; }

private:
    enum class Collector { None, FileName, Command, Colour, Prompt };

    std::string fCode(uint8_t ch, bool effects);
    std::string kCode(uint8_t ch, bool effects);
    // A prompt shown in place of a code: through the door output, so its
    // colour code takes effect. Measured, it is its visible text.
    std::string promptCode(int number, bool effects);
    std::string showText(const std::string& text, bool effects);
    std::string onOff(bool on, bool effects) { return promptCode(on ? prompt::kYes : prompt::kNo, effects); }
    std::string prompt(int number) const { return host_.prompt(number); }
    std::string date(const std::string& mmddyy) const { return host_.formatDate(mmddyy); }
    std::string msgInfoWord(size_t offset) const;
    std::string userCount() const;
    std::string groupName(char kind, uint16_t group) const;
    void runCommand(const std::string& commandLine);
    void delay(int ms);

    term::Terminal& term_;
    platform::DosFiles& files_;
    CodeHost& host_;
    DisplayFiles display_;
    bool installed_ = false;

    bool fPending_ = false, kPending_ = false;
    Collector collector_ = Collector::None;
    std::string collected_;
    int promptDepth_ = 0;
};

}  // namespace lantra::door
