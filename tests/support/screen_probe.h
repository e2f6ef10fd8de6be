// Snapshots of a running session at chosen clock times: the local screen's
// rows and the mirror check of everything the caller received so far.
// Add it to the session's waiter before run(); the virtual waiter stops at
// each time, and the snapshot is taken at the next wait, when the program
// has drawn what it draws at that moment.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"

namespace lantra::testing {

class ScreenProbe final : public platform::WaitSource {
public:
    struct Snapshot {
        std::vector<std::string> rows;  // rows 1..25, code page 437, trailing blanks cut
        std::string mirrorDiff;         // empty when the caller's terminal agrees
        int cursorCol = 0, cursorRow = 0;
        const std::string& row(int r) const { return rows[static_cast<size_t>(r - 1)]; }
    };

    ScreenProbe(const platform::Clock& clock, const platform::CellScreen& screen, const platform::ScriptedLine& line)
        : clock_(clock), screen_(screen), line_(line) {}

    void at(platform::TimeMs time) { pending_[time] = {}; }
    // The snapshot taken for time; fails the test when none was taken.
    const Snapshot& operator[](platform::TimeMs time) const;

    void prepareWait() override;
    platform::TimeMs readyAt() const override;

private:
    const platform::Clock& clock_;
    const platform::CellScreen& screen_;
    const platform::ScriptedLine& line_;
    std::map<platform::TimeMs, Snapshot> pending_, taken_;
};

}  // namespace lantra::testing
