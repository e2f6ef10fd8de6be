// Where the tests look in a session record (EXITINFO.BBS) as it lies on
// disk: the offsets written out once, by hand and apart from the record's
// own accessors, so a test of the file catches an accessor at the wrong
// place; and the little-endian reads of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lantra::testing::exit_info {

inline constexpr size_t kSize = 2363;
inline constexpr size_t kUser = 241;  // the caller's user record, 1016 bytes
inline constexpr size_t kPasswordCrc = kUser + 383;
inline constexpr size_t kAttribute = kUser + 434;
inline constexpr size_t kSecurity = kUser + 450;
inline constexpr size_t kElapsed = kUser + 480;
inline constexpr size_t kScreenLength = kUser + 482;
inline constexpr size_t kLanguage = kUser + 915;
inline constexpr size_t kTimeLeft = 1293;
inline constexpr size_t kDownloadLimit = 1305;
inline constexpr size_t kCreationTime = 1307;
inline constexpr size_t kSysopNext = 1972;
inline constexpr size_t kStatusLinePage = 2263;

inline uint16_t u16At(const std::string& record, size_t off) {
    return static_cast<uint16_t>(static_cast<uint8_t>(record[off]) | static_cast<uint8_t>(record[off + 1]) << 8);
}
inline uint32_t u32At(const std::string& record, size_t off) {
    return u16At(record, off) | static_cast<uint32_t>(u16At(record, off + 2)) << 16;
}

}  // namespace lantra::testing::exit_info
