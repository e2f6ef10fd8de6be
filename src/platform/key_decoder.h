// A terminal's keys as PC keys, for both keyboards: the sysop's terminal
// (what curses passes on as characters, so a wrong TERM still gives End and
// F1) and the caller's line. One table holds the byte sequences terminals
// send (xterm and PuTTY, VT220, rxvt, the Linux console, ANSI-BBS and
// SyncTERM), with the rules for their modifier forms; one decoder reads
// bytes against it. Where terminals and sides differ (what DEL is, whether
// Escape and a letter is Alt, how long a lone Escape waits, ...) the
// decoder takes the side's conventions. A sequence not known is dropped
// whole, never passed on as a stray Escape; one that runs on is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace lantra::platform {

// Scan code of Alt with a character (letters, digits, "-", "="), 0 if none.
uint8_t altScanCode(char32_t ch);
// The Alt form of an extended key (cursor block, F1-F12); the key itself
// when it has none.
PcKey withAlt(PcKey key);

// Modifiers held with a key, as terminals report them.
enum KeyModifier : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

// How one side reads its terminal. The defaults are the sysop's terminal.
struct KeyConventions {
    enum class Del : uint8_t { Backspace, Delete };
    // What Escape and at once a character is.
    enum class EscapeThen : uint8_t { TwoKeys, AltLetter, AltLetterOrDigit };
    // PcKeys: Shift, Ctrl and Alt give the PC's own codes (Alt-F1, Ctrl-Up).
    // CtrlMoves: a modified key is the key itself, but for Ctrl with Left,
    // Right, Home, End, PgUp and PgDn (word moves and their like).
    enum class Modifiers : uint8_t { PcKeys, CtrlMoves };

    Del del = Del::Backspace;  // the Backspace key of most terminals
    EscapeThen escapeThen = EscapeThen::AltLetterOrDigit;
    // How long a lone Escape, a 00h or Escape-O waits for what follows;
    // 0: until the input pauses.
    TimeMs escapeGapMs = 0;
    // How long an unfinished sequence waits for its end (kNever: for ever).
    TimeMs sequenceGapMs = 0;
    bool nulThenScan = false;  // 00h and a scan code is that extended key
    bool controlKeys = false;  // ^A ^C ^F ^G ^R ^V as moves (the table's rows)
    Modifiers modifiers = Modifiers::PcKeys;
    bool cursorReports = false;  // ESC[row;colR answers a position request
};

// One row of the key table: the bytes, the key, the modifiers they carry.
struct KeyRow {
    enum class When : uint8_t { Always, ControlKeys, DelIsBackspace, DelIsDelete };
    std::string_view bytes;
    PcKey key;
    uint8_t modifiers = 0;
    When when = When::Always;
};

// Every sequence and control byte the decoder knows.
std::span<const KeyRow> keyTable();
// Whether a row counts under the conventions.
bool applies(const KeyRow& row, const KeyConventions& conventions);
// A key held with modifiers, as the conventions give it.
PcKey withModifiers(PcKey key, uint8_t modifiers, const KeyConventions& conventions);
// A key curses decoded, by the name keyname() gives it ("KEY_F(13)" is
// Shift-F1, terminfo's own "kLFT5" Ctrl-Left); nothing for one the PC has
// no key for.
std::optional<PcKey> cursesKey(std::string_view name);

struct CursorReport {
    int row = 0, col = 0;
};

class KeyDecoder {
public:
    // Bytes of one sequence kept after its Escape; a longer one is read to
    // its end and dropped.
    static constexpr size_t kSequenceLimit = 16;

    KeyDecoder() : KeyDecoder(KeyConventions{}) {}
    explicit KeyDecoder(const KeyConventions& conventions);

    // One byte from the terminal (code page 437) at time now.
    void feed(uint8_t b, TimeMs now = 0);
    // A character typed on the sysop's terminal; above ASCII it is its
    // code page 437 byte and never part of a sequence (nothing when there
    // is none).
    void character(char32_t ch, TimeMs now = 0);
    // A key curses decoded (as a PC key), or nothing for one without a PC
    // counterpart. Escape just before it is Alt with it (meta sends
    // escape); a sequence left open is given up.
    void decodedKey(std::optional<PcKey> key);
    // Settles what has waited its gap by now: a lone Escape is the Escape
    // key, Escape-O alone Alt-O; a lone 00h or an unfinished sequence is
    // dropped.
    void timeOut(TimeMs now);
    // The input paused: settles what waits only for a pause.
    void idle() { timeOut(since_); }
    // When timeOut() has something to settle (kNever: nothing).
    TimeMs deadline() const;
    // An Escape or a sequence is still open.
    bool pending() const { return state_ != State::Ground; }
    // The line is gone: a sequence in progress cannot end any more.
    void reset();

    bool ready() const { return !keys_.empty(); }
    PcKey take();
    // Shift was held with the key taken last (Alt with a capital letter).
    bool lastShifted() const { return lastShifted_; }
    std::optional<CursorReport> takeCursorReport() {
        if (!report_) return std::nullopt;
        return std::exchange(report_, std::nullopt);
    }

private:
    enum class State : uint8_t { Ground, Nul, Escape, Sequence };
    void start(uint8_t b, TimeMs now);
    void collect(uint8_t b);
    void finish();
    bool finishByRule(std::string_view seq);
    bool keyOf(std::string_view seq, uint8_t modifiers);
    void breakOff();
    uint8_t altAfterEscape(uint8_t b) const;
    bool bareEscapeO() const { return state_ == State::Sequence && seq_ == "\x1BO"; }
    void push(PcKey key, bool shifted = false);

    KeyConventions conventions_;
    PcKey single_[128];  // what each byte below 80h is on its own
    State state_ = State::Ground;
    TimeMs since_ = 0;
    std::string seq_;  // from the Escape on
    bool overlong_ = false;
    std::deque<PcKey> keys_;
    std::deque<bool> shifted_;  // one for each of keys_
    bool lastShifted_ = false;
    std::optional<CursorReport> report_;
};

}  // namespace lantra::platform
