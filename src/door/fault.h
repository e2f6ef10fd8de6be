// Run-time errors raised by the kit itself (a file that must be written
// and cannot be). The location is the calling code's offset in the program
// file, written as segment:offset (the offset's high and low 16 bits), so
// addr2line on the program finds the place.
#pragma once

#include <string>

#include "platform/exit.h"

namespace lantra::door {

// "SSSS:OOOO" for a code address; "0000:0000" when it is not in a loaded file.
std::string codeLocation(const void* address);

// Throws platform::RunTimeError with the caller's location.
[[noreturn]] __attribute__((noinline)) void raiseRunTimeError(int code);

// The DOS error code for an errno value: 2 file not found, 3 path not
// found, 5 access denied, 100 read error, 101 write error otherwise.
int dosErrorFor(int err, bool writing);

}  // namespace lantra::door
