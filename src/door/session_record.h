// The session record on disk (EXITINFO.BBS): read into the record the kit
// keeps, and written back whole so that a door killed at any moment leaves
// a record the BBS can read, with the owner, group and mode it had.
#pragma once

#include <string>

#include "door/records.h"
#include "platform/files.h"

namespace lantra::door {

// Reads the record from the open file; false on a read error.
[[nodiscard]] bool readSessionRecord(const platform::File& file, ExitInfoRecord& record);
// Replaces the record in file (open and locked by the caller, at hostPath)
// by record, keeping whatever follows it in the file. False when neither
// the new file nor the write in place could take it.
[[nodiscard]] bool replaceSessionRecord(platform::File& file, const std::string& hostPath, const ExitInfoRecord& record);

}  // namespace lantra::door
