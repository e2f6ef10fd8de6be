// What every program of a session writes or looks up the same way, the door
// and the programs it runs alike: the BBS log's line format (its file name: BoardFiles).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace lantra::door {

// One log line with its line end: "> ", in the long style (log-style byte
// 0) the date as DD-Mon cut to six characters (monthName gives the month
// 1..12), the time HH:MM:SS, in the long style "RA" and the node in two
// digits, then the text.
std::string logLine(std::string_view text, const platform::DosDateTime& now, uint8_t logStyle, uint8_t node,
                    const std::function<std::string(int month)>& monthName);

}  // namespace lantra::door
