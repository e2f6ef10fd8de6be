// The caller's keys: how the terminals callers use (ANSI-BBS and SyncTERM,
// VT220, xterm and PuTTY, rxvt, the Linux console) are read, as the
// conventions of the one key decoder. Beyond the sysop's terminal a caller
// has 00h and a scan code for an extended key, the BBS control keys (^A word
// left, ...) and cursor position reports; Escape waits a tenth of a second
// for what follows, a sequence begun waits for its end, Escape and a letter
// is Alt with it, and of the modifiers only Ctrl with the moving keys
// counts (the keys the door answers to). The decoder never waits itself:
// the input settles it at its deadline.
#pragma once

#include <span>
#include <string_view>

#include "platform/key_decoder.h"

namespace lantra::term {

inline constexpr platform::KeyConventions kCallerKeys = {
    .del = platform::KeyConventions::Del::Backspace,
    .escapeThen = platform::KeyConventions::EscapeThen::AltLetter,
    .escapeGapMs = 100,
    .sequenceGapMs = platform::kNever,
    .nulThenScan = true,
    .controlKeys = true,
    .modifiers = platform::KeyConventions::Modifiers::CtrlMoves,
    .cursorReports = true,
};

class RemoteKeyDecoder final : public platform::KeyDecoder {
public:
    // How long the caller's terminal gets to follow a lone ESC or 00h.
    static constexpr platform::TimeMs kSequenceGapMs = kCallerKeys.escapeGapMs;
    RemoteKeyDecoder() : KeyDecoder(kCallerKeys) {}
};

// An escape sequence (the bytes after ESC) and the extended key a caller
// gets for it.
struct RemoteKeyRow {
    std::string_view sequence;
    platform::PcKey key;
};
// The key table's escape sequences that give a caller an extended key.
std::span<const RemoteKeyRow> remoteKeyTable();

}  // namespace lantra::term
