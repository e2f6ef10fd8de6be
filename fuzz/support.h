// What the fuzz targets share: reading choices out of the fuzz input, a
// scratch directory per process, and the screen invariant every target
// checks (nothing drawn or left outside the 80x25 grid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace lantra::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    // A piece of at most max bytes, its length taken from the input.
    std::string_view chunk(size_t max = 255);
    std::string_view rest();

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A directory of this process's own, made on first use and kept.
const std::filesystem::path& scratchDir();
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
std::string readBytes(const std::filesystem::path& path);

// Aborts (a finding) when the cursor is off the grid.
void checkGrid(const platform::CellScreen& screen);

}  // namespace lantra::fuzz
