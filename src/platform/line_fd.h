// Real caller lines on Linux descriptors.
//
// FdLine stands in for the FOSSIL driver on a connected descriptor: a
// socket, a pipe pair or a tty. It keeps the driver's two buffers in user
// space: a transmit buffer that send() fills and that is written out
// without blocking whenever the program is about to wait (prepareWait) or
// asks for room (sendReady), and a small receive buffer read in chunks.
// Nothing here blocks: a sender that finds the buffer full waits in the
// program's waiter, where signals, keys and deadlines are watched too.
//
// Carrier is the connection itself: it is lost once the peer closes or
// hangs up (end of file, EPIPE, ECONNRESET, EIO, POLLHUP), and once DTR is
// lowered. For a tty whose CLOCAL flag is clear the modem's DCD line counts
// as well, where the driver reports it. The answer comes from what the line
// already knows (failed writes, end of input, the events of the program's
// own waits); the connection and the modem lines are asked again at most
// every kProbeIntervalMs, so asking for carrier before every piece of
// output costs no system call. Lowering DTR on a socket shuts the
// connection down; on a pipe it lets go of both pipe ends; on a tty it drops
// the DTR line. SIGPIPE is never raised by the line's writes.
//
// Descriptors are switched to non-blocking mode while the line is open; the
// previous flags are put back by close(), since the BBS that handed them
// over shares them, and so does a program the door runs meanwhile. close()
// lets go of the line but keeps the descriptors and the connection: open()
// takes them again. Owned descriptors are closed when the line is
// destroyed.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/line.h"

namespace lantra::platform {

class FdLine : public Line {
public:
    static constexpr size_t kTransmitBufferSize = 64 * 1024;
    static constexpr size_t kReceiveBufferSize = 1024;
    static constexpr int64_t kProbeIntervalMs = 5;

    // One descriptor for both directions. An owned descriptor is closed by
    // the destructor; a borrowed one is left open.
    FdLine(int fd, bool owned) : FdLine(fd, fd, owned) {}
    // Reads readFd, writes writeFd (standard input and output).
    FdLine(int readFd, int writeFd, bool owned);
    ~FdLine() override;
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    // False when a descriptor is not open or cannot be used in its direction.
    bool open() override;
    void close() override;
    bool isOpen() const { return open_; }

    bool carrier() override;
    bool dataReady() override;
    int receive() override;
    bool sendReady() override;
    void send(uint8_t b) override;
    // Takes the run whole, as send() takes each of its bytes.
    void write(std::string_view bytes) override;
    bool outputEmpty() override;
    size_t queuedOutput() override;
    void setDtr(bool on) override;
    void purgeOutput() override;
    void setBreak(bool on) override;
    bool setInputStage(InputStage* stage) override {
        stage_ = stage;
        return true;
    }

    // Writes out what the descriptor takes now and tops up the receive
    // buffer. Bytes already taken into the receive buffer do not wake a
    // wait: read until dataReady() is false before waiting. Bytes this
    // takes in do (tookInput), as they arrived after that look, and so does
    // a hang-up, once.
    void prepareWait() override;
    bool tookInput() const override { return tookInput_; }
    int pollFd() const override;
    short pollEvents() const override;

    // Bytes in the transmit buffer, not yet handed to the system.
    size_t pendingOutput() const { return out_.size() - outHead_; }
    // Bytes in the receive buffer.
    size_t bufferedInput() const { return inTail_ - inHead_; }
    // Bytes lost because they arrived while the receive buffer was full
    // (after the input stage: the caller's bytes, never a protocol's).
    uint64_t droppedInput() const { return droppedInput_; }
    // The most one fill reads from the descriptor; the rest keeps the
    // descriptor readable, so the next wait ends at once.
    static constexpr size_t kFillBudget = 64 * 1024;

protected:
    // Sets the descriptors a subclass has opened itself (owned).
    void adopt(int readFd, int writeFd);
    // Takes the descriptors into use (non-blocking, kind detection).
    bool attach();
    int readFd() const { return readFd_; }
    int writeFd() const { return writeFd_; }

private:
    ssize_t writeOut(const uint8_t* p, size_t n);
    // Writes what goes without blocking.
    void flushSome();
    // Moves what is still to be written to the buffer's start.
    void compact();
    void closeDescriptors();
    void fillInput();
    // Keeps what fits of bytes in the receive buffer, counts the rest lost.
    void keepInput(const uint8_t* bytes, size_t n);
    // Non-blocking look for a hang-up.
    void probe();
    // The carrier as the connection and the modem lines report it.
    bool askCarrier();

    void peerGone();
    void updateEpoll();

    int readFd_;
    int writeFd_;
    bool owned_;
    bool open_ = false;
    bool isSocket_ = false;
    bool isTty_ = false;
    bool isPipe_ = false;     // a pipe or anything else that may raise SIGPIPE
    bool watchDcd_ = false;   // a tty with CLOCAL clear
    bool sameFile_ = true;    // both directions on one file: poll one descriptor
    int epollFd_ = -1;        // separate descriptors: both watched through it
    uint32_t epollRead_ = 0;  // events registered for readFd_ / writeFd_
    uint32_t epollWrite_ = 0;
    int savedReadFlags_ = -1;
    int savedWriteFlags_ = -1;
    bool hungUp_ = false;
    bool hangUpWoke_ = false;  // a wait has ended at once for the hang-up, or the carrier was asked
    bool inputEnded_ = false;
    bool dtrLow_ = false;
    bool tookInput_ = false;  // fillInput() buffered bytes since prepareWait() began
    bool carrier_ = false;
    int64_t carrierAskedAt_ = 0;  // monotonic ms; 0: never asked

    std::vector<uint8_t> out_;
    size_t outHead_ = 0;
    std::array<uint8_t, kReceiveBufferSize> in_{};
    InputStage* stage_ = nullptr;
    std::string staged_;  // what the stage made of one read
    uint64_t droppedInput_ = 0;
    size_t inHead_ = 0;
    size_t inTail_ = 0;
};

// The process's standard input and output as the caller's line. A terminal
// on standard input is put into raw mode while the line is open.
class StdioLine final : public FdLine {
public:
    StdioLine();
    ~StdioLine() override;
    bool open() override;
    void close() override;

private:
    bool rawSet_ = false;
    termios saved_{};
};

// A serial device opened by name: raw 8N1 at the speed the device already
// has, hardware flow control, modem control lines honoured (CLOCAL off, so
// DCD is carrier). DTR is raised on open; the device's settings are put
// back on close. Where the driver has no modem lines (a pseudo-terminal),
// carrier is the connection: present until the other side hangs up.
class SerialLine final : public FdLine {
public:
    explicit SerialLine(std::string device);
    ~SerialLine() override;
    bool open() override;
    void close() override;
    const std::string& device() const { return device_; }

private:
    std::string device_;
    bool restore_ = false;
    termios saved_{};
};

}  // namespace lantra::platform
