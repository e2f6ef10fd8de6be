/*
 * Composes a log line as text and leaves the writing of it to the caller.
 */
#include "door/session_files.h"

#include "door/language.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

std::string logLine(std::string_view text, const platform::DosDateTime& now, uint8_t logStyle, uint8_t node,
                    const std::function<std::string(int month)>& monthName) {
    std::string line = "> ";
    const bool longStyle = logStyle == 0;
    if (longStyle) line += formatDate(platform::dateText(now), 4, 0, monthName).substr(0, 6) + " ";
    line += platform::timeText(now, true, false) + " ";
    // In the short style this adds a second space, so the text follows the time after two blanks:
    // "> 14:07:09  text".
    line += longStyle ? "RA" + platform::twoDigits(node) + " " : std::string(" ");
    line += text;
    line += "\r\n";
    return line;
}

}  // namespace lantra::door
