// The nodes' message files (NODE<n>.RA): appended to by other nodes at any
// moment, shown and deleted by their own node. Appends are one write each,
// so writers never interleave; a file is renamed aside before it is read,
// so a message that arrives meanwhile starts a new file and is kept. This
// program's writers and readers also meet on advisory locks (see the .cpp);
// a writer that takes none still appends as DOS programs do.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "term/output.h"

namespace lantra::door {

// Appends bytes (creating the file when missing) with one write.
bool appendMessage(const std::string& hostPath, const std::string& bytes);
// What the node's file holds, taken out of the way first: the file is
// renamed to <file>.SHOWN (or that name is taken when an earlier pass left
// it). Nothing when there is no file or it cannot be had.
std::optional<std::string> takeMessages(const std::string& hostPath);
// Deletes what takeMessages took, once it has been shown.
void doneWithMessages(const std::string& hostPath);
// Puts what takeMessages took and was not shown to the end back where the
// BBS reads it: in front of whatever arrived meanwhile, the file replaced
// in one rename while this program's writers are held off. Nothing to do
// when nothing was taken. False when it could not be done (what was taken
// then stays aside, for the next try).
bool restoreMessages(const std::string& hostPath);
// Writes a message file's text through the door output, a line end after
// each line (long lines in pieces, so nothing is lost); a 01h byte calls
// onCtrlA, when given, instead of being written.
void writeMessageLines(term::DoorOutput& out, const std::string& text, const std::function<void()>& onCtrlA = {});
// True when the node has messages waiting (its file, or one left aside).
bool messagesWaiting(const std::string& hostPath);
// True when showing text ends in its own wait for Enter (a 01h with only
// line ends after it): the caller has answered the messages once that wait
// is over. Any other text stays on the screen until the caller presses a key.
bool endsWaitingForEnter(const std::string& text);

}  // namespace lantra::door
