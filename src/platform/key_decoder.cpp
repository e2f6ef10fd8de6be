#include "platform/key_decoder.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/cp437.h"

namespace lantra::platform {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCentre = 0x4C, kF11 = 0x85, kF12 = 0x86;

constexpr PcKey ext(uint8_t s) { return PcKey{0, s}; }
constexpr PcKey chr(char c) { return PcKey{static_cast<uint8_t>(c), 0}; }
constexpr PcKey fKey(int n) { return ext(static_cast<uint8_t>(n <= 10 ? scan::F1 + n - 1 : kF11 + n - 11)); }

// The PC codes of each extended key: plain, shifted, with Ctrl, with Alt
// (0: the PC has none, the plain one is used).
struct Scans {
    uint8_t plain, shift, ctrl, alt;
};
constexpr Scans kScans[] = {
    {scan::Home, scan::Home, 0x77, 0x97},  {scan::Up, scan::Up, 0x8D, 0x98},
    {scan::PgUp, scan::PgUp, scan::CtrlPgUp, 0x99}, {scan::Left, scan::Left, scan::CtrlLeft, 0x9B},
    {kCentre, kCentre, 0x8F, 0x00},        {scan::Right, scan::Right, scan::CtrlRight, 0x9D},
    {scan::End, scan::End, 0x75, 0x9F},    {scan::Down, scan::Down, 0x91, 0xA0},
    {scan::PgDn, scan::PgDn, scan::CtrlPgDn, 0xA1}, {scan::Ins, scan::Ins, 0x92, 0xA2},
    {scan::Del, scan::Del, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {kF11, 0x87, 0x89, 0x8B}, {kF12, 0x88, 0x8A, 0x8C},
};

const Scans* scansOf(PcKey key) {
    if (key.ch != 0) return nullptr;
    const auto* s = std::find_if(std::begin(kScans), std::end(kScans), [&](const Scans& x) { return x.plain == key.scan; });
    return s == std::end(kScans) ? nullptr : s;
}

using When = KeyRow::When;

// The bytes terminals send, with the ESC. Where two families disagree
// (ESC[H and ESC[K are Home and End on ANSI-BBS terminals; ESC[K is never
// sent as a key by VT terminals) the BBS meaning is kept.
constexpr KeyRow kRows[] = {
    // ANSI-BBS and SyncTERM; cursor keys of every family
    {"\x1B[A", ext(scan::Up)},
    {"\x1B[B", ext(scan::Down)},
    {"\x1B[C", ext(scan::Right)},
    {"\x1B[D", ext(scan::Left)},
    {"\x1B[H", ext(scan::Home)},
    {"\x1B[K", ext(scan::End)},
    {"\x1B[V", ext(scan::PgUp)},
    {"\x1B[U", ext(scan::PgDn)},
    {"\x1B[@", ext(scan::Ins)},
    // VT220, xterm, PuTTY, rxvt
    {"\x1B[1~", ext(scan::Home)},
    {"\x1B[2~", ext(scan::Ins)},
    {"\x1B[3~", ext(scan::Del)},
    {"\x1B[4~", ext(scan::End)},
    {"\x1B[5~", ext(scan::PgUp)},
    {"\x1B[6~", ext(scan::PgDn)},
    {"\x1B[7~", ext(scan::Home)},
    {"\x1B[8~", ext(scan::End)},
    {"\x1B[F", ext(scan::End)},
    {"\x1B[E", ext(kCentre)},
    {"\x1B[Z", ext(scan::ShiftTab)},
    {"\x1BOA", ext(scan::Up)},
    {"\x1BOB", ext(scan::Down)},
    {"\x1BOC", ext(scan::Right)},
    {"\x1BOD", ext(scan::Left)},
    {"\x1BOE", ext(kCentre)},
    {"\x1BOH", ext(scan::Home)},
    {"\x1BOF", ext(scan::End)},
    {"\x1BOP", fKey(1)},
    {"\x1BOQ", fKey(2)},
    {"\x1BOR", fKey(3)},
    {"\x1BOS", fKey(4)},
    {"\x1B[11~", fKey(1)},
    {"\x1B[12~", fKey(2)},
    {"\x1B[13~", fKey(3)},
    {"\x1B[14~", fKey(4)},
    {"\x1B[15~", fKey(5)},
    {"\x1B[17~", fKey(6)},
    {"\x1B[18~", fKey(7)},
    {"\x1B[19~", fKey(8)},
    {"\x1B[20~", fKey(9)},
    {"\x1B[21~", fKey(10)},
    {"\x1B[23~", fKey(11)},
    {"\x1B[24~", fKey(12)},
    // rxvt's own Ctrl and Shift cursor keys
    {"\x1BOa", ext(scan::Up), kCtrl},
    {"\x1BOb", ext(scan::Down), kCtrl},
    {"\x1BOc", ext(scan::Right), kCtrl},
    {"\x1BOd", ext(scan::Left), kCtrl},
    {"\x1B[a", ext(scan::Up), kShift},
    {"\x1B[b", ext(scan::Down), kShift},
    {"\x1B[c", ext(scan::Right), kShift},
    {"\x1B[d", ext(scan::Left), kShift},
    // the keypad in application mode
    {"\x1BOp", chr('0')},
    {"\x1BOq", chr('1')},
    {"\x1BOr", chr('2')},
    {"\x1BOs", chr('3')},
    {"\x1BOt", chr('4')},
    {"\x1BOu", chr('5')},
    {"\x1BOv", chr('6')},
    {"\x1BOw", chr('7')},
    {"\x1BOx", chr('8')},
    {"\x1BOy", chr('9')},
    {"\x1BOj", chr('*')},
    {"\x1BOk", chr('+')},
    {"\x1BOm", chr('-')},
    {"\x1BOn", chr('.')},
    {"\x1BOo", chr('/')},
    {"\x1BOM", chr('\r')},
    // the Linux console's function keys
    {"\x1B[[A", fKey(1)},
    {"\x1B[[B", fKey(2)},
    {"\x1B[[C", fKey(3)},
    {"\x1B[[D", fKey(4)},
    {"\x1B[[E", fKey(5)},
    // the control keys of BBS callers
    {"\x01", ext(scan::CtrlLeft), 0, When::ControlKeys},
    {"\x03", ext(scan::PgDn), 0, When::ControlKeys},
    {"\x06", ext(scan::CtrlRight), 0, When::ControlKeys},
    {"\x07", ext(scan::Del), 0, When::ControlKeys},
    {"\x12", ext(scan::PgUp), 0, When::ControlKeys},
    {"\x16", ext(scan::Ins), 0, When::ControlKeys},
    // DEL: what PuTTY, xterm and most Linux terminals send for Backspace
    // (their Delete key is ESC[3~), and what SyncTERM sends for Delete
    {"\x7F", chr('\b'), 0, When::DelIsBackspace},
    {"\x7F", ext(scan::Del), 0, When::DelIsDelete},
};

bool isParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
// "$" ends rxvt's shifted keys rather than being an intermediate byte.
bool isIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
bool isFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// Digits as a number: 0 for none, -1 for anything else.
int number(std::string_view digits) {
    if (digits.empty()) return 0;
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4 (Meta counts as Alt).
uint8_t modifiersOf(int parameter) {
    const unsigned bits = static_cast<unsigned>(parameter - 1);
    return static_cast<uint8_t>((bits & 7) | ((bits & 8) ? unsigned{kAlt} : 0u));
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

PcKey withAlt(PcKey key) { return withModifiers(key, kAlt, KeyConventions{}); }

std::span<const KeyRow> keyTable() { return kRows; }

bool applies(const KeyRow& row, const KeyConventions& c) {
    switch (row.when) {
    case When::Always: return true;
    case When::ControlKeys: return c.controlKeys;
    case When::DelIsBackspace: return c.del == KeyConventions::Del::Backspace;
    case When::DelIsDelete: return c.del == KeyConventions::Del::Delete;
    }
    return false;
}

PcKey withModifiers(PcKey key, uint8_t modifiers, const KeyConventions& c) {
    const Scans* s = scansOf(key);
    if (s == nullptr || modifiers == 0) return key;
    uint8_t code = s->plain;
    if (c.modifiers == KeyConventions::Modifiers::CtrlMoves) {
        static constexpr uint8_t kMoves[] = {scan::Left, scan::Right, scan::Home, scan::End, scan::PgUp, scan::PgDn};
        if ((modifiers & kCtrl) && std::find(std::begin(kMoves), std::end(kMoves), s->plain) != std::end(kMoves))
            code = s->ctrl;
    } else if (modifiers & kCtrl) {
        code = s->ctrl;
    } else if (modifiers & kAlt) {
        code = s->alt;
    } else {
        code = s->shift;
    }
    return ext(code != 0 ? code : s->plain);
}

std::optional<PcKey> cursesKey(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        PcKey key;
    } kNamed[] = {
        {"KEY_UP", ext(scan::Up)},      {"KEY_SR", ext(scan::Up)},          {"KEY_DOWN", ext(scan::Down)},
        {"KEY_SF", ext(scan::Down)},    {"KEY_LEFT", ext(scan::Left)},      {"KEY_SLEFT", ext(scan::Left)},
        {"KEY_RIGHT", ext(scan::Right)}, {"KEY_SRIGHT", ext(scan::Right)},  {"KEY_HOME", ext(scan::Home)},
        {"KEY_SHOME", ext(scan::Home)}, {"KEY_A1", ext(scan::Home)},        {"KEY_END", ext(scan::End)},
        {"KEY_SEND", ext(scan::End)},   {"KEY_C1", ext(scan::End)},         {"KEY_PPAGE", ext(scan::PgUp)},
        {"KEY_SPREVIOUS", ext(scan::PgUp)}, {"KEY_A3", ext(scan::PgUp)},    {"KEY_NPAGE", ext(scan::PgDn)},
        {"KEY_SNEXT", ext(scan::PgDn)}, {"KEY_C3", ext(scan::PgDn)},        {"KEY_B2", ext(kCentre)},
        {"KEY_IC", ext(scan::Ins)},     {"KEY_SIC", ext(scan::Ins)},        {"KEY_DC", ext(scan::Del)},
        {"KEY_SDC", ext(scan::Del)},    {"KEY_BTAB", ext(scan::ShiftTab)},  {"KEY_BACKSPACE", chr('\b')},
        {"KEY_ENTER", chr('\r')},
        // terminfo's own names: the key, then xterm's modifier parameter
        {"kLFT", ext(scan::Left)},      {"kRIT", ext(scan::Right)},         {"kUP", ext(scan::Up)},
        {"kDN", ext(scan::Down)},       {"kHOM", ext(scan::Home)},          {"kEND", ext(scan::End)},
        {"kPRV", ext(scan::PgUp)},      {"kNXT", ext(scan::PgDn)},          {"kIC", ext(scan::Ins)},
        {"kDC", ext(scan::Del)},
    };
    for (const auto& k : kNamed) {
        if (k.name[0] == 'K' && name == k.name) return k.key;
        if (k.name[0] == 'k' && name.size() == k.name.size() + 1 && name.starts_with(k.name)) {
            const char m = name.back();
            if (m >= '2' && m <= '8') return withModifiers(k.key, modifiersOf(m - '0'), KeyConventions{});
        }
    }
    // KEY_F(n): F1-F12, then xterm's modified ones twelve at a time.
    if (name.starts_with("KEY_F(") && name.ends_with(")")) {
        const int n = number(name.substr(6, name.size() - 7));
        static constexpr int kGroupModifier[] = {1, 2, 5, 6, 3};  // none, Shift, Ctrl, Ctrl-Shift, Alt
        if (n < 1 || n > 12 * static_cast<int>(std::size(kGroupModifier))) return std::nullopt;
        return withModifiers(fKey((n - 1) % 12 + 1), modifiersOf(kGroupModifier[(n - 1) / 12]), KeyConventions{});
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

KeyDecoder::KeyDecoder(const KeyConventions& conventions) : conventions_(conventions) {
    for (uint8_t b = 0; b < 0x80; ++b) single_[b] = PcKey{b, 0};
    for (const KeyRow& row : kRows)
        if (row.bytes.size() == 1 && applies(row, conventions_))
            single_[static_cast<uint8_t>(row.bytes[0])] = withModifiers(row.key, row.modifiers, conventions_);
}

void KeyDecoder::push(PcKey key, bool shifted) {
    keys_.push_back(key);
    shifted_.push_back(shifted);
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

void KeyDecoder::reset() {
    state_ = State::Ground;
    seq_.clear();
    overlong_ = false;
}

TimeMs KeyDecoder::deadline() const {
    TimeMs gap = kNever;
    if (state_ == State::Nul || state_ == State::Escape || bareEscapeO()) {
        gap = conventions_.escapeGapMs;
    } else if (state_ == State::Sequence) {
        gap = conventions_.sequenceGapMs;
    }
    return gap == kNever ? kNever : since_ + gap;
}

void KeyDecoder::timeOut(TimeMs now) {
    if (state_ == State::Ground || now < deadline()) return;
    const State was = state_;
    const bool escapeO = bareEscapeO();
    reset();
    if (was == State::Escape) {
        push(PcKey{kEsc, 0});
    } else if (escapeO) {
        if (const uint8_t alt = altAfterEscape('O')) {
            push(ext(alt));
        } else {
            push(PcKey{kEsc, 0});
            push(chr('O'));
        }
    }
}

void KeyDecoder::breakOff() {
    if (state_ == State::Escape) push(PcKey{kEsc, 0});
    reset();
}

void KeyDecoder::decodedKey(std::optional<PcKey> key) {
    const bool alt = state_ == State::Escape;
    reset();
    if (key) push(alt ? withAlt(*key) : *key);
}

void KeyDecoder::character(char32_t ch, TimeMs now) {
    if (ch < 0x80) {
        feed(static_cast<uint8_t>(ch), now);
        return;
    }
    // A glyph is text even where its code page 437 byte is a control code.
    breakOff();
    if (const int b = unicodeToCp437(ch); b >= 0) push(PcKey{static_cast<uint8_t>(b), 0});
}

uint8_t KeyDecoder::altAfterEscape(uint8_t b) const {
    using E = KeyConventions::EscapeThen;
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    switch (conventions_.escapeThen) {
    case E::TwoKeys: return 0;
    case E::AltLetter: return letter ? altScanCode(b) : 0;
    case E::AltLetterOrDigit: return altScanCode(b);
    }
    return 0;
}

void KeyDecoder::start(uint8_t b, TimeMs now) {
    since_ = now;
    if (b == 0 && conventions_.nulThenScan) {
        state_ = State::Nul;
    } else if (b == kEsc) {
        state_ = State::Escape;
    } else {
        push(b < 0x80 ? single_[b] : PcKey{b, 0});
    }
}

void KeyDecoder::collect(uint8_t b) {
    if (seq_.size() <= kSequenceLimit)
        seq_ += static_cast<char>(b);
    else
        overlong_ = true;
}

void KeyDecoder::feed(uint8_t b, TimeMs now) {
    switch (state_) {
    case State::Ground: start(b, now); return;
    case State::Nul:
        reset();
        push(ext(b));
        return;
    case State::Escape:
        if (b == '[' || b == 'O') {
            state_ = State::Sequence;
            seq_ = {static_cast<char>(kEsc), static_cast<char>(b)};
            return;
        }
        reset();
        if (const uint8_t alt = altAfterEscape(b)) {
            push(ext(alt), b >= 'A' && b <= 'Z');  // a capital: Alt with Shift held
            return;
        }
        // Escape and another key: both are keys (a second Escape may begin
        // a sequence of its own).
        push(PcKey{kEsc, 0});
        start(b, now);
        return;
    case State::Sequence: {
        // The Linux console's F1-F5 are ESC [ [ and a letter.
        const bool linux = seq_.size() >= 3 && seq_[2] == '[';
        if (b == '[' && seq_.size() == 2 && seq_[1] == '[') {
            collect(b);
            return;
        }
        if (!linux && (isParameter(b) || isIntermediate(b))) {
            collect(b);
            return;
        }
        if (isFinal(b) && !(linux && b == '$')) {
            collect(b);
            finish();
            return;
        }
        // Not part of any sequence: the broken one is dropped, the byte
        // counts on its own.
        reset();
        start(b, now);
        return;
    }
    }
}

namespace {

// A row's bytes packed into one number, to be found quickly; every row
// has fewer than eight (0: too long for any row).
uint64_t packed(std::string_view bytes) {
    if (bytes.size() >= 8) return 0;
    uint64_t n = bytes.size();
    for (char c : bytes) n = n << 8 | static_cast<uint8_t>(c);
    return n;
}

}  // namespace

bool KeyDecoder::keyOf(std::string_view seq, uint8_t modifiers) {
    // The rows in the order of their packed bytes, to be searched at each key.
    static const std::vector<std::pair<uint64_t, const KeyRow*>> sorted = [] {
        std::vector<std::pair<uint64_t, const KeyRow*>> rows;
        for (const KeyRow& row : kRows) rows.emplace_back(packed(row.bytes), &row);
        std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return rows;
    }();
    const uint64_t key = packed(seq);
    if (key == 0) return false;
    auto row = std::lower_bound(sorted.begin(), sorted.end(), key, [](const auto& r, uint64_t k) { return r.first < k; });
    for (; row != sorted.end() && row->first == key; ++row) {
        if (applies(*row->second, conventions_)) {
            push(withModifiers(row->second->key, row->second->modifiers | modifiers, conventions_));
            return true;
        }
    }
    return false;
}

void KeyDecoder::finish() {
    if (!overlong_ && !keyOf(seq_, 0)) finishByRule(seq_);
    reset();
}

// The forms terminals make of a table row with modifiers, and the cursor
// position report; anything else is no key.
bool KeyDecoder::finishByRule(std::string_view seq) {
    const char intro = seq[1];
    const char final = seq.back();
    const std::string_view body = seq.substr(2, seq.size() - 3);
    const size_t semicolon = body.find(';');
    const int first = number(body.substr(0, semicolon));
    const int second = semicolon == std::string_view::npos ? 0 : number(body.substr(semicolon + 1));
    // A cursor position report: ESC[row;colR (missing numbers count as 1).
    if (conventions_.cursorReports && intro == '[' && final == 'R' &&
        body.find_first_not_of("0123456789;") == std::string_view::npos) {
        report_ = CursorReport{std::max(first, 1), std::max(second, 1)};
        return true;
    }
    std::string base = {static_cast<char>(kEsc), intro};
    if (semicolon == std::string_view::npos) {
        // rxvt: ESC[n^ is ESC[n~ with Ctrl, "$" with Shift, "@" with both.
        if (intro == '[' && first > 0 && (final == '^' || final == '$' || final == '@')) {
            const uint8_t mods = final == '^' ? kCtrl : final == '$' ? kShift : kCtrl | kShift;
            return keyOf(base + std::to_string(first) + '~', mods);
        }
        // Some terminals put the modifier right after the O: ESC O 5 P.
        if (intro == 'O' && first >= 2) return keyOf(base + final, modifiersOf(first));
        return false;
    }
    // xterm's modifier form: ESC[1;5C is Ctrl-Right, ESC[5;5~ Ctrl-PgUp,
    // ESC[1;2P Shift-F1 (F1-F4 being ESC O P to S unmodified).
    if (first < 0 || second < 2) return false;
    if (first != 1) base += std::to_string(first);
    base += final;
    const uint8_t mods = modifiersOf(second);
    if (keyOf(base, mods)) return true;
    return first == 1 && final >= 'P' && final <= 'S' && keyOf(std::string("\x1BO") + final, mods);
}

}  // namespace lantra::platform
