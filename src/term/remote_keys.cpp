#include "term/remote_keys.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/key_decoder.h"

namespace lantra::term {

namespace {

using platform::PcKey;
namespace scan = platform::scan;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kF11 = 0x85, kF12 = 0x86, kCtrlEnd = 0x75, kCtrlHome = 0x77;

constexpr PcKey ext(uint8_t s) { return PcKey{0, s}; }
constexpr PcKey fKey(int n) { return ext(static_cast<uint8_t>(scan::F1 + n - 1)); }

// The bytes after ESC. Where two families disagree (ESC[H and ESC[K are
// Home and End on ANSI-BBS terminals; ESC[K is never sent as a key by VT
// terminals) the BBS meaning is kept.
constexpr RemoteKeyRow kSequences[] = {
    // ANSI-BBS and SyncTERM; cursor keys of every family
    {"[A", ext(scan::Up)},
    {"[B", ext(scan::Down)},
    {"[C", ext(scan::Right)},
    {"[D", ext(scan::Left)},
    {"[H", ext(scan::Home)},
    {"[K", ext(scan::End)},
    {"[V", ext(scan::PgUp)},
    {"[U", ext(scan::PgDn)},
    {"[@", ext(scan::Ins)},
    // VT220, xterm, PuTTY, rxvt
    {"[1~", ext(scan::Home)},
    {"[2~", ext(scan::Ins)},
    {"[3~", ext(scan::Del)},
    {"[4~", ext(scan::End)},
    {"[5~", ext(scan::PgUp)},
    {"[6~", ext(scan::PgDn)},
    {"[7~", ext(scan::Home)},
    {"[8~", ext(scan::End)},
    {"[F", ext(scan::End)},
    {"[Z", ext(scan::ShiftTab)},
    {"OA", ext(scan::Up)},
    {"OB", ext(scan::Down)},
    {"OC", ext(scan::Right)},
    {"OD", ext(scan::Left)},
    {"OH", ext(scan::Home)},
    {"OF", ext(scan::End)},
    {"OP", fKey(1)},
    {"OQ", fKey(2)},
    {"OR", fKey(3)},
    {"OS", fKey(4)},
    {"[11~", fKey(1)},
    {"[12~", fKey(2)},
    {"[13~", fKey(3)},
    {"[14~", fKey(4)},
    {"[15~", fKey(5)},
    {"[17~", fKey(6)},
    {"[18~", fKey(7)},
    {"[19~", fKey(8)},
    {"[20~", fKey(9)},
    {"[21~", fKey(10)},
    {"[23~", ext(kF11)},
    {"[24~", ext(kF12)},
    // rxvt's own Ctrl forms
    {"Od", ext(scan::CtrlLeft)},
    {"Oc", ext(scan::CtrlRight)},
    {"[5^", ext(scan::CtrlPgUp)},
    {"[6^", ext(scan::CtrlPgDn)},
    {"[7^", ext(kCtrlHome)},
    {"[8^", ext(kCtrlEnd)},
    // the Linux console's function keys
    {"[[A", fKey(1)},
    {"[[B", fKey(2)},
    {"[[C", fKey(3)},
    {"[[D", fKey(4)},
    {"[[E", fKey(5)},
};

// Control keys a caller's terminal sends as one byte. DEL is what PuTTY,
// xterm and most Linux terminals send for their Backspace key: it rubs out
// like a BBS terminal's BS, in every field and in chat (the Delete key of
// those terminals is ESC[3~).
constexpr uint8_t kBackspace = 0x08;
constexpr RemoteKeyRow kControls[] = {
    {"\x01", ext(scan::CtrlLeft)}, {"\x03", ext(scan::PgDn)}, {"\x06", ext(scan::CtrlRight)},
    {"\x07", ext(scan::Del)},      {"\x12", ext(scan::PgUp)}, {"\x16", ext(scan::Ins)},
    {"\x7F", PcKey{kBackspace, 0}},
};

// ESC and a letter is how xterm-type terminals send Alt and that letter
// (the Alt table is the sysop keyboard's; from a caller only letters count).
uint8_t altScan(uint8_t letter) {
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    return isLetter ? platform::altScanCode(letter) : 0;
}

// With Ctrl held (xterm's modifier parameter), these keys have a PC key of
// their own; every other key stays itself.
constexpr std::array<std::array<uint8_t, 2>, 6> kCtrlForms = {{
    {scan::Left, scan::CtrlLeft},
    {scan::Right, scan::CtrlRight},
    {scan::Home, kCtrlHome},
    {scan::End, kCtrlEnd},
    {scan::PgUp, scan::CtrlPgUp},
    {scan::PgDn, scan::CtrlPgDn},
}};

const PcKey* lookUp(std::span<const RemoteKeyRow> table, std::string_view sequence) {
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const RemoteKeyRow& r) { return r.sequence == sequence; });
    return row == table.end() ? nullptr : &row->key;
}

bool isParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

int number(std::string_view digits) {
    if (digits.empty()) return 0;
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

}  // namespace

