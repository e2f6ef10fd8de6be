#include "platform/utf8_line.h"

#include "platform/cp437.h"

namespace lantra::platform {

namespace {

constexpr uint8_t kEsc = 0x1B;

// The bytes a PC screen acts on rather than draws; every other byte is a
// glyph, as on the local screen.
bool isControl(uint8_t b) {
    return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == kEsc;
}

// A character the caller typed, in code page 437; typed glyphs never
// become control keys.
char typedByte(char32_t c) {
    const int b = unicodeToCp437(c);
    if (b < 0 || (c >= 0x80 && (b < 0x20 || b == 0x7F))) return '?';
    return static_cast<char>(b);
}

}  // namespace

void Utf8Encoder::encode(uint8_t b, std::string& out) {
    switch (state_) {
    case State::Esc:
        if (b >= 0x20 && b < 0x7F) {
            state_ = b == '[' ? State::Csi : State::Text;
            out += static_cast<char>(b);
            return;
        }
        break;
    case State::Csi:
        if (b >= 0x20 && b < 0x7F) {
            if (b >= 0x40) state_ = State::Text;  // the final byte
            out += static_cast<char>(b);
            return;
        }
        break;
    case State::Text: break;
    }
    state_ = b == kEsc ? State::Esc : State::Text;
    if (isControl(b))
        out += static_cast<char>(b);
    else
        out += cp437ToUtf8(b);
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

bool Utf8Line::dataReady() {
    if (head_ == decoded_.size()) {
        decoded_.clear();
        head_ = 0;
    }
    // One character at most is pending, so this ends within four bytes.
    while (head_ == decoded_.size() && inner().dataReady()) {
        const int b = inner().receive();
        if (b < 0) break;
        decoder_.decode(static_cast<uint8_t>(b), decoded_);
    }
    return head_ < decoded_.size();
}

int Utf8Line::receive() {
    if (!dataReady()) return -1;
    return static_cast<uint8_t>(decoded_[head_++]);
}

void Utf8Line::send(uint8_t b) {
    out_.clear();
    encoder_.encode(b, out_);
    for (char c : out_) inner().send(static_cast<uint8_t>(c));
}

}  // namespace lantra::platform
