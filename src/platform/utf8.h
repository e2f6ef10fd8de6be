// Code page 437 callers on UTF-8 terminals (/UTF8), a byte at a time. Every
// byte the door prints as a character goes out as its Unicode glyph (box
// drawing, the glyphs of the control range such as the scroll marks); the
// bytes a terminal acts on (NUL, BEL, BS, TAB, LF, FF, CR, ESC) pass as
// they are, and so do escape sequences, which are ASCII. What the caller
// types arrives as code page 437; a character the code page lacks, a typed
// glyph of the control range, and any byte that is not valid UTF-8 become
// "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lantra::platform {

// Appends what a UTF-8 terminal is sent for the printed byte b.
void appendAsUtf8(uint8_t b, std::string& out);
// The most bytes one printed byte becomes (every glyph is in the BMP).
inline constexpr size_t kMostUtf8Bytes = 3;
// Writes what a UTF-8 terminal is sent for every byte of printed to out,
// which has room for kMostUtf8Bytes bytes a printed byte; returns how many
// it wrote. Runs of bytes that go as they are (plain ASCII, escape
// sequences) are copied a machine word at a time.
size_t encodeAsUtf8(std::string_view printed, char* out);
// True when b goes out as more than itself.
bool needsUtf8(uint8_t b);

// UTF-8 in, code page 437 out. Bounded: at most one character pending.
class Utf8Decoder {
public:
    // Appends the code page 437 bytes that b completes (at most two).
    void decode(uint8_t b, std::string& out);

private:
    void fail(std::string& out);
    char32_t code_ = 0;
    int needed_ = 0;  // continuation bytes still to come
    int length_ = 0;  // of the character being read
};

}  // namespace lantra::platform
