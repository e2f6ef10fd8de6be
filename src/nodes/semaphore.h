// What idle nodes are doing according to the sysop's semaphore rules
// (SEMAFORE.QX in the home directory): up to 16 rules, each a file pattern
// that must exist, must be missing ("!") or must be missing or stale ("?"),
// with the text shown for a node while its rule holds. Also the day and
// second counts that measure a file's age.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"

namespace lantra::nodes {

struct SemaphoreRule {
    std::string filePart;     // pattern with "$" marks, upper-cased; empty = unused
    std::string description;  // with "$" marks
    int32_t age = 0;          // seconds, for "?" rules
    char kind = ' ';          // '!', '?' or ' '
};

// Days since 1900 by the four-year leap rule, kept in 16 bits.
uint16_t dayNumber(int year, int month, int day);
// Seconds since 1 January 1970 in 32-bit unsigned arithmetic.
uint32_t secondsSince1970(int year, int month, int day, int hour, int minute, int second);

class SemaphoreRules {
public:
    static constexpr size_t kMaxRules = 16;

    // Bare names are looked for in the files' current directory.
    SemaphoreRules(const platform::DosFiles& files, const platform::Clock& clock) : files_(files), clock_(clock) {}

    // Clears the table and reads the rules; the I/O result (0, or 2 when the
    // file cannot be opened, which leaves the table empty).
    int load(const std::string& fileName);
    // The text of the first rule that holds for node; empty when none.
    std::string description(int node) const;
    // Seconds since the stamp of the first file matching name; 0 when none.
    int32_t fileAgeSeconds(const std::string& name) const;

    const std::array<SemaphoreRule, kMaxRules>& rules() const { return rules_; }

private:
    const platform::DosFiles& files_;
    const platform::Clock& clock_;
    std::array<SemaphoreRule, kMaxRules> rules_{};
};

}  // namespace lantra::nodes
