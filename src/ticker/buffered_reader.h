// A small buffered reader for a file that others may replace at any time:
// the file is open only while a block is read (read-only, deny-none) and
// closed again at once, so the reader never holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"
#include "term/output.h"

namespace lantra::ticker {

// Gives a buffer of the size asked for, or nullptr when there is no memory.
using BufferAllocator = std::function<std::unique_ptr<uint8_t[]>(size_t size)>;
std::unique_ptr<uint8_t[]> allocateBuffer(size_t size);

class BufferedReader {
public:
    // The reader for the file with its first block read, or nullptr when the
    // buffer cannot be had; then "BUFSYS: Not enough memory available!" is
    // written to out. The name is resolved at every fill, so a replacement
    // spelt in another case is found too.
    static std::unique_ptr<BufferedReader> init(const platform::DosFiles& files, std::string fileName,
                                                uint16_t bufferSize, term::DoorOutput& out,
                                                const BufferAllocator& allocate = allocateBuffer);

    // True while bytes are left to deliver.
    bool more() const { return !atEnd_; }
    // The next byte of the file; 0 once the end is reached.
    uint8_t readByte();
    // Back to the start of the file, with a fresh first block.
    void rewind();
    // Frees the buffer; the reader is at its end from then on.
    void done();

    // Blocks read so far (each one open, read, close).
    long fills() const { return fills_; }
    int64_t position() const { return position_; }

private:
    BufferedReader(const platform::DosFiles& files, std::string fileName, uint16_t bufferSize,
                   std::unique_ptr<uint8_t[]> buffer)
        : files_(files), fileName_(std::move(fileName)), buffer_(std::move(buffer)), bufferSize_(bufferSize) {}
    void fill();

    const platform::DosFiles& files_;
    std::string fileName_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t position_ = 0;     // file offset of the next fill
    uint16_t bufferSize_;
    uint16_t bytesRead_ = 0;   // what the last fill delivered
    uint16_t index_ = 0;       // next byte in the buffer
    bool atEnd_ = false;
    long fills_ = 0;
};

}  // namespace lantra::ticker
