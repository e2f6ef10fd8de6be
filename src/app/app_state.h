// Program-wide state of the who's-online program, one instance per run.
#pragma once

#include <cstdint>
#include <string>

#include "door/status_line.h"
#include "nodes/node_data.h"

namespace lantra::app {

// The viewer part (sysop rights, HANDLE, SHOWSYS) is what the node reader
// needs to know of who is looking.
struct AppState : nodes::Viewer {
    std::string homeDir;   // program's own files (LANTRA, else the program's directory)
    std::string joePath;   // ticker files
    std::string helpPath;  // help files
    int topNode = 1;       // kept as a byte by the list's arithmetic
    int pageSize = 9;
    bool quitRequested = false;
    bool redrawRequested = false;
    // A warning box was drawn over the screen from inside a key wait: the
    // wait ends so that what it covered is drawn again.
    bool screenCovered = false;
    // The redraw is the time-out's, not one someone asked for: the caller
    // is sent only what changed.
    bool timedRefresh = false;
    uint8_t lastKey = 0;
    uint8_t savedStatusLineMode = door::StatusLine::kHidden;
};

}  // namespace lantra::app
