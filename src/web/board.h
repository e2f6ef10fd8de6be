// Where lantra-web finds the board: the BBS and its CONFIG.RA as the door
// finds them (CONFIG.RA in the current directory or in RA; drive letters
// through LANTRA_DRIVES), the node files CONFIG.RA names, and the door's
// home (LANTRA, else the program's directory) with its SEMAFORE.QX.
#pragma once

#include <string>

#include "door/board_files.h"
#include "door/process_context.h"
#include "door/records.h"
#include "platform/files.h"

namespace lantra::web {

struct Board {
    platform::DosFiles files;
    door::ConfigImage config;
    // The BBS directory and the node files CONFIG.RA names.
    door::BoardFiles boardFiles;
    std::string homeDir;
    // How the BBS was found, for the start-up line.
    std::string foundHow;
};

struct BoardResult {
    bool found = false;
    Board board;
    std::string error;  // when not found: what is missing, with the path and the cause
};

BoardResult findBoard(const door::ProcessContext& context);

}  // namespace lantra::web
