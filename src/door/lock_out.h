// The end of a caller who has been locked out, by the sysop's key or by a
// program the door ran: what the caller is shown, the log line, and the
// session handed back with no time left.
#pragma once

namespace lantra::door {

class DoorKit;

// Shows the "LockOut" display file (else prompt 37), logs the end, drops
// what the node's message file held for the caller, takes every minute
// left, hangs up and ends the program. The caller's level is already 0.
[[noreturn]] void endLockedOut(DoorKit& kit);

}  // namespace lantra::door
