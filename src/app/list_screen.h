// The node list: title line, column headings, nine two-line node entries
// and the footer on the caller's last screen line.
#pragma once

#include "nodes/node_data.h"
#include "app/app_state.h"
#include "door/board_access.h"
#include "door/caller_session.h"
#include "door/watch.h"
#include "term/terminal.h"

namespace lantra::app {

class ListScreen final : public door::TimeWarning {
public:
    ListScreen(term::Terminal& terminal, door::CallerSession& session, door::BoardAccess& board, AppState& app,
               nodes::NodeData& nodes)
        : term_(terminal), session_(session), board_(board), app_(app), nodes_(nodes) {}

    void drawHeader(bool full);
    void drawNodeList(int top);
    void drawFooter(int top, bool active);
    // The warning of the last minutes, on the footer row: written where it
    // cannot scroll the screen, and kept there by the footers drawn in the
    // next kTimeWarningMs.
    static constexpr platform::TimeMs kTimeWarningMs = 10000;
    void warnTimeLeft(uint16_t minutesLeft) override;
    // Draws the warning on the footer row when it is still to be shown;
    // false when there is none.
    bool drawTimeWarning();
    // Clears the caller's screen with the codes the terminal understands.
    void clearScreenCodes();
    int screenLength() const;

private:
    void drawEntry(int node);

    term::Terminal& term_;
    door::CallerSession& session_;
    door::BoardAccess& board_;
    AppState& app_;
    nodes::NodeData& nodes_;
    std::string timeWarning_;
    platform::TimeMs timeWarningUntil_ = 0;
};

}  // namespace lantra::app
