// The sysop's local console on a real terminal, through ncurses (wide
// characters): the local screen painted from a CellScreen in code page 437
// glyphs and PC colours, and the terminal's keys read as PC keys.
//
// Console owns the curses session. The door decides whether to have one at
// all (not when the caller's line is the process's own standard input and
// output). ncurses keeps its current screen in library globals; every
// Console operation selects its own screen first, so a Console can be made
// afresh in a test. The terminal is restored by endSession() and the
// destructor.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/waiter.h"

struct screen;  // ncurses' SCREEN

namespace lantra::platform {

struct CursesLibrary;

class Console {
public:
    Console() = default;
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Starts curses on the controlling terminal (/dev/tty) with $TERM.
    // False when there is no terminal or curses cannot drive it, with the
    // reason in failure().
    bool startSession();
    // Starts curses on the given descriptors (they stay the caller's) with
    // a terminal type (nullptr: $TERM). A $TERM that this system does not
    // know, or none, falls back to the common xterm and ANSI types, and
    // fallbackNote() says so.
    bool startSession(int inFd, int outFd, const char* termType);
    const std::string& fallbackNote() const { return fallbackNote_; }
    // Why the last startSession() failed: no terminal, curses not loaded
    // (the loader's reason), or no terminal type it could draw with.
    const std::string& failure() const { return failure_; }
    // Restores the terminal and ends curses; nothing when not started.
    void endSession();
    bool active() const { return screen_ != nullptr; }

    // Around a program that uses the terminal itself: leaves curses mode,
    // then comes back and has everything repainted.
    void suspend();
    void resume();
    // Rings the terminal's bell.
    void bell();
    bool suspended() const { return suspended_; }

    int inputFd() const { return inputFd_; }
    int rows() const;
    int cols() const;
    // How the 16 PC colours are drawn: as 16 colours (a terminal with 16 or
    // more and 128 pairs), as 8 with bright foregrounds bold (8 colours and
    // 64 pairs: xterm, screen, tmux, linux, ansi, rxvt), or as bold and
    // reverse without colours.
    enum class ColourMode { None, Eight, Sixteen };
    ColourMode colourMode() const { return colourMode_; }

    // Counts the keys read from this console: a notice may wait for one.
    uint64_t keysTyped() const { return keysTyped_; }
    void noteKey() { ++keysTyped_; }

    // Bumped by a resize or a resume: the renderer repaints every cell.
    uint64_t layoutGeneration() const { return layoutGeneration_; }
    void noteResize() { ++layoutGeneration_; }

    // Makes this console's screen the current curses screen.
    void select() const;
    // The curses library of an active console.
    const CursesLibrary& curses() const { return *curses_; }
    // Curses attribute and colour pair for a PC text attribute.
    struct Look {
        uint32_t attrs = 0;  // curses attribute bits
        short pair = 0;
        bool blank = false;  // the colours hide the character: draw a space
    };
    Look lookFor(uint8_t pcAttr) const;

private:
    static constexpr int kEightColourPairs = 63;  // pair 0 is the terminal's default
    void setUpColours();
    void release();

    const CursesLibrary* curses_ = nullptr;
    struct screen* screen_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    int ttyFd_ = -1;  // /dev/tty when opened here
    int inputFd_ = -1;
    ColourMode colourMode_ = ColourMode::None;
    bool suspended_ = false;
    uint64_t layoutGeneration_ = 0;
    uint64_t keysTyped_ = 0;
    std::string savedLocale_;
    std::string fallbackNote_;
    std::string failure_;
};

// Paints a CellScreen on the console before every wait when it changed,
// only the cells that differ from what was last drawn. Given a clock, it
// paints at most kFramesPerSecond times a second: output that streams is
// never held up by the terminal, and the last screen is painted once its
// frame's time has come, whether or not anything else happens.
class ConsoleRenderer final : public WaitSource {
public:
    static constexpr int kFramesPerSecond = 30;
    ConsoleRenderer(Console& console, const CellScreen& screen, const Clock* clock = nullptr)
        : console_(console), screen_(screen), clock_(clock) {}
    void prepareWait() override;
    TimeMs dueAt() const override { return held_ ? paintedAt_ + kFrameMs : kNever; }
    // Paints now whether or not the screen reports a change.
    void present();
    // The next paint draws every cell.
    void invalidate() { shadowValid_ = false; }

    // The first of the door's rows a terminal of this size shows (1 at
    // 80x25 and more, 2 when it is one row short), or 0 when it is too small.
    static int firstRowShown(int rows, int cols);
    // The notice shown instead of the screen on a terminal too small for it.
    static std::string smallTerminalNotice(int rows, int cols);
    // The line over the top row of a terminal one row short.
    static std::string shortTerminalNotice(int rows);

private:
    static constexpr TimeMs kFrameMs = 1000 / kFramesPerSecond;
    static constexpr uint8_t kNoticeAttr = 0x1E;  // yellow on blue
    void paint();
    void paintNotice(int rows, int cols);
    Console& console_;
    const CellScreen& screen_;
    const Clock* clock_;
    TimeMs paintedAt_ = 0;
    bool held_ = false;  // a change waits for its frame
    std::array<Cell, CellScreen::kCols * CellScreen::kRows> shadow_{};
    bool shadowValid_ = false;
    bool painted_ = false;
    bool shortNotice_ = false;
    uint64_t generation_ = 0;
    uint64_t layoutGeneration_ = 0;
    uint64_t keysAtLayout_ = 0;
};

// Whether a terminal type has an entry in the terminal database, looked for
// where ncurses looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the
// system directories.
bool terminfoKnown(const std::string& name);

// The console's keyboard. scrollLock() stays false: a terminal does not
// report it; shiftHeld() is true only after an Alt-Shift letter. While the
// terminal is too small to show the door (only the notice), its keys are
// dropped unless asked for: a sysop typing blind must not act on it.
class ConsoleKeyboard final : public LocalKeyboard {
public:
    enum class WhileHidden { Drop, Keep };
    explicit ConsoleKeyboard(Console& console, WhileHidden hidden = WhileHidden::Drop)
        : console_(console), hidden_(hidden) {}
    // Whether the terminal shows the door's screen (80x24 or more).
    bool screenShown() const;
    bool keyPressed() override;
    PcKey readKey() override;
    bool shiftHeld() const override { return decoder_.lastShifted(); }
    int pollFd() const override { return console_.active() && !console_.suspended() ? console_.inputFd() : -1; }

private:
    void pump();
    Console& console_;
    WhileHidden hidden_;
    KeyDecoder decoder_;
};

}  // namespace lantra::platform
