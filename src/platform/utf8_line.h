// The caller's line in UTF-8: the program speaks code page 437, the
// caller's terminal UTF-8. Every byte the door prints as a character goes
// out as its Unicode glyph (box drawing, the glyphs of the control range
// such as the scroll marks); the bytes a PC screen acts on (NUL, BEL, BS,
// LF, CR, ESC) and escape sequences pass as they are. What the caller types
// arrives as code page 437 bytes; a character the code page lacks, and any
// byte that is not valid UTF-8, becomes "?".
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/line_layer.h"

namespace lantra::platform {

// Code page 437 out, UTF-8 on the wire.
class Utf8Encoder {
public:
    // The bytes that go out for b (appended to out).
    void encode(uint8_t b, std::string& out);

private:
    enum class State { Text, Esc, Csi } state_ = State::Text;
};

// UTF-8 in, code page 437 out. Bounded: at most one character pending.
class Utf8Decoder {
public:
    // Appends the code page 437 bytes that b completes.
    void decode(uint8_t b, std::string& out);

private:
    void fail(std::string& out);
    char32_t code_ = 0;
    int needed_ = 0;  // continuation bytes still to come
    int length_ = 0;  // of the character being read
};

class Utf8Line final : public LineLayer {
public:
    using LineLayer::LineLayer;
    bool dataReady() override;
    int receive() override;
    void send(uint8_t b) override;

private:
    Utf8Encoder encoder_;
    Utf8Decoder decoder_;
    std::string decoded_;
    size_t head_ = 0;
    std::string out_;
};

}  // namespace lantra::platform
