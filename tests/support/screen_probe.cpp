/*
 * Captures the local screen during a run and compares it with what the caller's terminal would
 * show. at() must be called before the session runs, and operator[] looks a snapshot up afterwards
 * by the time asked for, not the time it was taken. The probe must outlive the run, as the
 * scheduled action uses it.
 */
#include "support/screen_probe.h"

#include <gtest/gtest.h>

#include "support/vterm_mirror.h"

namespace lantra::testing {

void ScreenProbe::at(platform::TimeMs time) {
    session_.when(time, [this, time] {
        const platform::CellScreen& screen = session_.screen;
        Snapshot shot;
        for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
            std::string text;
            for (int c = 1; c <= platform::CellScreen::kCols; ++c) text += static_cast<char>(screen.cell(c, r).ch);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            shot.rows.push_back(std::move(text));
        }
        const auto& state = session_.terminal->state;
        // The xterm check is left out for AVATAR, whose codes such a terminal does not understand.
        shot.mirrorDiff = mirrorDiffs(session_.line.sent(), screen, 1, 25,
                                      state.ansiMode && !state.avatarMode ? kBothKinds : kPcOnly);
        shot.cursorCol = screen.cursorCol();
        shot.cursorRow = screen.cursorRow();
        taken_[time] = std::move(shot);
    });
}

const ScreenProbe::Snapshot& ScreenProbe::operator[](platform::TimeMs time) const {
    // Static, so the returned reference stays valid, with 25 empty rows so that row(1) to row(25)
    // still work.
    static const Snapshot kNone{std::vector<std::string>(25), "no snapshot", 0, 0};
    auto it = taken_.find(time);
    if (it == taken_.end()) {
        ADD_FAILURE() << "no snapshot at " << time;
        return kNone;
    }
    return it->second;
}

}  // namespace lantra::testing
