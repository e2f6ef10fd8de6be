#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lantra::platform {

namespace {

// The bytes a terminal acts on rather than draws; every other byte is a
// glyph, as on the local screen.
bool isControl(uint8_t b) {
    return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1B;
}

// A character the caller typed, in code page 437; typed glyphs never
// become control keys.
char typedByte(char32_t c) {
    const int b = unicodeToCp437(c);
    if (b < 0 || (c >= 0x80 && (b < 0x20 || b == 0x7F))) return '?';
    return static_cast<char>(b);
}

}  // namespace

bool needsUtf8(uint8_t b) { return b >= 0x7F || (b < 0x20 && !isControl(b)); }

void appendAsUtf8(uint8_t b, std::string& out) {
    if (needsUtf8(b))
        out += cp437ToUtf8(b);
    else
        out += static_cast<char>(b);
}

namespace {

// Each byte's bytes on a UTF-8 terminal, padded to kMostUtf8Bytes, and
// their count.
struct Glyph {
    char bytes[kMostUtf8Bytes];
    uint8_t length;
};

const std::array<Glyph, 256>& glyphs() {
    static const std::array<Glyph, 256> table = [] {
        std::array<Glyph, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string out;
            appendAsUtf8(static_cast<uint8_t>(b), out);
            Glyph& g = t[static_cast<size_t>(b)];
            std::copy(out.begin(), out.end(), g.bytes);
            g.length = static_cast<uint8_t>(out.size());
        }
        return t;
    }();
    return table;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of word that is a control (below 20h) or
// 7Fh and above: exact for the lowest such byte, and never clear for one
// (a borrow or a carry can only flag bytes above it as well).
uint64_t specialBytes(uint64_t word) {
    const uint64_t below = (word - kOnes * 0x20) & ~word;
    const uint64_t above = (word + kOnes) | word;
    return (below | above) & kHighs;
}

}  // namespace

#if defined(__SSE2__)
constexpr std::ptrdiff_t kWordsBelow = 16;  // longer runs go in blocks
#else
constexpr std::ptrdiff_t kWordsBelow = PTRDIFF_MAX;
#endif

size_t encodeAsUtf8(std::string_view printed, char* out) {
    const std::array<Glyph, 256>& table = glyphs();
    const char* p = printed.data();
    const char* const end = p + printed.size();
    char* o = out;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time where the most are printable ASCII and
        // escape sequences, with their line ends: the block goes out whole
        // and the cursor moves on to its first byte that may not.
        while (end - p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
            // Signed bytes: 80h-FFh are below 20h too.
            const __m128i printable =
                _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
            const __m128i passes = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x1B)), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))),
                _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
            const auto special = static_cast<unsigned>(~_mm_movemask_epi8(_mm_or_si128(printable, passes)) & 0xFFFF);
            if (special == 0) {
                p += 16;
                o += 16;
                continue;
            }
            const auto plain = static_cast<size_t>(std::countr_zero(special));
            p += plain;
            o += plain;
            break;
        }
#endif
        // Printable ASCII, eight bytes at a time, the same way: what is left.
        if constexpr (std::endian::native == std::endian::little) {
            while (end - p >= 8 && end - p < kWordsBelow) {
                uint64_t word;
                std::memcpy(&word, p, sizeof word);
                std::memcpy(o, &word, sizeof word);
                const uint64_t special = specialBytes(word);
                if (special == 0) {
                    p += 8;
                    o += 8;
                    continue;
                }
                const auto plain = static_cast<size_t>(std::countr_zero(special) / 8);
                p += plain;
                o += plain;
                break;
            }
        }
        if (p == end) break;
        const Glyph& g = table[static_cast<uint8_t>(*p++)];
        std::memcpy(o, g.bytes, kMostUtf8Bytes);
        o += g.length;
    }
    return static_cast<size_t>(o - out);
}

void Utf8Decoder::fail(std::string& out) {
    out += '?';
    needed_ = 0;
}

void Utf8Decoder::decode(uint8_t b, std::string& out) {
    if (b >= 0x80 && b < 0xC0) {
        if (needed_ == 0) return fail(out);  // a continuation without its lead
        code_ = (code_ << 6) | (b & 0x3F);
        if (--needed_ > 0) return;
        // Overlong forms and surrogates are not characters.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code_ < kLeast[length_] || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) {
            out += '?';
            return;
        }
        out += typedByte(code_);
        return;
    }
    if (needed_ > 0) fail(out);  // the character broke off
    if (b < 0x80) {
        out += static_cast<char>(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
        code_ = b & 0x1F;
        needed_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code_ = b & 0x0F;
        needed_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code_ = b & 0x07;
        needed_ = 3;
    } else {
        out += '?';
    }
    length_ = needed_ + 1;
}

}  // namespace lantra::platform
