/*
 * Converts between code page 437 bytes and Unicode, one character or a whole text at a time.
 * Everything hangs on one table of 256 glyphs. From it the compiler builds both a ready-made UTF-8
 * form for each byte and a list sorted by code point for the way back, so nothing is set up at run
 * time and there is no state to share. The text functions run their input through the
 * single-character ones, and utf8ToCp437 decodes UTF-8 itself first.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lantra::platform {

namespace {

// The index is the CP437 byte. Each code point may stand here only once, because the reverse table
// takes in all 256 entries and must stay free of duplicates.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F0
};

// Code points that are not in the table but have an obvious byte.
constexpr std::pair<char16_t, uint8_t> kLookAlikes[] = {
    {0x03B2, 0xE1},  // Greek beta, drawn like sharp s
    {0x2126, 0xEA},  // ohm sign
    {0x03BC, 0xE6},  // Greek mu
    {0x2211, 0xE4},  // n-ary sum
    {0x2205, 0xED},  // empty set
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of
};

// Three bytes are enough for any char16_t glyph, so the fourth stays zero; len tells how many
// count.
struct Utf8Glyph {
    char bytes[4] = {};
    uint8_t len = 0;
};

// Picks the shortest UTF-8 form for the code point. The last branch stops at three bytes, which
// suffices because the callers' table holds 16-bit values. The full block U+2588 gives E2 from the
// top four bits, 96 from the middle six and 88 from the low six.
constexpr Utf8Glyph encode(char32_t c) {
    Utf8Glyph g;
    if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.len = 1;
    } else if (c < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.len = 2;
    } else {
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.len = 3;
    }
    return g;
}

// Static storage matters here: cp437ToUtf8 hands out views into this table, and they stay valid
// for the whole run.
constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
    std::array<Utf8Glyph, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = encode(kGlyphs[i]);
    return t;
}();

struct Reverse {
    char16_t code;
    uint8_t byte;
};

// Sorted by code point; every code point appears once.
constexpr size_t kReverseSize = 256 + 31 + 1 + std::size(kLookAlikes);
// Gathers 256 glyphs, 31 controls, DEL and the look-alikes, then sorts by code for the binary
// search in unicodeToCp437. The size must equal the number of entries added, or zero entries would
// be left over and collide with U+0000.
constexpr std::array<Reverse, kReverseSize> kReverse = [] {
    std::array<Reverse, kReverseSize> t{};
    size_t n = 0;
    for (int i = 0; i < 256; ++i) t[n++] = {kGlyphs[i], static_cast<uint8_t>(i)};
    // Starts at 1 because the glyph table already maps U+0000 to byte 0. Byte 7Fh shows U+2302, so
    // U+007F needs its own entry below.
    for (int i = 1; i < 0x20; ++i) t[n++] = {static_cast<char16_t>(i), static_cast<uint8_t>(i)};
    t[n++] = {0x7F, 0x7F};
    for (const auto& [code, byte] : kLookAlikes) t[n++] = {code, byte};
    std::sort(t.begin(), t.end(), [](const Reverse& a, const Reverse& b) { return a.code < b.code; });
    return t;
}();

// Equal codes are neighbours after the sort. A look-alike that repeats a glyph of the table stops
// the build here, since the search would otherwise return whichever byte the sort put first.
static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const Reverse& a, const Reverse& b) { return a.code == b.code; }) ==
              kReverse.end());

}  // namespace

char32_t cp437ToUnicode(uint8_t b) { return kGlyphs[b]; }

// The length comes from len and not from a terminator, so byte 0 yields a view of one NUL
// character, not an empty one.
std::string_view cp437ToUtf8(uint8_t b) { return {kUtf8[b].bytes, kUtf8[b].len}; }

int unicodeToCp437(char32_t c) {
    // ASCII is answered before the search, so the controls come back as themselves.
    if (c < 0x80) return static_cast<int>(c);
    if (c > 0xFFFF) return -1;
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), c,
                               [](const Reverse& r, char32_t v) { return r.code < v; });
    // lower_bound stops at the first code not below c, which may be a larger one, so equality has
    // to be checked.
    if (it == kReverse.end() || it->code != c) return -1;
    return it->byte;
}

std::string cp437StringToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) out += cp437ToUtf8(static_cast<uint8_t>(ch));
    return out;
}

std::string utf8ToCp437(std::string_view utf8, char fallback) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // Number of continuation bytes the lead byte announces. 4 marks a byte that cannot lead: a
        // stray continuation byte, or F8h and above.
        const size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead: 1Fh, 0Fh or 07h for one, two or
        // three further bytes. For C3 A9 that is 3, then 3 << 6 | 29h = E9h, which becomes byte
        // 82h.
        char32_t c = extra == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> extra));
        // The last continuation byte must lie inside the text, so the loop below cannot read past
        // its end.
        bool ok = extra < 4 && i + extra < utf8.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<uint8_t>(utf8[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = c << 6 | (cont & 0x3F);
        }
        if (!ok) {
            // A stray or cut-off byte stands for one unknown character.
            out += fallback;
            // Moves on by one byte only, so a good character right after a broken sequence
            // survives: E2 41 becomes the fallback and then "A".
            ++i;
            continue;
        }
        const int b = unicodeToCp437(c);
        out += b < 0 ? fallback : static_cast<char>(b);
        i += extra + 1;
    }
    return out;
}

}  // namespace lantra::platform
