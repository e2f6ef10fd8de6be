// Whether bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lantra::testing {

inline bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        // Number of continuation bytes. It stays -1 for a byte that cannot start a character: 0x80
        // to 0xBF, 0xC0 and 0xC1, or above 0xF4.
        int extra = -1;
        char32_t least = 0;
        if (b < 0x80) {
            extra = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            least = 0x10000;
        }
        if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;
        // The mask keeps the lead byte's value bits: for E2 82 AC it is 0x0F, giving 2, then 0x82,
        // then 0x20AC.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        // least catches overlong forms: E0 80 80 decodes to 0, below 0x800.
        if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

}  // namespace lantra::testing
