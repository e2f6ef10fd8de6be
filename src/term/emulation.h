// Local screen emulation: the AVATAR stage early in the output pipeline
// (collects AVATAR commands, carries them out locally, passes them on to the
// caller unchanged) and the ANSI interpreter at its end, through which every
// character reaches the local screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "term/avatar.h"
#include "term/state.h"

namespace lantra::term {

class AvatarStage {
public:
    // Where the stage's results go: the caller's line, and the door output
    // itself for a repeated pattern.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Remote bytes of a completed command.
        virtual void sendRemote(std::string_view bytes) = 0;
        // ^V ^Y: the pattern is written through the door output.
        virtual void writeThroughOutput(std::string_view text) = 0;
    };

    AvatarStage(TermState& state, platform::CellScreen& screen, Sink& sink)
        : state_(state), screen_(screen), sink_(sink) {}
    // One character in; the text to pass on (empty while a command is
    // being collected).
    std::string feed(uint8_t ch);
    bool collecting() const { return !seq_.empty(); }
    // Bytes that open a command (^L, ^V, ^Y); anything else passes straight
    // through while nothing is being collected.
    static bool startsCommand(uint8_t ch) {
        return ch == avatar::kClearScreen || ch == avatar::kCommand || ch == avatar::kRepeatChar;
    }

private:
    void execute();
    void send(std::string_view bytes);
    int lastRow() const;
    TermState& state_;
    platform::CellScreen& screen_;
    Sink& sink_;
    std::string seq_;
    int repeatDepth_ = 0;  // ^V ^Y patterns being written out
};

class LocalAnsi {
public:
    LocalAnsi(TermState& state, platform::CellScreen& screen) : state_(state), screen_(screen) {}
    void feed(uint8_t ch);
    // Feeds bytes as feed() does each. With stopAtWrap, stops after the
    // first character drawn in the last column that moved the cursor down
    // to the next line (not one that scrolled the screen up) and sets
    // wrapped. Returns the bytes taken.
    size_t feedText(std::string_view bytes, bool stopAtWrap, bool& wrapped);
    // Writes a character on the local screen, honouring AVATAR insert mode.
    void putChar(uint8_t ch);
    bool inSequence() const { return escape_; }

private:
    void finish(uint8_t final);
    TermState& state_;
    platform::CellScreen& screen_;
    bool escape_ = false;
    bool bracket_ = false;
    int count_ = 0;  // parameters seen; above 100 the rest are dropped
    std::array<uint8_t, 100> params_{};  // valid up to count_
    int savedCol_ = 1, savedRow_ = 1;
};

// PC colour number <-> ANSI colour digit (the table is its own inverse).
inline constexpr std::array<uint8_t, 8> kColourMap{0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace lantra::term
