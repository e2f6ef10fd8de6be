/*
 * Turns terminal input, one character per call, into a queue of PC keys. A state machine remembers
 * across calls how far an escape sequence has come and gathers its parameters; the final character
 * then goes through letter or number tables to a Key, and the modifiers choose one of that key's
 * scan codes. Unknown finals become Key::None, which turns into an empty optional that push()
 * ignores, so they leave nothing in the queue. Because a lone Escape looks like the start of a
 * sequence, it stays held until another character, a decoded key or idle() settles it.
 */
#include "platform/key_decoder.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace lantra::platform {

namespace {

constexpr char32_t kEsc = 0x1B;

// The extended keys a sequence can name, with their PC scan codes plain,
// shifted, with Ctrl and with Alt (0: the PC has none, the plain one is used).
enum class Key { Home, Up, PgUp, Left, Centre, Right, End, Down, PgDn, Ins, Del, F1, F12 = F1 + 11, None };

// A 0 in one of these fields means the PC has no code for that combination; keyWith() and
// withAlt() both check for it.
struct Scans {
    uint8_t plain, shift, ctrl, alt;
};

// Must not be given Key::None: it would count as n = 13 and get codes past F12's. keyWith()
// filters it out and withAlt() stops its loop before it.
Scans scansOf(Key key) {
    // Indexed by the enum value, so the rows must stay in the order of Key from Home to Del.
    static constexpr std::array<Scans, 11> kCursor = {{
        {0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x84, 0x99}, {0x4B, 0x4B, 0x73, 0x9B},
        {0x4C, 0x4C, 0x8F, 0x00}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x75, 0x9F}, {0x50, 0x50, 0x91, 0xA0},
        {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3},
    }};
    const int k = static_cast<int>(key);
    if (k < static_cast<int>(Key::F1)) return kCursor[static_cast<size_t>(k)];
    const int n = k - static_cast<int>(Key::F1) + 1;  // 1..12
    // F1-F10 have consecutive codes in each column, while F11 and F12 sit in a separate block. F5
    // gives u = 4 and so 0x3F, 0x58, 0x62, 0x6C; F12 gives u = 1 and so 0x86, 0x88, 0x8A, 0x8C.
    if (n <= 10) {
        const auto u = static_cast<uint8_t>(n - 1);
        return {static_cast<uint8_t>(0x3B + u), static_cast<uint8_t>(0x54 + u), static_cast<uint8_t>(0x5E + u),
                static_cast<uint8_t>(0x68 + u)};
    }
    const auto u = static_cast<uint8_t>(n - 11);
    return {static_cast<uint8_t>(0x85 + u), static_cast<uint8_t>(0x87 + u), static_cast<uint8_t>(0x89 + u),
            static_cast<uint8_t>(0x8B + u)};
}

Key fKey(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }

// The key of "ESC [ n ~" (VT220, xterm, rxvt, the Linux console).
Key tildeKey(int n) {
    switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Ins;
    case 3: return Key::Del;
    case 4: case 8: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    // The numbering skips 16 and 22, so the offset grows by one after each gap: 15 is F5, 17 is
    // F6, 21 is F10 and 23 is F11.
    case 11: case 12: case 13: case 14: case 15: return fKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return fKey(n - 11);
    case 23: case 24: return fKey(n - 12);
    default: return Key::None;
    }
}

// The key of a one-letter final (CSI or SS3).
Key letterKey(char32_t c) {
    switch (c) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'E': return Key::Centre;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return fKey(2);
    case 'R': return fKey(3);
    case 'S': return fKey(4);
    default: return Key::None;
    }
}

enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// A PC key carries a single scan code, so with several modifiers Ctrl wins over Alt and Alt over
// Shift.
std::optional<PcKey> keyWith(Key key, unsigned modifiers) {
    if (key == Key::None) return std::nullopt;
    const Scans s = scansOf(key);
    uint8_t scan = s.plain;
    if (modifiers & kCtrl) {
        scan = s.ctrl;
    } else if (modifiers & kAlt) {
        scan = s.alt;
    } else if (modifiers & kShift) {
        scan = s.shift;
    }
    return PcKey{0, scan != 0 ? scan : s.plain};
}

// Splits at semicolons and ignores other non-digits. The result has at least one element, so
// callers may read n[0] unchecked: "" gives {0}, "1;5" gives {1, 5}. A value that has reached
// 10000 takes no more digits, which keeps it below 100000 and clear of overflow.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> out{0};
    for (char c : params) {
        if (c == ';') {
            out.push_back(0);
        } else if (c >= '0' && c <= '9' && out.back() < 10000) {
            out.back() = out.back() * 10 + (c - '0');
        }
    }
    return out;
}

