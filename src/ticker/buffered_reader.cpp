#include "ticker/buffered_reader.h"

#include <new>

namespace lantra::ticker {

std::unique_ptr<uint8_t[]> allocateBuffer(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

std::unique_ptr<BufferedReader> BufferedReader::init(const platform::DosFiles& files, std::string fileName,
                                                     uint16_t bufferSize, term::DoorOutput& out,
                                                     const BufferAllocator& allocate) {
    // A reader without a buffer could never deliver a byte.
    std::unique_ptr<uint8_t[]> buffer = bufferSize > 0 && allocate ? allocate(bufferSize) : nullptr;
    if (!buffer) {
        out.writeLn("BUFSYS: Not enough memory available!");
        return nullptr;
    }
    std::unique_ptr<BufferedReader> reader(
        new BufferedReader(files, std::move(fileName), bufferSize, std::move(buffer)));
    reader->fill();
    return reader;
}

void BufferedReader::fill() {
    bytesRead_ = 0;
    index_ = 0;
    if (buffer_) {
        ++fills_;
        platform::File file;
        // A file that cannot be opened (removed, or held by a writer) reads as
        // nothing: the script reader then starts again from the top.
        if (file.open(files_.hostPath(fileName_), platform::File::Mode::Read, platform::Share::DenyNone)) {
            const long n = file.readAt(position_, buffer_.get(), bufferSize_);
            if (n > 0) {
                bytesRead_ = static_cast<uint16_t>(n);
                position_ += n;
            }
        }
    }
    atEnd_ = bytesRead_ == 0;
}

uint8_t BufferedReader::readByte() {
    if (atEnd_) return 0;
    const uint8_t b = buffer_[index_++];
    if (index_ >= bytesRead_) {
        // A full block may have more behind it; a short one was the last.
        if (bytesRead_ == bufferSize_)
            fill();
        else
            atEnd_ = true;
    }
    return b;
}

void BufferedReader::rewind() {
    position_ = 0;
    fill();
}

void BufferedReader::done() {
    buffer_.reset();
    bytesRead_ = 0;
    index_ = 0;
    atEnd_ = true;
}

}  // namespace lantra::ticker
