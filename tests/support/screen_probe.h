// Snapshots of a running session at chosen clock times: the local screen's
// rows and the mirror check of everything the caller received so far. Each
// is taken by the session's schedule, at the first wait at or after its
// time, when the program has drawn what it draws at that moment.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/session.h"

namespace lantra::testing {

class ScreenProbe {
public:
    struct Snapshot {
        std::vector<std::string> rows;  // rows 1..25, code page 437, trailing blanks cut
        std::string mirrorDiff;         // empty when the caller's terminal agrees
        int cursorCol = 0, cursorRow = 0;
        const std::string& row(int r) const { return rows[static_cast<size_t>(r - 1)]; }
    };

    explicit ScreenProbe(Session& session) : session_(session) {}

    void at(platform::TimeMs time);
    // The snapshot taken for time; fails the test when none was taken.
    const Snapshot& operator[](platform::TimeMs time) const;

private:
    Session& session_;
    std::map<platform::TimeMs, Snapshot> taken_;
};

}  // namespace lantra::testing
