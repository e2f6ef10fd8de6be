// What the kit reads from the BBS's smaller system files, as plain
// functions over their contents: the password checksum, the paging-hours
// window, paging tune lines and the LIMITS.RA choice. The session-level
// operations on them are DoorKit members.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/records.h"

namespace lantra::door {

// CRC-32 of the upper-cased text, started at FFFFFFFFh, not inverted.
uint32_t passwordChecksum(std::string_view text);

// Paging hours from start to end (HH:MM texts, compared as texts); both
// ends excluded. start >= end is a window over midnight.
bool withinPagingHours(std::string_view start, std::string_view end, std::string_view now);

// One line of a paging tune.
struct TuneStep {
    enum class Kind { Skip, Tone, Wait } kind = Kind::Skip;
    int hertz = 0;
    int hundredths = 0;
};
TuneStep parseTuneLine(std::string_view line);

// LIMITS.RA holds one record per level; anything longer is not one.
inline constexpr size_t kMaxLimitsBytes = 80 * 65536;

// The LIMITS.RA record for a security level: the highest level not above
// it (the first of equal ones); an all-zero record when none fits. Only
// whole 80-byte records count.
LimitsRecord limitsFor(std::span<const uint8_t> file, uint16_t level);

// A new security level in the session record, with the time left (the
// day's minutes less those used, at least 1) and the download limit for
// the line speed from its LIMITS.RA record; without one the level alone.
void applySecurity(ExitInfoRecord& record, uint16_t level, const LimitsRecord* limits);

// The paging mode a PAGESTAT.RA first line gives: its number, 1 when it is
// missing or not a number.
int pagingModeFromLine(const std::optional<std::string>& firstLine);

}  // namespace lantra::door
