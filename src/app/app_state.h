// Program-wide state of the who's-online program, one instance per run.
#pragma once

#include <cstdint>
#include <string>

#include "door/status_line.h"

namespace lantra::app {

struct AppState {
    std::string homeDir;   // program's own files (LANTRA, else the program's directory)
    std::string joePath;   // ticker files
    std::string helpPath;  // help files
    bool isSysop = false;
    bool handleSwitch = false;   // show handles instead of names
    bool showSysSwitch = false;  // sysops see hidden users too
    int topNode = 1;       // kept as a byte by the list's arithmetic
    int pageSize = 9;
    int nodeCount = 0;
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
