/*
 * Picks the script for a date by building names from the narrowest match to the widest and
 * returning the first that exists, so a file for one day overrides the broader ones.
 */
#include "ticker/joe_file.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::ticker {

uint8_t daysInMonth(uint16_t year, uint8_t month) {
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: {
        // Every century year but each fourth one is a common year: the DOS
        // calendar runs to 2107 and the host clock knows 2100 has no 29 February.
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        return leap ? 29 : 28;
    }
    default: return 0;
    }
}

int dayOfYear(const platform::DosDateTime& date) {
    int day = date.day;
    for (int m = 1; m < date.month && m <= 12; ++m)
        day += daysInMonth(static_cast<uint16_t>(date.year), static_cast<uint8_t>(m));
    return day;
}

// The week is the day of the year divided by 7, rounded down: 1 March 2024 is day 1 + 31 + 29 =
// 61, hence week 8, while 1 to 6 January fall in week 0.
std::array<std::string, 5> joeFileNames(const platform::DosDateTime& date) {
    const std::string mm = platform::twoDigits(date.month);
    return {
        "JOE_" + mm + platform::twoDigits(date.day) + ".QX",
        "JOE_DOW" + std::to_string(date.weekday % 7) + ".QX",
        "JOE_W" + platform::twoDigits(dayOfYear(date) / 7) + ".QX",
        "JOE_M" + mm + ".QX",
        "JOES.QX",
    };
}

// dir goes straight in front of the name, so it has to end in its own separator.
std::string joeFileFor(const platform::DosFiles& files, const platform::DosDateTime& date, std::string_view dir) {
    for (const std::string& name : joeFileNames(date)) {
        std::string path = std::string(dir) + name;
        if (platform::fileExists(files, path)) return path;
    }
    return {};
}

}  // namespace lantra::ticker