// xterm's modifier parameter: 1 + shift 1, alt 2, ctrl 4 (meta counts as alt).
unsigned modifiersOf(const std::vector<int>& n) {
    if (n.size() < 2 || n[1] < 2) return 0;
    const unsigned bits = static_cast<unsigned>(n[1] - 1);
    return (bits & 7) | ((bits & 8) ? unsigned{kAlt} : 0u);
}

}  // namespace

uint8_t altScanCode(char32_t ch) {
    static constexpr uint8_t kLetters[26] = {
        scan::AltA, scan::AltB, scan::AltC, scan::AltD, scan::AltE, scan::AltF, scan::AltG,
        scan::AltH, scan::AltI, scan::AltJ, scan::AltK, scan::AltL, scan::AltM, scan::AltN,
        scan::AltO, scan::AltP, scan::AltQ, scan::AltR, scan::AltS, scan::AltT, scan::AltU,
        scan::AltV, scan::AltW, scan::AltX, scan::AltY, scan::AltZ};
    if (ch >= 'a' && ch <= 'z') return kLetters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
    // The codes follow the key row, where 0 comes after 9: '1' is 0x78, '9' is 0x80 and '0' is
    // 0x81.
    if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
    if (ch == '0') return 0x81;
    if (ch == '-') return 0x82;
    if (ch == '=') return 0x83;
    return 0;
}

std::optional<PcKey> decodeCharacter(char32_t ch) {
    if (ch == 0x7F) return PcKey{8, 0};  // the Backspace key of most terminals
    if (ch < 0x80) return PcKey{static_cast<uint8_t>(ch), 0};
    const int b = unicodeToCp437(ch);
    if (b < 0) return std::nullopt;
    return PcKey{static_cast<uint8_t>(b), 0};
}

// Looks the key up by its plain scan code, so Up (0x48) becomes 0x98, while a code found in no
// plain column comes back unchanged.
PcKey withAlt(PcKey key) {
    if (key.ch != 0) return key;
    for (int k = 0; k < static_cast<int>(Key::None); ++k) {
        const Scans s = scansOf(static_cast<Key>(k));
        if (s.plain == key.scan) return s.alt != 0 ? PcKey{0, s.alt} : key;
    }
    return key;
}

// The one place that fills the queues: both grow together, since take() pops them in step.
void KeyDecoder::push(std::optional<PcKey> key, bool shifted) {
    if (!key) return;
    keys_.push_back(*key);
    shifted_.push_back(shifted);
}

void KeyDecoder::ground(char32_t ch) {
    if (ch == kEsc) {
        state_ = State::Escape;
        return;
    }
    push(decodeCharacter(ch));
}

void KeyDecoder::decodedKey(std::optional<PcKey> key) {
    // Escape just before a key curses knows is Alt with it (meta sends
    // escape); a sequence left open is given up.
    const bool alt = state_ == State::Escape;
    state_ = State::Ground;
    if (key && alt) key = withAlt(*key);
    push(key);
}

void KeyDecoder::character(char32_t ch) {
    switch (state_) {
    case State::Ground:
        ground(ch);
        return;
    case State::Escape:
        // Tested before the Alt table because both also open sequences; a capital O that nothing
        // follows is settled in idle().
        if (ch == '[' || ch == 'O') {
            state_ = ch == '[' ? State::Csi : State::Ss3;
            params_.clear();
            overlong_ = false;
            return;
        }
        if (const uint8_t s = altScanCode(ch)) {
            state_ = State::Ground;
            push(PcKey{0, s}, ch >= 'A' && ch <= 'Z');
            return;
        }
        // Escape, then whatever came: Escape Escape is Escape and a new start.
        push(PcKey{27, 0});
        state_ = State::Ground;
        ground(ch);
        return;
    case State::LinuxF:
        // The Linux console's F1-F5: ESC [ [ A .. E.
        state_ = State::Ground;
        if (ch >= 'A' && ch <= 'E') push(keyWith(fKey(static_cast<int>(ch - 'A') + 1), 0));
        return;
    case State::Csi:
    case State::Ss3:
        if (state_ == State::Csi && ch == '[' && params_.empty()) {
            state_ = State::LinuxF;
            return;
        }
        if ((ch >= 0x30 && ch <= 0x3F) || (ch >= 0x20 && ch <= 0x2F && ch != '$')) {
            if (params_.size() < kMaxSequence) {
                params_ += static_cast<char>(ch);
            } else {
                // The rest is still swallowed up to the final character, so the tail of an
                // overlong sequence is not typed as text.
                overlong_ = true;
            }
            return;
        }
        if (ch >= 0x40 && ch <= 0x7E) {
            // Kept because the state is reset before the final is handled, which also covers the
            // early return for overlong sequences.
            const State was = state_;
            state_ = State::Ground;
            if (overlong_) return;
            if (was == State::Csi) {
                csiFinal(ch);
            } else {
                ss3Final(ch);
            }
            return;
        }
        if (ch == '$') {  // rxvt's shifted keys end in "$"
            state_ = State::Ground;
            if (!overlong_) csiFinal(ch);
            return;
        }
        // Not part of any sequence: the sequence is dropped, the character stands.
        state_ = State::Ground;
        // An Escape arriving here opens a new sequence, which is why the state is reset first.
        ground(ch);
        return;
    }
}

