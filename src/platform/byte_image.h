// Fixed-size file records kept as byte images, read through typed
// accessors at their offsets: little-endian integers, length-prefixed
// strings (one length byte, then the characters).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lantra::platform {

template <size_t N>
class ByteImage {
public:
    static constexpr size_t kSize = N;

    ByteImage() { bytes_.fill(0); }

    std::span<uint8_t, N> bytes() { return bytes_; }
    std::span<const uint8_t, N> bytes() const { return bytes_; }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    void clear() { bytes_.fill(0); }
    // Copies up to N bytes from the start of src; the rest is left alone.
    size_t load(std::span<const uint8_t> src) {
        const size_t n = std::min(src.size(), N);
        std::copy_n(src.begin(), n, bytes_.begin());
        return n;
    }

    uint8_t u8(size_t off) const { return bytes_[off]; }
    void setU8(size_t off, uint8_t v) { bytes_[off] = v; }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(bytes_[off] | bytes_[off + 1] << 8); }
    void setU16(size_t off, uint16_t v) {
        bytes_[off] = static_cast<uint8_t>(v);
        bytes_[off + 1] = static_cast<uint8_t>(v >> 8);
    }
    int16_t i16(size_t off) const { return static_cast<int16_t>(u16(off)); }
    void setI16(size_t off, int16_t v) { setU16(off, static_cast<uint16_t>(v)); }
    uint32_t u32(size_t off) const {
        return static_cast<uint32_t>(bytes_[off]) | static_cast<uint32_t>(bytes_[off + 1]) << 8 |
               static_cast<uint32_t>(bytes_[off + 2]) << 16 | static_cast<uint32_t>(bytes_[off + 3]) << 24;
    }
    void setU32(size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    int32_t i32(size_t off) const { return static_cast<int32_t>(u32(off)); }
    void setI32(size_t off, int32_t v) { setU32(off, static_cast<uint32_t>(v)); }

    // string[maxLen] at off: the length byte is clamped to maxLen (and to
    // the image) so a corrupt length never reads past the field.
    std::string str(size_t off, size_t maxLen) const {
        size_t len = std::min<size_t>(bytes_[off], maxLen);
        len = std::min(len, N - off - 1);
        return std::string(reinterpret_cast<const char*>(&bytes_[off + 1]), len);
    }
    // Writes s cut to maxLen; bytes after the text are left as they were.
    void setStr(size_t off, size_t maxLen, std::string_view s) {
        const size_t len = std::min({s.size(), maxLen, N - off - 1});
        bytes_[off] = static_cast<uint8_t>(len);
        std::copy_n(s.begin(), len, bytes_.begin() + off + 1);
    }

    bool operator==(const ByteImage&) const = default;

private:
    std::array<uint8_t, N> bytes_;
};

}  // namespace lantra::platform