std::span<const RemoteKeyRow> remoteKeyTable() { return kSequences; }
std::span<const RemoteKeyRow> remoteControlTable() { return kControls; }

void RemoteKeyDecoder::reset() {
    state_ = State::Idle;
    sequence_.clear();
    overlong_ = false;
}

bool RemoteKeyDecoder::bareAltO() const { return state_ == State::Ss3 && sequence_ == "O"; }

platform::TimeMs RemoteKeyDecoder::deadline() const {
    return state_ == State::Nul || state_ == State::Esc || bareAltO() ? since_ + kSequenceGapMs : platform::kNever;
}

void RemoteKeyDecoder::timeOut(platform::TimeMs now, RemoteKeySink& sink) {
    if (now < deadline()) return;
    // A lone ESC is the Escape key, ESC O alone is Alt-O; a 00h without its
    // scan code is dropped.
    if (state_ == State::Esc) sink.key(PcKey{kEsc, 0});
    if (bareAltO()) sink.key(ext(scan::AltO));
    reset();
}

void RemoteKeyDecoder::collect(uint8_t b) {
    if (sequence_.size() < kSequenceLimit)
        sequence_ += static_cast<char>(b);
    else
        overlong_ = true;
}

void RemoteKeyDecoder::start(uint8_t b, platform::TimeMs now, RemoteKeySink& sink) {
    since_ = now;
    if (b == 0) {
        state_ = State::Nul;
    } else if (b == kEsc) {
        state_ = State::Esc;
    } else if (const PcKey* key = lookUp(kControls, std::string_view(reinterpret_cast<const char*>(&b), 1))) {
        sink.key(*key);
    } else {
        sink.key(PcKey{b, 0});
    }
}

void RemoteKeyDecoder::feed(uint8_t b, platform::TimeMs now, RemoteKeySink& sink) {
    switch (state_) {
    case State::Idle: start(b, now, sink); return;
    case State::Nul:
        reset();
        sink.key(ext(b));
        return;
    case State::Esc:
        if (b == '[' || b == 'O') {
            state_ = b == '[' ? State::Csi : State::Ss3;
            sequence_.assign(1, static_cast<char>(b));
            return;
        }
        reset();
        if (const uint8_t alt = altScan(b)) {
            sink.key(ext(alt));
            return;
        }
        // ESC and another key: both are keys (a second ESC may begin a
        // sequence of its own).
        sink.key(PcKey{kEsc, 0});
        start(b, now, sink);
        return;
    case State::Csi:
        if (sequence_ == "[" && b == '[') {
            state_ = State::ConsoleKey;
            collect(b);
            return;
        }
        [[fallthrough]];
    case State::Ss3:
        if (isParameter(b) || isIntermediate(b)) {
            collect(b);
            return;
        }
        if (isFinal(b)) {
            finish(b, sink);
            return;
        }
        break;
    case State::ConsoleKey:
        if (isFinal(b)) {
            finish(b, sink);
            return;
        }
        break;
    }
    // Not part of any sequence: the broken one is dropped, the byte counts
    // on its own.
    reset();
    start(b, now, sink);
}

void RemoteKeyDecoder::finish(uint8_t final, RemoteKeySink& sink) {
    collect(final);
    const std::string sequence = std::move(sequence_);
    const bool overlong = overlong_;
    reset();
    if (overlong) return;

    if (const PcKey* key = lookUp(kSequences, sequence)) {
        sink.key(*key);
        return;
    }
    const std::string_view body = std::string_view(sequence).substr(1, sequence.size() - 2);
    const size_t semicolon = body.find(';');
    const int first = number(body.substr(0, semicolon));
    const int second = semicolon == std::string_view::npos ? 0 : number(body.substr(semicolon + 1));
    // A cursor position report: ESC[row;colR (missing numbers count as 1).
    if (sequence[0] == '[' && final == 'R' && body.find_first_not_of("0123456789;") == std::string_view::npos) {
        sink.cursorReport(std::max(first, 1), std::max(second, 1));
        return;
    }
    // xterm's modifier form of a key: ESC[1;5C is Ctrl-Right, ESC[5;5~
    // Ctrl-PgUp (the modifier is 1 + 1 Shift + 2 Alt + 4 Ctrl).
    if (semicolon == std::string_view::npos || first < 0 || second < 2) return;
    std::string base(1, sequence[0]);
    if (first != 1) base += std::to_string(first);
    base += static_cast<char>(final);
    const PcKey* key = lookUp(kSequences, base);
    if (key == nullptr && first == 1 && final >= 'P' && final <= 'S') key = lookUp(kSequences, "O" + base.substr(1));
    if (key == nullptr) return;
    PcKey result = *key;
    const bool ctrl = ((second - 1) & 4) != 0;
    if (ctrl) {
        for (const auto& form : kCtrlForms)
            if (form[0] == result.scan) result.scan = form[1];
    }
    sink.key(result);
}

}  // namespace lantra::term
