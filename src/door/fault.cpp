/*
 * Turns a code address into its offset within the loaded file, throws run-time errors that carry
 * such a location, and maps errno values to DOS error codes.
 */
#include "door/fault.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace lantra::door {

std::string codeLocation(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return "0000:0000";
    const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) -
                                              reinterpret_cast<uintptr_t>(info.dli_fbase));
    char text[16];
    // Offset 0x12345 gives "0001:2345": 0x12345 >> 16 is 1, and the low 16 bits are 0x2345.
    std::snprintf(text, sizeof text, "%04X:%04X", offset >> 16, offset & 0xFFFF);
    return text;
}

void raiseRunTimeError(int code) {
    throw platform::RunTimeError{code, codeLocation(__builtin_return_address(0))};
}

int dosErrorFor(int err, bool writing) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    default: return writing ? 101 : 100;
    }
}

}  // namespace lantra::door
