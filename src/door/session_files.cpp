/*
 * Builds the log's file name and its lines as plain strings; nothing is opened or written here,
 * and the caller supplies node, time and month names.
 */
#include "door/session_files.h"

#include "door/language.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

std::string logFileName(std::string_view configured, const std::string& fallback, uint8_t node) {
    std::string name = platform::upCaseStr(platform::trim(configured));
    // The fallback keeps its case but still has its "*N" replaced.
    if (name.empty()) name = fallback;
    const size_t marker = name.find("*N");
    if (marker != std::string::npos) name.replace(marker, 2, platform::intToStr(node));
    return name;
}

std::string logLine(std::string_view text, const platform::DosDateTime& now, uint8_t logStyle, uint8_t node,
                    const std::function<std::string(int month)>& monthName) {
    std::string line = "> ";
    const bool longStyle = logStyle == 0;
    if (longStyle) line += formatDate(platform::dateText(now), 4, 0, monthName).substr(0, 6) + " ";
    line += platform::timeText(now, true, false) + " ";
    // The short style adds a second blank here, so two separate time and text.
    line += longStyle ? "RA" + platform::twoDigits(node) + " " : std::string(" ");
    line += text;
    line += "\r\n";
    return line;
}

}  // namespace lantra::door
