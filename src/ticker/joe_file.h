// Choice of the day's ticker script: a file for this calendar day, else for
// this weekday, this week of the year, this month, or every day.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace lantra::ticker {

// Days in the month (1..12) of the year; 0 for any other month.
uint8_t daysInMonth(uint16_t year, uint8_t month);
// 1 January is day 1.
int dayOfYear(const platform::DosDateTime& date);
// The five candidate names, in the order they are tried.
std::array<std::string, 5> joeFileNames(const platform::DosDateTime& date);
// dir + the first candidate that exists, or empty text when none does.
std::string joeFileFor(const platform::DosFiles& files, const platform::DosDateTime& date, std::string_view dir);

}  // namespace lantra::ticker
