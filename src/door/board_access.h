// The board's files as the program reaches them: their names and places
// (BoardFiles, with the per-node NodeFiles) and the host paths they have
// here. The door kit gives the board it started on; tests give their own.
#pragma once

#include <string>

#include "door/board_files.h"
#include "platform/files.h"

namespace lantra::door {

class BoardAccess {
public:
    virtual ~BoardAccess() = default;
    virtual const BoardFiles& boardFiles() const = 0;
    // The DOS names' mapping onto this system's files.
    virtual platform::DosFiles& files() = 0;
    virtual std::string hostPath(const std::string& dosPath) const = 0;

    const NodeFiles& nodeFiles() const { return boardFiles().nodeFiles(); }
};

}  // namespace lantra::door
