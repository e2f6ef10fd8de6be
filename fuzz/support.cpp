/*
 * Turns the fuzzer's raw bytes into lengths and pieces, and gives the targets scratch files and a
 * cursor check. Pieces are views into the fuzzer's own buffer, so they must not outlive it.
 * Running out of input gives empty pieces, not an error.
 */
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lantra::fuzz {

// byte() has already stepped past the length, so both limits apply to what follows it: a length
// byte of 200 with max 64 and 10 bytes left gives 10.
std::string_view FuzzInput::chunk(size_t max) {
    size_t length = byte();
    if (length > max) length = max;
    if (length > size_ - pos_) length = size_ - pos_;
    std::string_view out(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return out;
}

std::string_view FuzzInput::rest() {
    std::string_view out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out;
}

const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / ("lantra-fuzz-" + std::to_string(::getpid()));
        // Process ids are reused, so a directory of the same name may be left from an earlier run.
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void checkGrid(const platform::CellScreen& screen) {
    const int col = screen.cursorCol(), row = screen.cursorRow();
    if (col < 1 || col > platform::CellScreen::kCols || row < 1 || row > platform::CellScreen::kRows) {
        std::fprintf(stderr, "cursor off the grid: column %d, row %d\n", col, row);
        std::abort();
    }
}

}  // namespace lantra::fuzz
