// What every program of a session writes or looks up the same way, the door
// and the programs it runs alike: the BBS log's file name and line format,
// and the caller's record in the node status file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/records.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace lantra::door {

// The log file: the configured name upper-cased with its first "*N" the
// node number, or fallback when none is configured.
std::string logFileName(std::string_view configured, const std::string& fallback, uint8_t node);

// One log line with its line end: "> ", in the long style (log-style byte
// 0) the date as DD-Mon cut to six characters (monthName gives the month
// 1..12), the time HH:MM:SS, in the long style "RA" and the node in two
// digits, then the text.
std::string logLine(std::string_view text, const platform::DosDateTime& now, uint8_t logStyle, uint8_t node,
                    const std::function<std::string(int month)>& monthName);

// The caller's record in the node status file (host path): the last one
// whose name is the caller's. Nothing when there is none or no file.
struct CallerRecord {
    uint32_t index = 0;
    NodeStatusRecord record;
};
std::optional<CallerRecord> findCallerRecord(const std::string& nodeFileHost, const std::string& callerName);

// Writes the session record over the one in file (open on hostPath, with
// its lock held): beside it first and renamed over it, so a program killed
// at any moment leaves the old record or the new one, never a mix; in place
// when there is no room for a second copy. Bytes past the record are kept.
// False when neither way wrote it.
bool replaceSessionRecord(platform::File& file, const std::string& hostPath, const ExitInfoRecord& record);

}  // namespace lantra::door
