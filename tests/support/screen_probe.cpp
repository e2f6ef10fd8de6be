#include "support/screen_probe.h"

#include <gtest/gtest.h>

#include "support/vterm_mirror.h"

namespace lantra::testing {

void ScreenProbe::prepareWait() {
    while (!pending_.empty() && pending_.begin()->first <= clock_.nowMs()) {
        Snapshot shot;
        for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
            std::string text;
            for (int c = 1; c <= platform::CellScreen::kCols; ++c) text += static_cast<char>(screen_.cell(c, r).ch);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            shot.rows.push_back(std::move(text));
        }
        VtermMirror mirror;
        mirror.feed(line_.sent());
        shot.mirrorDiff = mirror.compare(screen_);
        shot.cursorCol = screen_.cursorCol();
        shot.cursorRow = screen_.cursorRow();
        taken_[pending_.begin()->first] = std::move(shot);
        pending_.erase(pending_.begin());
    }
}

platform::TimeMs ScreenProbe::readyAt() const {
    return pending_.empty() ? platform::kNever : pending_.begin()->first;
}

const ScreenProbe::Snapshot& ScreenProbe::operator[](platform::TimeMs time) const {
    static const Snapshot kNone{std::vector<std::string>(25), "no snapshot", 0, 0};
    auto it = taken_.find(time);
    if (it == taken_.end()) {
        ADD_FAILURE() << "no snapshot at " << time;
        return kNone;
    }
    return it->second;
}

}  // namespace lantra::testing
