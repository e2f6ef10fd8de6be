// The bytes a stage of the output acts on, and the scan to the next of
// them in a run of text: eight bytes at a time over printable text, which
// is most of what a door writes, then the table for the byte it stops at.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lantra::term {

class ByteStops {
public:
    ByteStops() = default;
    // The bytes for which acts(byte) is true.
    template <typename Acts>
    explicit constexpr ByteStops(Acts acts) {
        int printable = 0;
        for (int b = 0; b < 256; ++b) {
            marked_[b] = acts(static_cast<uint8_t>(b));
            if (marked_[b] && b >= 0x20) {
                ++printable;
                printable_ = static_cast<uint8_t>(b);
            }
        }
        // The wide scan looks for control characters and one other byte.
        wide_ = printable <= 1;
    }

    bool operator[](uint8_t b) const { return marked_[b]; }

    // The first marked byte of text[at, n); n when there is none.
    size_t find(const uint8_t* text, size_t at, size_t n) const {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        const uint64_t other = kOnes * printable_;
        while (at < n) {
            if (std::endian::native == std::endian::little && wide_ && n - at >= 8) {
                uint64_t x;
                std::memcpy(&x, text + at, sizeof x);
                const uint64_t y = x ^ other;
                // A high bit is set in each byte below 20h and each that is
                // the other marked byte, and maybe in bytes above such a
                // one: no marked byte is missed.
                // Candidates the table turns down (ESC in text where only
                // some control characters count) are passed over here,
                // without leaving the word.
                for (uint64_t hits = (((x - kOnes * 0x20) & ~x) | ((y - kOnes) & ~y)) & kHigh; hits != 0;
                     hits &= hits - 1) {
                    const size_t k = at + static_cast<size_t>(std::countr_zero(hits)) / 8;
                    if (marked_[text[k]]) return k;
                }
                at += 8;
                continue;
            }
            if (marked_[text[at]]) return at;
            ++at;
        }
        return n;
    }

private:
    std::array<bool, 256> marked_{};
    uint8_t printable_ = 0;  // the one marked byte of 20h and up, if any
    bool wide_ = true;
};

}  // namespace lantra::term
