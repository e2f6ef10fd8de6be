// Local screen emulation: the AVATAR stage early in the output pipeline
// (collects AVATAR commands, carries them out locally, passes them on to the
// caller unchanged) and the ANSI interpreter at its end, through which every
// character reaches the local screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "term/avatar.h"
#include "term/byte_stops.h"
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

// Where the ANSI interpreter stands between bytes: the sequence under way
// and the cursor it saved.
struct AnsiParse {
    bool escape = false;
    bool bracket = false;
    int count = 0;  // parameters seen; above 100 the rest are dropped
    std::array<uint8_t, 100> params{};  // valid up to count
    int savedCol = 1, savedRow = 1;
};

// The ANSI interpreter, on the screen itself or on its CursorOnly view.
// With a state it keeps the caller's colours there (and notes on the tape
// each colour it read from it); without one it is drawing output again
// that has already gone, and reads those colours back from the tape.
// Where feeding text stops early: after a character that wrapped its line
// (moved the cursor down to the next without scrolling), after a colour
// sequence that leaves the caller's colours unknown (a reset), after one of
// the glyphs.
struct FeedStops {
    bool wrap = false;
    bool colours = false;
    const ByteStops* glyphs = nullptr;
    // The glyphs and every byte the interpreter acts on (see actsOn): the
    // bytes at which a run of drawn text ends. Null without glyphs.
    const ByteStops* runEnds = nullptr;
};
// Why it stopped (a character may both wrap and be a glyph).
struct FeedStop {
    bool wrapped = false;
    bool colours = false;
    bool glyph = false;
    bool any() const { return wrapped || colours || glyph; }
};

// The caller's colours an interpreter read as the output went, in order.
struct ColourTape {
    std::vector<uint8_t> colours;
    size_t next = 0;  // the next to read back
};

template <class Screen>
class AnsiInterpreter {
public:
    using Tape = ColourTape;
    AnsiInterpreter(TermState* state, Screen& screen, AnsiParse& parse, Tape* tape = nullptr)
        : state_(state), screen_(screen), p_(parse), tape_(tape) {}
    void feed(uint8_t ch);
    // Feeds bytes as feed() does each. With stopAtWrap, stops after the
    // first character drawn in the last column that moved the cursor down
    // to the next line (not one that scrolled the screen up) and sets
    // wrapped. Returns the bytes taken.
    size_t feedText(std::string_view bytes, bool stopAtWrap, bool& wrapped);
    size_t feedText(std::string_view bytes, const FeedStops& stops, FeedStop& why);
    // The bytes that are not simply drawn where no sequence is open.
    static bool actsOn(uint8_t ch);

private:
    void sequenceByte(uint8_t ch);
    // The bytes from text[i] on as far as the sequence under way goes (up
    // to n); where it ended.
    size_t sequenceBytes(const uint8_t* text, size_t i, size_t n);
    void finish(uint8_t final);
    bool insertMode() const { return state_ && state_->avatarInsert; }
    uint8_t callerColour();
    TermState* state_;
    Screen& screen_;
    AnsiParse& p_;
    Tape* tape_;
    bool coloured_ = false;  // a colour sequence was carried out
};

// The ANSI interpreter at the end of the output, through which every
// character reaches the local screen. As the output goes only the cursor
// and the colour move (all the caller's output needs of the local screen);
// the bytes are kept and drawn on the cells when anything reads or changes
// the screen, or when too many wait. Kept are only the bytes since the last
// point after which the window has been cleared or scrolled its height:
// nothing drawn before it shows.
class LocalAnsi final : private platform::CellScreen::DeferredCells {
public:
    LocalAnsi(TermState& state, platform::CellScreen& screen);
    ~LocalAnsi() override;
    LocalAnsi(const LocalAnsi&) = delete;
    LocalAnsi& operator=(const LocalAnsi&) = delete;

    using Interpreter = AnsiInterpreter<platform::CellScreen>;
    void feed(uint8_t ch);
    size_t feedText(std::string_view bytes, bool stopAtWrap, bool& wrapped);
    size_t feedText(std::string_view bytes, const FeedStops& stops, FeedStop& why);
    bool inSequence() const { return parse_.escape; }
    // Bytes held back for the cells.
    size_t heldBytes() const { return held_.size(); }
    // Held back bytes are drawn once there are more than this.
    static constexpr size_t kHeldLimit = 64u << 10;

private:
    using Tape = ColourTape;
    // Where drawing the held bytes again may begin.
    struct Mark {
        size_t at = 0;  // in held_
        AnsiParse parse;
        int col = 1, row = 1;
        uint8_t attr = 7;
        size_t tapeAt = 0;
        uint64_t scrolledUp = 0, scrolledDown = 0;
    };
    Mark markHere() const;
    // Drawing held back for the next bytes; false when they must be drawn
    // at once.
    bool holdBack();
    void afterHeld(size_t taken, const char* bytes);
    void bringUpToDate() override;

    TermState& state_;
    platform::CellScreen& screen_;
    platform::CellScreen::CursorOnly cursor_;
    AnsiParse parse_;
    std::string held_;
    Tape tape_;
    Mark start_;  // held_ is drawn from here
    Mark next_;   // where start_ moves once nothing before it shows
};

// PC colour number <-> ANSI colour digit (the table is its own inverse).
inline constexpr std::array<uint8_t, 8> kColourMap{0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace lantra::term
