// What a door and an attached sysop console say to each other over the
// door's console socket. The door sends the whole 80x25 local screen (cells
// and cursor) whenever it changed, and a text when it refuses a console;
// the console sends the sysop's keys as PC keys, with whether Shift was
// held (as far as its terminal tells). Each message is a type
// byte and a fixed or length-prefixed body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lantra::platform::console_link {

// The socket's name in the door's start directory.
inline constexpr const char* kSocketName = "lantra-console.sock";

inline constexpr char kScreen = 'S';   // cells (character, attribute) row by row, cursor column, row
inline constexpr char kMessage = 'M';  // two-byte little-endian length, text
inline constexpr char kKey = 'K';      // character, scan code
inline constexpr char kShiftedKey = 'H';  // the same, typed with Shift held
inline constexpr size_t kScreenBody = CellScreen::kCols * CellScreen::kRows * 2 + 2;
inline constexpr size_t kMaxMessage = 1024;

std::string encodeScreen(const CellScreen& screen);
std::string encodeMessage(std::string_view text);
std::string encodeKey(PcKey key, bool shift = false);

struct ScreenImage {
    Cell cells[CellScreen::kRows][CellScreen::kCols];
    int col = 1, row = 1;
};
struct Message {
    std::string text;
};
using ServerMessage = std::variant<ScreenImage, Message>;
struct SentKey {
    PcKey key;
    bool shift = false;
};

// Takes one whole message off the front of buffer; nothing while it is
// incomplete. A malformed message throws std::runtime_error.
std::optional<ServerMessage> takeServerMessage(std::string& buffer);
std::optional<SentKey> takeKey(std::string& buffer);

// Copies an image into a screen model (cells and cursor).
void applyImage(const ScreenImage& image, CellScreen& screen);

}  // namespace lantra::platform::console_link
