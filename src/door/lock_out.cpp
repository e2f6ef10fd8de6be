#include "door/lock_out.h"

#include "door/message_files.h"
#include "door/prompts.h"
#include "platform/exit.h"

namespace lantra::door {

void endLockedOut(LockOutHost& host, term::Terminal& term) {
    if (!term.state.localLogon) term.fossil.purgeOutput();
    term.out.setStopKeys("");
    // Attribute 255 then 7 in the lower-case code form: whatever colour the
    // caller's terminal was left in, it is plain again.
    term.out.write("`a255:`a7:");
    term.out.clrScr();
    if (!host.showDisplayFile("LockOut")) term.out.writeLn(host.prompt(prompt::kLockedOut));
    host.logWrite("User disconnected after lockout message.");
    // Whatever the node's message file still held was for this caller, and
    // a lock-out line left in it would lock out the node's next caller.
    doneWithMessages(host.nodeMessageFile());
    term.fossil.drainOutput();
    host.adjustTime(-static_cast<int>(host.exitInfo().timeLeft()));
    term.fossil.setDtr(false);
    platform::halt(0);
}

}  // namespace lantra::door