// For example ESC [ 5 ; 5 ~ gives n = {5, 5}: PgUp with Ctrl, scan code 0x84.
void KeyDecoder::csiFinal(char32_t final) {
    const std::vector<int> n = numbers(params_);
    switch (final) {
    case '~': push(keyWith(tildeKey(n[0]), modifiersOf(n))); return;
    case '^': push(keyWith(tildeKey(n[0]), kCtrl)); return;   // rxvt: Ctrl
    case '$': push(keyWith(tildeKey(n[0]), kShift)); return;  // rxvt: Shift
    case '@':
        if (params_.empty()) {
            push(keyWith(Key::Ins, 0));  // ANSI-BBS Insert
        } else {
            push(keyWith(tildeKey(n[0]), kCtrl));  // rxvt: Ctrl-Shift
        }
        return;
    case 'Z': push(PcKey{0, scan::ShiftTab}); return;
    // ANSI-BBS (SyncTERM) forms of End, PgUp and PgDn.
    case 'K': push(keyWith(Key::End, 0)); return;
    case 'V': push(keyWith(Key::PgUp, 0)); return;
    case 'U': push(keyWith(Key::PgDn, 0)); return;
    // rxvt's Ctrl-cursor keys: ESC O a..d; its shifted ones: ESC [ a..d.
    case 'a': case 'b': case 'c': case 'd':
        push(keyWith(letterKey(final - 'a' + 'A'), kShift));
        return;
    default: push(keyWith(letterKey(final), modifiersOf(n))); return;
    }
}

void KeyDecoder::ss3Final(char32_t final) {
    if (final >= 'a' && final <= 'd') {
        push(keyWith(letterKey(final - 'a' + 'A'), kCtrl));
        return;
    }
    // The keypad in application mode.
    static constexpr std::string_view kPadFinals = "pqrstuvwxyjkmno";
    static constexpr std::string_view kPadChars = "0123456789*+-./";
    // The two strings pair up by position: 'p' is '0', 'y' is '9', 'j' is '*'.
    if (const size_t i = kPadFinals.find(static_cast<char>(final)); final < 0x80 && i != std::string_view::npos) {
        push(PcKey{static_cast<uint8_t>(kPadChars[i]), 0});
        return;
    }
    if (final == 'M') {
        push(PcKey{'\r', 0});
        return;
    }
    // Some terminals put the modifier right after the O: ESC O 5 P.
    const std::vector<int> n = numbers(params_);
    // The lone number is moved to second place, where modifiersOf() looks: 5 becomes {1, 5}, Ctrl,
    // so F1 yields 0x5E.
    const unsigned modifiers = n[0] >= 2 ? modifiersOf({1, n[0]}) : 0;
    push(keyWith(letterKey(final), modifiers));
}

void KeyDecoder::idle() {
    switch (state_) {
    case State::Escape: push(PcKey{27, 0}); break;
    case State::Ss3:
        if (params_.empty()) push(PcKey{0, scan::AltO});  // Escape-O alone: Alt-O
        break;
    default: break;  // an unfinished sequence is dropped
    }
    state_ = State::Ground;
}

PcKey KeyDecoder::take() {
    // With nothing queued this returns an empty key and leaves lastShifted_ as it was.
    if (keys_.empty()) return {};
    const PcKey k = keys_.front();
    keys_.pop_front();
    lastShifted_ = shifted_.front();
    shifted_.pop_front();
    return k;
}

}  // namespace lantra::platform
