#include "platform/utf8.h"

#include <array>

#include "platform/cp437.h"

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

void appendAsUtf8(std::string_view printed, std::string& out) {
    static const auto kAsItIs = [] {
        std::array<bool, 256> asItIs{};
        for (int b = 0; b < 256; ++b) asItIs[static_cast<size_t>(b)] = !needsUtf8(static_cast<uint8_t>(b));
        return asItIs;
    }();
    const auto* p = reinterpret_cast<const uint8_t*>(printed.data());
    const size_t n = printed.size();
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && kAsItIs[p[j]]) ++j;
        out.append(printed.data() + i, j - i);
        for (; j < n && !kAsItIs[p[j]]; ++j) out += cp437ToUtf8(p[j]);
        i = j;
    }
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
