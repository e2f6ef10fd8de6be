#include "door/lock_out.h"

#include "door/control_codes.h"
#include "door/kit.h"
#include "door/message_files.h"
#include "door/prompts.h"
#include "platform/exit.h"

namespace lantra::door {

void endLockedOut(DoorKit& kit) {
    auto& term = kit.term();
    if (!term.state.localLogon) term.fossil.purgeOutput();
    term.out.setStopKeys("");
    // Attribute 255 then 7 in the lower-case code form: whatever colour the
    // caller's terminal was left in, it is plain again.
    term.out.write("`a255:`a7:");
    term.out.clrScr();
    ControlCodes* codes = kit.controlCodes();
    if (!codes || codes->displayFiles().displayFile("LockOut", "", false) != 0) term.out.writeLn(kit.getPrompt(prompt::kLockedOut));
    kit.logWrite("User disconnected after lockout message.");
    // Whatever the node's message file still held was for this caller, and
    // a lock-out line left in it would lock out the node's next caller.
    doneWithMessages(kit.files().hostPath(kit.nodeFiles().messages(kit.nodeNumber())));
    term.fossil.drainOutput();
    kit.adjustTime(-static_cast<int>(kit.exitInfo().timeLeft()));
    term.fossil.setDtr(false);
    platform::halt(0);
}

}  // namespace lantra::door
