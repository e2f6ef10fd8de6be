// The overview of every node at once: a 16 by 16 grid with one state
// character per node, its legend, and the footer on the last screen line.
#pragma once

#include <string>

#include "app/list_screen.h"
#include "nodes/node_data.h"
#include "app/app_state.h"
#include "door/board_access.h"
#include "door/records.h"

namespace lantra::app {

class Overview {
public:
    Overview(term::DoorOutput& out, door::BoardAccess& board, AppState& app, nodes::NodeData& nodes, ListScreen& list)
        : out_(out), board_(board), app_(app), nodes_(nodes), list_(list) {}

    void drawOverview();
    void refreshOverview();
    // The cell text (colour code and character) of a node's state.
    std::string cellText(int node, const door::NodeStatusRecord& record) const;

private:
    term::DoorOutput& out_;
    door::BoardAccess& board_;
    AppState& app_;
    nodes::NodeData& nodes_;
    ListScreen& list_;
};

}  // namespace lantra::app
