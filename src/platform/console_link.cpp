/*
 * Turns screens, texts and keys into bytes for the console socket and back. The encoders return
 * one complete message; the take functions cut one message off the front of a receive buffer and
 * leave an incomplete one there until more bytes arrive. Callers therefore append to the same
 * buffer and call again until nothing comes back.
 */
#include "platform/console_link.h"

#include <stdexcept>

namespace lantra::platform::console_link {

std::string encodeScreen(const CellScreen& screen) {
    std::string out;
    out.reserve(1 + kScreenBody);
    out += kScreen;
    for (int row = 1; row <= CellScreen::kRows; ++row) {
        for (int col = 1; col <= CellScreen::kCols; ++col) {
            const Cell c = screen.cell(col, row);
            out += static_cast<char>(c.ch);
            out += static_cast<char>(c.attr);
        }
    }
    // Column and row count from 1 and fit a byte each on this screen size.
    out += static_cast<char>(screen.cursorCol());
    out += static_cast<char>(screen.cursorRow());
    return out;
}

std::string encodeMessage(std::string_view text) {
    text = text.substr(0, kMaxMessage);
    std::string out(1, kMessage);
    // Low byte first: a length of 300 is sent as 0x2C, 0x01.
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>(text.size() >> 8);
    out += text;
    return out;
}

std::string encodeKey(PcKey key, bool shift) {
    return {shift ? kShiftedKey : kKey, static_cast<char>(key.ch), static_cast<char>(key.scan)};
}

std::optional<ServerMessage> takeServerMessage(std::string& buffer) {
    if (buffer.empty()) return std::nullopt;
    if (buffer[0] == kScreen) {
        if (buffer.size() < 1 + kScreenBody) return std::nullopt;
        ScreenImage image;
        size_t i = 1;
        for (auto& row : image.cells) {
            for (Cell& c : row) {
                c.ch = static_cast<uint8_t>(buffer[i++]);
                c.attr = static_cast<uint8_t>(buffer[i++]);
            }
        }
        image.col = static_cast<uint8_t>(buffer[i++]);
        image.row = static_cast<uint8_t>(buffer[i++]);
        buffer.erase(0, i);
        return image;
    }
    if (buffer[0] == kMessage) {
        if (buffer.size() < 3) return std::nullopt;
        const size_t length = static_cast<uint8_t>(buffer[1]) | static_cast<size_t>(static_cast<uint8_t>(buffer[2])) << 8;
        // Checked before waiting for the text, so a bad length fails at once instead of collecting
        // up to 65535 bytes.
        if (length > kMaxMessage) throw std::runtime_error("console message too long");
        if (buffer.size() < 3 + length) return std::nullopt;
        Message m{buffer.substr(3, length)};
        buffer.erase(0, 3 + length);
        return m;
    }
    throw std::runtime_error("unknown console message");
}

std::optional<SentKey> takeKey(std::string& buffer) {
    // Not ours: skipped.
    while (!buffer.empty() && buffer[0] != kKey && buffer[0] != kShiftedKey) buffer.erase(0, 1);
    // The start of a key stays in the buffer for the next call.
    if (buffer.size() < 3) return std::nullopt;
    const SentKey key{PcKey{static_cast<uint8_t>(buffer[1]), static_cast<uint8_t>(buffer[2])}, buffer[0] == kShiftedKey};
    buffer.erase(0, 3);
    return key;
}

void applyImage(const ScreenImage& image, CellScreen& screen) {
    // The image array counts from 0, the screen from 1.
    for (int row = 1; row <= CellScreen::kRows; ++row)
        for (int col = 1; col <= CellScreen::kCols; ++col) screen.setCell(col, row, image.cells[row - 1][col - 1]);
    screen.setWindow(1, CellScreen::kRows);
    screen.gotoXY(image.col, image.row);
}

}  // namespace lantra::platform::console_link
