// CRC-32 as the BBS's user index and name hashes use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lantra::platform {

// ---- CRC-32 --------------------------------------------------------------

// Reflected CRC-32 (polynomial EDB88320h) without inversion at either end:
// the caller passes the starting value and inverts if it wants to.
uint32_t crc32Update(const void* data, size_t length, uint32_t value);
uint32_t crc32Update(std::string_view bytes, uint32_t value);

}  // namespace lantra::platform
