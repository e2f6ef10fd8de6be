// The check of an installation (/CHECK): run where the BBS would run the
// door, it follows the same steps as a start-up without taking anything
// over, and says for each what it found, one line each: the BBS and its
// configuration, every directory CONFIG.RA names as the drive map
// resolves it, the session record, the node number and why, the node's
// lock, the connection, the home directory and its files, the console and
// its socket, and the programs installed beside the door.
#pragma once

#include <cstdio>

#include "door/process_context.h"

namespace lantra::app {

// Exit code when something would stop a session.
inline constexpr int kExitCheckFailed = 1;

// Writes the report to out; 0 when a session could run, kExitCheckFailed
// otherwise (the last line names the first thing that would stop it).
int runInstallCheck(const door::ProcessContext& context, std::FILE* out);

}  // namespace lantra::app
