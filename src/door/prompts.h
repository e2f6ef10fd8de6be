// The numbers of the language file's prompts the door itself shows.
#pragma once

#include <cstdint>

namespace lantra::door::prompt {

inline constexpr uint16_t kLockedOut = 37;           // access suspended by the sysop
inline constexpr uint16_t kMinutes = 40;             // "minutes"
inline constexpr uint16_t kTimeExceeded = 64;        // daily time limit exceeded
inline constexpr uint16_t kTimeRemaining = 65;       // "WARNING -- Time remaining:"
inline constexpr uint16_t kInactivityTimeout = 66;   // disconnecting for inactivity
inline constexpr uint16_t kInactivityWarning = 67;   // about to be disconnected
inline constexpr uint16_t kMore = 68;                // the display files' "more" prompt
inline constexpr uint16_t kChatStart = 69;           // sysop breaking in for a chat
inline constexpr uint16_t kChatEnd = 71;             // sysop chat mode ended
inline constexpr uint16_t kShellStart = 72;          // the sysop went to DOS
inline constexpr uint16_t kShellEnd = 73;            // the sysop is back
inline constexpr uint16_t kYes = 117;                // an on/off field that is on
inline constexpr uint16_t kNo = 118;                 // ... and off
inline constexpr uint16_t kFirstDayName = 251;       // + day of the week, Sunday 0
inline constexpr uint16_t kFirstMonthName = 383;     // + month, January 1
inline constexpr uint16_t kFirstDateFormat = 476;    // + the caller's date format
inline constexpr uint16_t kNoForwarding = 489;       // a forward-to name that is empty
inline constexpr uint16_t kFirstSex = 651;           // + the caller's sex

}  // namespace lantra::door::prompt
