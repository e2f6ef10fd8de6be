/*
 * Computes a reflected CRC-32 a byte at a time from a table built at compile time; passing each
 * result as the next call's value continues one checksum over several pieces.
 */
#include "platform/crc32.h"

#include <array>

namespace lantra::platform {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Entry i is i after eight one-bit steps: 0x80 shifts down to 1 in seven, and the eighth
        // gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

}  // namespace

// ---- CRC-32 --------------------------------------------------------------

uint32_t crc32Update(const void* data, size_t length, uint32_t value) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) value = kCrcTable[(value ^ p[i]) & 0xFF] ^ (value >> 8);
    return value;
}

uint32_t crc32Update(std::string_view bytes, uint32_t value) { return crc32Update(bytes.data(), bytes.size(), value); }

}  // namespace lantra::platform
