// The caller's line: what the door asks of a FOSSIL driver (status, send
// with wait, receive, DTR, purge, break) over a real connection. Kinds:
// a descriptor inherited from the BBS (socket, pipe or tty), the process's
// own stdin/stdout, a serial device opened by name, and a scripted line
// for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/waiter.h"

namespace lantra::platform {

// What a protocol on the line makes of the bytes the connection received,
// applied as they are read in (before the line's receive buffer and its
// overrun rule): decoded gets the caller's bytes.
class InputStage {
public:
    virtual ~InputStage() = default;
    virtual void decode(std::string_view received, std::string& decoded) = 0;
};

class Line : public WaitSource {
public:
    // Brings the connection up, or takes it back after close(); false when
    // it cannot be had, and then openError() says why.
    virtual bool open() = 0;
    const std::string& openError() const { return openError_; }
    // Lets go of the line without ending the connection: the caller stays
    // connected for a program the door runs (on the same descriptors) and
    // for the BBS afterwards; open() takes it again.
    virtual void close() = 0;
    virtual bool carrier() = 0;
    virtual bool dataReady() = 0;
    // Next received byte, or -1 when none is waiting.
    virtual int receive() = 0;
    // True when the output buffer has room for another byte. Sending never
    // blocks: whoever sends waits for room first, watching everything else
    // a wait watches (the line is a WaitSource that asks for writability
    // while output is pending).
    virtual bool sendReady() = 0;
    // Queues one byte; past a full buffer it still queues, so check
    // sendReady() first. Bytes are dropped once the carrier is gone.
    virtual void send(uint8_t b) = 0;
    // Queues a run of bytes as send() does each of them.
    virtual void write(std::string_view bytes) {
        for (char c : bytes) send(static_cast<uint8_t>(c));
    }
    virtual bool outputEmpty() = 0;
    // Bytes sent but not yet taken by the caller's side: the transmit
    // buffer and what the system still holds for the connection.
    virtual size_t queuedOutput() { return 0; }
    virtual void setDtr(bool on) = 0;
    virtual void purgeOutput() = 0;
    virtual void setBreak(bool on) = 0;
    // Has stage decode everything this line reads from now on; false when
    // the line cannot (its reader then decodes what it receives).
    virtual bool setInputStage(InputStage*) { return false; }

protected:
    // For open(): records the cause and fails.
    bool openFailed(std::string cause) {
        openError_ = std::move(cause);
        return false;
    }

private:
    std::string openError_;
};

// How the caller is connected, as chosen on the command line.
struct LineSpec {
    enum class Kind { None, Fd, Stdio, Tty } kind = Kind::None;
    int fd = -1;          // Kind::Fd
    std::string device;   // Kind::Tty
};

// Parses the value of the /COMM: switch: "FD=3", "STDIO", "TTY=/dev/ttyS0",
// "NONE" (case of the keywords ignored). Returns false on anything else.
bool parseLineSpec(std::string_view value, LineSpec& out);

// The real connection a LineSpec names (nullptr for Kind::None).
std::unique_ptr<Line> makeLine(const LineSpec& spec, const Clock& clock);

// Test double: scripted input at clock times, every byte sent recorded,
// carrier under the test's control.
class ScriptedLine final : public Line {
public:
    explicit ScriptedLine(const Clock& clock) : clock_(clock) {}
    void feed(std::string_view bytes, TimeMs at = 0);
    void dropCarrierAt(TimeMs at) { carrierLostAt_ = at; }
    void setOpenable(bool ok) { openable_ = ok; }
    // The caller stops reading from clock time at: sendReady() is false
    // from then on, while the carrier lasts.
    void stopReadingAt(TimeMs at) { stopReadingAt_ = at; }

    const std::string& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    bool dtr() const { return dtr_; }
    int breaks() const { return breaks_; }
    int purges() const { return purges_; }
    bool isOpen() const { return open_; }
    // Times the line was let go with close().
    int releases() const { return releases_; }

    bool open() override;
    void close() override;
    bool carrier() override;
    bool dataReady() override;
    int receive() override;
    bool sendReady() override;
    void send(uint8_t b) override;
    bool outputEmpty() override { return queued_ == 0; }
    // A caller that reads slowly: this many bytes stay queued.
    void setQueuedOutput(size_t bytes) { queued_ = bytes; }
    size_t queuedOutput() override { return queued_; }
    void setDtr(bool on) override { dtr_ = on; }
    void purgeOutput() override { ++purges_; }
    void setBreak(bool on) override { breaks_ += on ? 1 : 0; }
    TimeMs readyAt() const override;

private:
    struct Timed {
        TimeMs at;
        uint8_t b;
    };
    const Clock& clock_;
    std::deque<Timed> input_;
    std::string sent_;
    TimeMs carrierLostAt_ = kNever;
    TimeMs stopReadingAt_ = kNever;
    bool openable_ = true;
    int releases_ = 0;
    bool released_ = false;
    bool open_ = false;
    bool dtr_ = true;
    int breaks_ = 0;
    int purges_ = 0;
    size_t queued_ = 0;
};

}  // namespace lantra::platform
